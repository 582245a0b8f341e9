// The bodies of the AI popup's pure page commands: JSON arguments in, the reply or
// the rejection sentence out. The dispatcher registers them; missing or ill-typed
// arguments are rejected here with the dispatcher's wording.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/result.h"

namespace mirtel {

// Replies keep their records' field order, hence ordered_json.
using CommandReply = Result<nlohmann::ordered_json, std::string>;

// {"original", "answer"} → [{"before", "after", "changed"}, ...]
CommandReply ai_pieces(const nlohmann::json& args);
// {"original", "answer"} → {"overall", "items": [...]} or null
CommandReply ai_feedback(const nlohmann::json& args);
// {"original", "items", "chosen"} → the corrected text
CommandReply ai_feedback_apply(const nlohmann::json& args);
// {"original", "answer", "cut"} → the warning or null
CommandReply ai_warning(const nlohmann::json& args);
// {"chars"} → {"width", "max_height", "fit"}
CommandReply ai_compare_box(const nlohmann::json& args);

// The reply as the page receives it: compact, fields in record order, floats with
// their point ("520.0").
std::string reply_text(const nlohmann::ordered_json& reply);

}  // namespace mirtel
