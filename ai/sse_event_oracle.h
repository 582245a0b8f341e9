// The dialects read the plain way, from a whole JSON document: the oracle the
// streaming reader is compared with.
#pragma once

#include <nlohmann/json.hpp>

#include "ai/sse_event.h"
#include "ai/stream.h"
#include "jsonread/reader.h"

namespace mirtel::testing {

// Parses the block once, settles errors before looking at the provider, then walks that provider's
// shape. The order of pushes is part of the result, because whole vectors get compared. Only the
// Cloud and Anthropic shape yields Done here; in the other shapes a finish reason gives at most a
// cut or an error.
inline std::vector<StreamEvent> read_event_data_from_document(Provider provider,
                                                              std::string_view data) {
    using nlohmann::json;
    // The pointer leads into the given value, so the document must outlive it. A key holding JSON
    // null still gives a non-null pointer, unlike an absent key.
    const auto member = [](const json& value, const char* key) -> const json* {
        if (!value.is_object()) return nullptr;
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    // A value of another type reads as absent: "finishReason": 5 counts as no finish reason.
    const auto text_of = [&](const json& value, const char* key) -> const std::string* {
        const json* found = member(value, key);
        return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
    };
    const auto is = [&](const json& value, const char* key, std::string_view expected) {
        const std::string* found = text_of(value, key);
        return found && *found == expected;
    };
    // Element 0 alone counts; later choices or candidates are ignored. The emptiness test must
    // come before indexing, because operator[] on a const array does not check bounds.
    const auto first = [](const json* value) -> const json* {
        return value && value->is_array() && !value->empty() ? &(*value)[0] : nullptr;
    };
    const std::string d(display_name(provider));
    std::vector<StreamEvent> out;
    const auto blocked = [&d](const std::string& reason) {
        return StreamEvent::error(d + " chặn đoạn chữ này (" + reason + ").");
    };
    const auto text = [&out](const std::string* t) {
        if (t && !t->empty()) out.push_back(StreamEvent::make_text(*t));
    };

    const json value = parse_json(data);
    if (value.is_discarded() || !value.is_object()) return out;
    const json* error = member(value, "error");
    // Presence of the key is enough, so {"error":null} is an error for any provider; with no
    // message to quote, it ends in the "lỗi không rõ" text.
    if (error || is(value, "object", "error")) {
        if (error && is(*error, "type", "overloaded_error")) {
            out.push_back(StreamEvent::error("Máy chủ " + d + " đang quá tải. Thử lại sau."));
        } else {
            out.push_back(StreamEvent::error(
                d + " báo lỗi: " + error_body_message(data).value_or("lỗi không rõ")));
        }
        // An error hides whatever else the block holds, such as text in the same object.
        return out;
    }
    switch (provider) {
        case Provider::Cloud:
        case Provider::Anthropic: {
            const json* delta = member(value, "delta");
            if (is(value, "type", "content_block_delta")) {
                if (delta && is(*delta, "type", "text_delta")) text(text_of(*delta, "text"));
            } else if (is(value, "type", "message_delta")) {
                if (delta && (is(*delta, "stop_reason", "max_tokens") ||
                              is(*delta, "stop_reason", "model_context_window_exceeded")))
                    out.push_back(StreamEvent::cut());
                if (delta && is(*delta, "stop_reason", "refusal"))
                    out.push_back(
                        StreamEvent::error(d + " từ chối làm việc này với đoạn chữ đã chọn."));
            } else if (is(value, "type", "message_stop")) {
                out.push_back(StreamEvent::done());
            }
            break;
        }
        case Provider::OpenAI:
        case Provider::Custom: {
            const json* choice = first(member(value, "choices"));
            if (!choice) break;
            // Text goes before the finish reason: content "a" with finish_reason "length" gives
            // text "a", then a cut.
            if (const json* delta = member(*choice, "delta")) text(text_of(*delta, "content"));
            if (is(*choice, "finish_reason", "length")) out.push_back(StreamEvent::cut());
            if (is(*choice, "finish_reason", "content_filter"))
                out.push_back(StreamEvent::error(d + " chặn nội dung này (bộ lọc an toàn)."));
            break;
        }
        case Provider::Gemini: {
            if (const json* feedback = member(value, "promptFeedback")) {
                // A string reason ends the reading here, so candidates in the same block are
                // dropped. A blockReason of another type, such as 5, falls through to the
                // candidates.
                if (const std::string* reason = text_of(*feedback, "blockReason")) {
                    out.push_back(blocked(*reason));
                    break;
                }
            }
            const json* candidate = first(member(value, "candidates"));
            if (!candidate) break;
            if (const json* content = member(*candidate, "content")) {
                if (const json* parts = member(*content, "parts"); parts && parts->is_array()) {
                    for (const json& part : *parts) {
                        const json* thought = member(part, "thought");
                        // Only the boolean true hides a part. With "thought":"true", a string, the
                        // text is kept.
                        if (thought && thought->is_boolean() && thought->get<bool>()) continue;
                        text(text_of(part, "text"));
                    }
                }
            }
            const std::string* finish = text_of(*candidate, "finishReason");
            // A missing reason and STOP add nothing; reasons not named below, such as RECITATION,
            // are reported as a block that quotes them.
            if (!finish || *finish == "STOP") break;
            if (*finish == "MAX_TOKENS") {
                out.push_back(StreamEvent::cut());
            } else if (*finish == "SAFETY") {
                out.push_back(StreamEvent::error(d + " chặn nội dung này (bộ lọc an toàn)."));
            } else {
                out.push_back(blocked(*finish));
            }
            break;
        }
    }
    return out;
}

}  // namespace mirtel::testing
