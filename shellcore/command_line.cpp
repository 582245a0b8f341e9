/*
 * Turns the argument list into a CommandLine in one pass from left to right. A relay flag in first
 * place is settled before the loop and ends the parse at once, so arguments after its process id
 * are neither acted on nor reported. Otherwise an argument sets a field, is taken as the value of
 * the one before it, or joins the unknown list.
 */
#include "shellcore/command_line.h"

#include <charconv>
#include <limits>

namespace mirtel {

std::optional<std::uint32_t> parse_process_id(std::string_view text) {
    // One plus sign at most is dropped: "++7" fails on the second one in the loop, and "+" alone
    // leaves an empty text.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so value is at most 4294967295 before the next multiplication
        // and the 64-bit product cannot wrap, however long the text is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine line;
    if (!args.empty() && args[0] == RELAY_FLAG) {
        line.relay = true;
        if (args.size() > 1) line.relay_parent = parse_process_id(args[1]).value_or(0);
        return line;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--vni") {
            line.overrides.method = Method::Vni;
        } else if (a == "--viqr") {
            line.overrides.method = Method::Viqr;
        } else if (a == "--telex-simple") {
            line.overrides.method = Method::TelexSimple;
        } else if (a == "--telex-ext") {
            line.overrides.telex_ext = true;
        } else if (a == "--old") {
            line.overrides.old = true;
        } else if (a == "--game") {
            line.overrides.game = true;
        } else if (a == "--macros") {
            if (i + 1 < args.size()) {
                // Going through u8string makes the path read the bytes as UTF-8 instead of the
                // platform's narrow encoding.
                line.overrides.macros =
                    std::filesystem::path(std::u8string(args[i + 1].begin(), args[i + 1].end()));
                // Steps over the value so that the loop does not read it again as a flag.
                ++i;
            } else {
                line.overrides.macros.reset();
            }
        } else if (a == "--stats") {
            line.stats = true;
        } else if (a == "--settings") {
            line.settings = true;
        } else if (a == "--background") {
            line.background = true;
        } else if (a == "--from-task") {
            line.from_task = true;
        } else {
            line.unknown.push_back(a);
        }
    }
    return line;
}

std::string unknown_argument_message(std::string_view argument) {
    return "Bỏ qua tham số lạ: " + std::string(argument);
}

}  // namespace mirtel
