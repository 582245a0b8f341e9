#include "ai/sse_event.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "ai/stream.h"
#include "jsonread/reader.h"

namespace mirtel {
namespace {

using nlohmann::json;

// What a container stands for in the dialects, found from its parent and key.
enum class Role : std::uint8_t {
    Root,
    Error,             // root "error"
    Delta,             // root "delta" (cloud, Anthropic)
    Choices,           // root "choices" (OpenAI, custom)
    Choice,            // choices[0]
    ChoiceDelta,       // choices[0].delta
    PromptFeedback,    // root "promptFeedback" (Gemini)
    Candidates,        // root "candidates"
    Candidate,         // candidates[0]
    CandidateContent,  // candidates[0].content
    Parts,             // candidates[0].content.parts
    Part,              // one element of parts
};

// A value the dialects read.
enum class Field : std::uint8_t {
    None,
    ErrorKey,  // root "error": its presence counts, whatever its value
    ErrorType,
    Object,
    Type,
    DeltaType,
    DeltaText,
    StopReason,
    Content,
    FinishReason,
    BlockReason,
    GeminiFinish,
    Thought,
    PartText,
};

// One entry for each element of parts, made before its value is seen, so an element that is no
// object leaves an entry without text.
struct Part {
    bool thought = false;
    std::optional<std::string> text;
};

// The fields of one event. A key met again replaces what its earlier value gave,
// as the last duplicate wins in a JSON document.
struct Fields {
    bool root_object = false;
    bool has_error = false;
    bool overloaded = false;
    std::optional<std::string> object;  // root "object"
    std::optional<std::string> type, delta_type, delta_text, stop_reason;
    std::optional<std::string> content, finish_reason;
    std::optional<std::string> block_reason, gemini_finish;
    std::vector<Part> parts;
};

// What to do with the next value. A default Slot means it is ignored, or skipped whole if it is a
// container.
struct Slot {
    std::optional<Role> role;  // the container this value opens, if it is one
    Field field = Field::None;
};

class Extractor {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    Fields fields;

    bool null() { return scalar(); }
    bool boolean(bool value) {
        if (skip_ > 0) return true;
        const Slot slot = take_slot();
        // Only true needs storing, because slot_for_key cleared the flag when the key arrived:
        // true and then false ends as false. The string "true" goes to string() and leaves the
        // flag unset.
        if (slot.field == Field::Thought && value) fields.parts.back().thought = true;
        return true;
    }
    bool number_integer(number_integer_t) { return scalar(); }
    bool number_unsigned(number_unsigned_t) { return scalar(); }
    bool number_float(number_float_t, const string_t&) { return scalar(); }
    bool binary(binary_t&) { return scalar(); }
    bool string(string_t& value) {
        if (skip_ > 0) return true;
        const Slot slot = take_slot();
        if (slot.field == Field::ErrorType) {
            // Assigned rather than or-ed, so the last type decides: "overloaded_error" and then
            // "other" ends as false.
            fields.overloaded = value == "overloaded_error";
        } else if (std::optional<std::string>* target = string_target(slot.field)) {
            *target = std::move(value);
        }
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name) {
        if (skip_ > 0) return true;
        // A key comes only inside an object, and with skip_ at 0 that object was pushed by open,
        // so frames_ is not empty.
        Frame& frame = frames_.back();
        frame.key = slot_for_key(frame.role, name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    struct Frame {
        Role role;
        bool array;
        // Arrays: elements met so far, scalars included.
        std::size_t index = 0;
        Slot key;  // objects: the slot of the value after the last key
    };

    // Also clears what an earlier value of the same key left.
    Slot slot_for_key(Role parent, std::string_view name) {
        Fields& f = fields;
        switch (parent) {
            case Role::Root:
                if (name == "error") {
                    f.has_error = true;
                    f.overloaded = false;
                    return {Role::Error, Field::ErrorKey};
                }
                if (name == "type") return reset(f.type, Field::Type);
                if (name == "object") return reset(f.object, Field::Object);
                if (name == "delta") {
                    f.delta_type.reset();
                    f.delta_text.reset();
                    f.stop_reason.reset();
                    return {Role::Delta, Field::None};
                }
                if (name == "choices") {
                    f.content.reset();
                    f.finish_reason.reset();
                    return {Role::Choices, Field::None};
                }
                if (name == "promptFeedback") {
                    f.block_reason.reset();
                    return {Role::PromptFeedback, Field::None};
                }
                if (name == "candidates") {
                    f.parts.clear();
                    f.gemini_finish.reset();
                    return {Role::Candidates, Field::None};
                }
                return {};
            case Role::Error:
                if (name == "type") {
                    f.overloaded = false;
                    return {std::nullopt, Field::ErrorType};
                }
                return {};
            case Role::Delta:
                if (name == "type") return reset(f.delta_type, Field::DeltaType);
                if (name == "text") return reset(f.delta_text, Field::DeltaText);
                if (name == "stop_reason") return reset(f.stop_reason, Field::StopReason);
                return {};
            case Role::Choice:
                if (name == "delta") {
                    f.content.reset();
                    return {Role::ChoiceDelta, Field::None};
                }
                if (name == "finish_reason") return reset(f.finish_reason, Field::FinishReason);
                return {};
            case Role::ChoiceDelta:
                if (name == "content") return reset(f.content, Field::Content);
                return {};
            case Role::PromptFeedback:
                if (name == "blockReason") return reset(f.block_reason, Field::BlockReason);
                return {};
            case Role::Candidate:
                if (name == "content") {
                    f.parts.clear();
                    return {Role::CandidateContent, Field::None};
                }
                if (name == "finishReason") return reset(f.gemini_finish, Field::GeminiFinish);
                return {};
            case Role::CandidateContent:
                if (name == "parts") {
                    f.parts.clear();
                    return {Role::Parts, Field::None};
                }
                return {};
            case Role::Part:
                if (name == "thought") {
                    f.parts.back().thought = false;
                    return {std::nullopt, Field::Thought};
                }
                if (name == "text") return reset(f.parts.back().text, Field::PartText);
                return {};
            default:
                return {};
        }
    }

    // Empties the field before its value is seen, so a value that is no string leaves it unset:
    // "text":"a","text":7 ends with no text.
    static Slot reset(std::optional<std::string>& field, Field id) {
        field.reset();
        return {std::nullopt, id};
    }

    std::optional<std::string>* string_target(Field field) {
        switch (field) {
            case Field::Type:
                return &fields.type;
            case Field::Object:
                return &fields.object;
            case Field::DeltaType:
                return &fields.delta_type;
            case Field::DeltaText:
                return &fields.delta_text;
            case Field::StopReason:
                return &fields.stop_reason;
            case Field::Content:
                return &fields.content;
            case Field::FinishReason:
                return &fields.finish_reason;
            case Field::BlockReason:
                return &fields.block_reason;
            case Field::GeminiFinish:
                return &fields.gemini_finish;
            case Field::PartText:
                return &fields.parts.back().text;
            default:
                return nullptr;
        }
    }

    // The slot of the value now arriving.
    Slot take_slot() {
        // With no frame open, the value is the root itself.
        if (frames_.empty()) return {Role::Root, Field::None};
        Frame& frame = frames_.back();
        Slot slot;
        if (!frame.array) {
            slot = frame.key;
            frame.key = {};
        } else {
            // Counts every element, so in "choices":[5,{...}] the 5 takes index 0 and the object
            // after it gets an empty Slot.
            const std::size_t index = frame.index++;
            if (frame.role == Role::Choices && index == 0) slot = {Role::Choice, Field::None};
            if (frame.role == Role::Candidates && index == 0) slot = {Role::Candidate, Field::None};
            if (frame.role == Role::Parts) {
                fields.parts.emplace_back();  // a part that is no object adds nothing
                slot = {Role::Part, Field::None};
            }
        }
        return slot;
    }

    // Nulls and numbers fill no field but still use up their slot, since the index of an array
    // must move past them.
    bool scalar() {
        if (skip_ == 0) take_slot();
        return true;
    }

    // Enters a container that a dialect reads, or starts skipping one. Inside a skipped container
    // no slot is taken; the depth just grows.
    bool open(bool object) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        // Asked before the push below, after which frames_ is no longer empty.
        const bool at_root = frames_.empty();
        const Slot slot = take_slot();
        const bool array_role =
            slot.role == Role::Choices || slot.role == Role::Candidates || slot.role == Role::Parts;
        // Choices, Candidates and Parts must be arrays and the other roles objects, so equal flags
        // mean the wrong kind: "choices":{...} has array_role true and object true, and is
        // skipped. An array at the root has both false and is skipped too.
        if (!slot.role || array_role == object) {
            skip_ = 1;
            return true;
        }
        if (at_root) fields.root_object = true;
        frames_.push_back({.role = *slot.role, .array = !object, .index = 0, .key = {}});
        return true;
    }

    // Undoes one open: either a level of skipping or a frame. The first skipped container set
    // skip_ to 1, so its own end brings it back to 0 with the parent frame still on top.
    bool close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        frames_.pop_back();
        return true;
    }

    // The containers being read, from the root inwards; skipped ones are not pushed.
    std::vector<Frame> frames_;
    std::size_t skip_ = 0;  // depth inside a container no dialect reads
};

std::string with_name(std::string_view before, Provider provider, std::string_view after) {
    std::string out(before);
    out += display_name(provider);
    out += after;
    return out;
}

bool is(const std::optional<std::string>& field, std::string_view value) {
    return field && *field == value;
}

// Moves the string out, so the field must not be read afterwards.
void add_text(std::vector<StreamEvent>& out, std::optional<std::string>& text) {
    if (text && !text->empty()) out.push_back(StreamEvent::make_text(std::move(*text)));
}

}  // namespace

std::vector<StreamEvent> read_event_data(Provider provider, std::string_view data) {
    Extractor extractor;
    std::vector<StreamEvent> out;
    if (!sax_read_json(data, extractor)) return out;
    Fields& f = extractor.fields;
    if (!f.root_object) return out;

    // Some OpenAI-compatible servers send {"object": "error", "message": …} instead.
    if (f.has_error || is(f.object, "error")) {
        if (f.overloaded) {
            out.push_back(
                StreamEvent::error(with_name("Máy chủ ", provider, " đang quá tải. Thử lại sau.")));
        } else {
            const std::string message = error_body_message(data).value_or("lỗi không rõ");
            out.push_back(StreamEvent::error(with_name("", provider, " báo lỗi: " + message)));
        }
        return out;
    }

    const auto filtered = [provider] {
        return StreamEvent::error(with_name("", provider, " chặn nội dung này (bộ lọc an toàn)."));
    };
    const auto blocked = [provider](const std::string& reason) {
        return StreamEvent::error(with_name("", provider, " chặn đoạn chữ này (" + reason + ")."));
    };
    switch (provider) {
        case Provider::Cloud:
        case Provider::Anthropic:
            if (is(f.type, "content_block_delta")) {
                if (is(f.delta_type, "text_delta")) add_text(out, f.delta_text);
            } else if (is(f.type, "message_delta")) {
                // A full context window cuts the answer as the token limit does.
                if (is(f.stop_reason, "max_tokens") ||
                    is(f.stop_reason, "model_context_window_exceeded"))
                    out.push_back(StreamEvent::cut());
                if (is(f.stop_reason, "refusal"))
                    out.push_back(StreamEvent::error(
                        with_name("", provider, " từ chối làm việc này với đoạn chữ đã chọn.")));
            } else if (is(f.type, "message_stop")) {
                out.push_back(StreamEvent::done());
            }
            break;
        case Provider::OpenAI:
        case Provider::Custom:
            add_text(out, f.content);
            if (is(f.finish_reason, "length")) out.push_back(StreamEvent::cut());
            if (is(f.finish_reason, "content_filter")) out.push_back(filtered());
            break;
        case Provider::Gemini:
            if (f.block_reason) {
                out.push_back(blocked(*f.block_reason));
                break;
            }
            for (Part& part : f.parts) {
                if (!part.thought) add_text(out, part.text);
            }
            // Only STOP and MAX_TOKENS leave an answer to use; every other reason
            // (RECITATION, BLOCKLIST, SPII, OTHER…) withholds the rest of it.
            if (!f.gemini_finish || is(f.gemini_finish, "STOP")) break;
            if (is(f.gemini_finish, "MAX_TOKENS")) {
                out.push_back(StreamEvent::cut());
            } else if (is(f.gemini_finish, "SAFETY")) {
                out.push_back(filtered());
            } else {
                out.push_back(blocked(*f.gemini_finish));
            }
            break;
    }
    return out;
}

}  // namespace mirtel
