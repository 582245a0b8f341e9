/*
 * Turns JSON arguments into calls to the text functions and their results back into ordered JSON.
 * Each command reads its arguments through one Arguments object, checks for an error, and only
 * then does its work. Reads never throw for a missing or wrong argument; they record the first
 * rejection and return placeholders, so the error check must come before any value is used. A null
 * reply means there was nothing to report and is a success, not a rejection.
 */
#include "ai/commands.h"

#include <optional>
#include <string_view>

#include "ai/checks.h"
#include "ai/diff.h"
#include "ai/feedback.h"
#include "ai/json_text.h"
#include "ai/stream.h"

namespace mirtel {
namespace {

using nlohmann::json;
using reply_json = nlohmann::ordered_json;

std::string rejection(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

// type_name() says "number" for integers and floats alike, so -1 and 5 are described the same way.
std::string type_reason(const json& value, std::string_view expected) {
    return "invalid type: " + std::string(value.type_name()) + ", expected " +
           std::string(expected);
}

// Reads a command's required arguments by name. The first one that is missing or
// of another JSON type is the rejection; later reads then give null.
class Arguments {
  public:
    // Holds a reference and a view, so the JSON and the command name must outlive this object and
    // the references it hands out.
    Arguments(const json& args, std::string_view command) : args_(args), command_(command) {}

    const std::string& text(std::string_view key) {
        // Static, because the function returns a reference that must stay valid after a failed
        // read.
        static const std::string none;
        const json* value = find(key, json::value_t::string, "a string");
        return value ? value->get_ref<const std::string&>() : none;
    }
    bool flag(std::string_view key) {
        const json* value = find(key, json::value_t::boolean, "a boolean");
        return value && value->get<bool>();
    }
    std::uint64_t unsigned_number(std::string_view key) {
        const json* value = find(key, json::value_t::number_unsigned, "an unsigned integer");
        return value ? value->get<std::uint64_t>() : 0;
    }
    const json& list(std::string_view key) {
        static const json none = json::array();
        const json* value = find(key, json::value_t::array, "a sequence");
        return value ? *value : none;
    }
    void reject(std::string_view key, std::string_view reason) {
        // The first rejection stands; later ones are ignored, so the order of reads decides which
        // argument gets reported.
        if (!error_) error_ = rejection(command_, key, reason);
    }
    const std::optional<std::string>& error() const { return error_; }

  private:
    // Returns a pointer into args_, or null once anything has been rejected.
    const json* find(std::string_view key, json::value_t type, std::string_view expected) {
        if (error_) return nullptr;
        const json* value = nullptr;
        // Arguments that are not an object, such as null, end up reported as a missing key.
        if (args_.is_object()) {
            const auto it = args_.find(key);
            if (it != args_.end()) value = &*it;
        }
        if (!value) {
            reject(key, "command " + std::string(command_) + " missing required key " +
                            std::string(key));
            return nullptr;
        }
        // A non-negative integer counts as unsigned, however it was built.
        const bool matches = type == json::value_t::number_unsigned
                                 ? value->is_number_unsigned() || (value->is_number_integer() &&
                                                                   value->get<std::int64_t>() >= 0)
                                 : value->type() == type;
        if (!matches) {
            reject(key, type_reason(*value, expected));
            return nullptr;
        }
        return value;
    }

    const json& args_;
    std::string_view command_;
    std::optional<std::string> error_;
};

}  // namespace

CommandReply ai_pieces(const json& args) {
    Arguments read(args, "ai_pieces");
    const std::string& original = read.text("original");
    const std::string& answer = read.text("answer");
    if (read.error()) return fail(*read.error());
    // Starts as an array so that no pieces gives "[]" rather than "null".
    reply_json reply = reply_json::array();
    for (const Piece& piece : diff_pieces(original, answer)) {
        reply.push_back(reply_json{
            {"before", piece.before}, {"after", piece.after}, {"changed", piece.changed}});
    }
    return reply;
}

CommandReply ai_feedback(const json& args) {
    Arguments read(args, "ai_feedback");
    const std::string& original = read.text("original");
    const std::string& answer = read.text("answer");
    if (read.error()) return fail(*read.error());
    const std::optional<Feedback> feedback = read_feedback(original, answer);
    if (!feedback) return reply_json(nullptr);
    return to_json(*feedback);
}

// Validates in two stages: first the outer types, then the contents of both lists.
CommandReply ai_feedback_apply(const json& args) {
    Arguments read(args, "ai_feedback_apply");
    const std::string& original = read.text("original");
    const json& items_value = read.list("items");
    const json& chosen_value = read.list("chosen");
    if (read.error()) return fail(*read.error());
    // The list goes back to text because read_items takes text.
    const std::optional<std::vector<Item>> items = read_items(json_text(items_value));
    // No return here: the loop below still runs, but an error in "chosen" cannot replace this one.
    if (!items) read.reject("items", "invalid value: expected feedback items");
    std::vector<bool> chosen;
    for (const json& flag : chosen_value) {
        if (!flag.is_boolean()) {
            read.reject("chosen", type_reason(flag, "a boolean"));
            break;
        }
        chosen.push_back(flag.get<bool>());
    }
    // This second check guards the dereference of items, which is empty after a failed read.
    if (read.error()) return fail(*read.error());
    return reply_json(apply_feedback(original, *items, chosen));
}

CommandReply ai_warning(const json& args) {
    Arguments read(args, "ai_warning");
    const std::string& original = read.text("original");
    const std::string& answer = read.text("answer");
    // Read before the error check, so a missing "cut" is rejected even when the texts are fine.
    const bool cut = read.flag("cut");
    if (read.error()) return fail(*read.error());
    // A cut answer gets its own notice and the comparison is skipped, so differing numbers are not
    // mentioned.
    if (cut) return reply_json(std::string(cut_notice()));
    const std::optional<std::string> warning = answer_warning(original, answer);
    if (!warning) return reply_json(nullptr);
    return reply_json(*warning);
}

CommandReply ai_compare_box(const json& args) {
    Arguments read(args, "ai_compare_box");
    // Zero after a rejection is a placeholder; a genuine 0 is valid and gets the smallest box.
    const std::uint64_t chars = read.unsigned_number("chars");
    if (read.error()) return fail(*read.error());
    const CompareBox box = compare_box(chars);
    // Fields are serialized in the order written here, which the page receives unchanged.
    return reply_json{{"width", box.width}, {"max_height", box.max_height}, {"fit", box.fit}};
}

std::string reply_text(const reply_json& reply) { return json_text(reply); }

}  // namespace mirtel
