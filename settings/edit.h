// The pieces of edit_config that decide without touching a file: a JSON value's
// configuration form, the trigger check, and the five checked keys.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "settings/services.h"

namespace toml {
inline namespace v3 {
class node;
}
}  // namespace toml

namespace mirtel::settings {

// The TOML form of a JSON value: booleans, signed 64-bit integers, floats, texts,
// arrays and tables. A null anywhere, or an integer outside the signed 64-bit range
// (the JSON reader hands those over as unsigned or as a whole float), has none: the
// error says why, for the invalid-args sentence.
Result<std::unique_ptr<toml::node>, std::string> toml_value_of(const nlohmann::ordered_json& value);

// The trimmed text when it is one ASCII punctuation character, else the refusal.
Result<std::string, std::string> check_trigger(std::string_view text);

// For a text sent to one of the checked keys: the text to store, or the refusal.
// Any other path, or a value that is not a text, is passed on as it is (nothing).
std::optional<Result<std::string, std::string>> check_edit_text(
    const std::vector<std::string>& path, std::string_view text,
    const CustomUrlNormaliser& normalise_custom_url);

}  // namespace mirtel::settings
