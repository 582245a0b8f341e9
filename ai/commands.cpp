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

std::string type_reason(const json& value, std::string_view expected) {
    return "invalid type: " + std::string(value.type_name()) + ", expected " +
           std::string(expected);
}

// The argument, or the rejection: a required key that is missing or of another
// JSON type.
Result<const json*, std::string> argument(const json& args, std::string_view command,
                                          std::string_view key, json::value_t type,
                                          std::string_view expected) {
    const json* value = nullptr;
    if (args.is_object()) {
        const auto it = args.find(key);
        if (it != args.end()) value = &*it;
    }
    if (!value)
        return fail(rejection(
            command, key,
            "command " + std::string(command) + " missing required key " + std::string(key)));
    const bool matches = type == json::value_t::number_unsigned ? value->is_number_unsigned()
                                                                : value->type() == type;
    if (!matches) return fail(rejection(command, key, type_reason(*value, expected)));
    return value;
}

#define MIRTEL_ARG(var, command, key, type, expected)                             \
    auto var##_arg = argument(args, command, key, json::value_t::type, expected); \
    if (!var##_arg) return fail(std::move(var##_arg).error());                    \
    const json& var = **var##_arg

}  // namespace

CommandReply ai_pieces(const json& args) {
    MIRTEL_ARG(original, "ai_pieces", "original", string, "a string");
    MIRTEL_ARG(answer, "ai_pieces", "answer", string, "a string");
    reply_json reply = reply_json::array();
    for (const Piece& piece : diff_pieces(original.get_ref<const std::string&>(),
                                          answer.get_ref<const std::string&>())) {
        reply.push_back(reply_json{
            {"before", piece.before}, {"after", piece.after}, {"changed", piece.changed}});
    }
    return reply;
}

CommandReply ai_feedback(const json& args) {
    MIRTEL_ARG(original, "ai_feedback", "original", string, "a string");
    MIRTEL_ARG(answer, "ai_feedback", "answer", string, "a string");
    const std::optional<Feedback> feedback =
        read_feedback(original.get_ref<const std::string&>(), answer.get_ref<const std::string&>());
    if (!feedback) return reply_json(nullptr);
    return to_json(*feedback);
}

CommandReply ai_feedback_apply(const json& args) {
    MIRTEL_ARG(original, "ai_feedback_apply", "original", string, "a string");
    MIRTEL_ARG(items_value, "ai_feedback_apply", "items", array, "a sequence");
    MIRTEL_ARG(chosen_value, "ai_feedback_apply", "chosen", array, "a sequence");
    const std::optional<std::vector<Item>> items = read_items(json_text(items_value));
    if (!items)
        return fail(
            rejection("ai_feedback_apply", "items", "invalid value: expected feedback items"));
    std::vector<bool> chosen;
    for (const json& flag : chosen_value) {
        if (!flag.is_boolean())
            return fail(rejection("ai_feedback_apply", "chosen", type_reason(flag, "a boolean")));
        chosen.push_back(flag.get<bool>());
    }
    return reply_json(apply_feedback(original.get_ref<const std::string&>(), *items, chosen));
}

CommandReply ai_warning(const json& args) {
    MIRTEL_ARG(original, "ai_warning", "original", string, "a string");
    MIRTEL_ARG(answer, "ai_warning", "answer", string, "a string");
    MIRTEL_ARG(cut, "ai_warning", "cut", boolean, "a boolean");
    if (cut.get<bool>()) return reply_json(std::string(cut_notice()));
    const std::optional<std::string> warning = answer_warning(
        original.get_ref<const std::string&>(), answer.get_ref<const std::string&>());
    if (!warning) return reply_json(nullptr);
    return reply_json(*warning);
}

CommandReply ai_compare_box(const json& args) {
    MIRTEL_ARG(chars, "ai_compare_box", "chars", number_unsigned, "an unsigned integer");
    const CompareBox box = compare_box(chars.get<std::uint64_t>());
    return reply_json{{"width", box.width}, {"max_height", box.max_height}, {"fit", box.fit}};
}

std::string reply_text(const reply_json& reply) { return json_text(reply); }

}  // namespace mirtel
