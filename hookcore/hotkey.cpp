/*
 * Turns a shortcut text into modifier bits and one virtual key. parse_hotkey lower-cases a copy,
 * cuts it at each '+', trims the part and offers it first to modifier_of, then to key_of, so both
 * helpers compare with lower-case names only. A part that neither takes ends the parse at once;
 * whether there is a key and a strong enough modifier is judged after the last part, which lets
 * the parts come in any order.
 */
#include "hookcore/hotkey.h"

#include <algorithm>
#include <array>
#include <string>

namespace mirtel {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint16_t vk;
};

// Keys with a name of more than one character; letters and digits are their own
// virtual keys, and f1 to f24 follow from 0x70.
constexpr std::array<NamedKey, 3> NAMED_KEYS{{
    {.name = "space", .vk = 0x20},
    {.name = "pause", .vk = 0x13},
    {.name = "insert", .vk = 0x2D},
}};

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::uint32_t> modifier_of(std::string_view part) {
    if (part == "ctrl" || part == "control") return HOTKEY_CONTROL;
    if (part == "alt") return HOTKEY_ALT;
    if (part == "shift") return HOTKEY_SHIFT;
    if (part == "win") return HOTKEY_WIN;
    return std::nullopt;
}

std::optional<std::uint16_t> key_of(std::string_view part) {
    if (part.size() == 1) {
        const char c = part[0];
        // A letter's virtual key is its upper-case code, so 'g' gives 0x47.
        if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
        if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
        return std::nullopt;
    }
    for (const auto& key : NAMED_KEYS) {
        if (key.name == part) return key.vk;
    }
    if (part.size() >= 2 && part[0] == 'f') {
        // "f" and a decimal number from 1 to 24, leading zeros allowed ("f01" is F1).
        int number = 0;
        for (char c : part.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            // Capped at 100 so that a long run of digits cannot overflow int and still fails the
            // range check: "f999" goes 9, 99, 100.
            number = std::min(number * 10 + (c - '0'), 100);
        }
        if (number < 1 || number > 24) return std::nullopt;
        return static_cast<std::uint16_t>(0x70 + number - 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Hotkey> parse_hotkey(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    Hotkey hotkey;
    bool have_key = false;
    std::string_view rest = folded;
    for (;;) {
        const std::size_t plus = rest.find('+');
        const std::string_view part = trim_spaces(rest.substr(0, plus));
        if (const auto modifier = modifier_of(part)) {
            // A repeated modifier sets the same bit again, so "ctrl+ctrl+g" equals "ctrl+g".
            hotkey.modifiers |= *modifier;
        } else if (const auto vk = key_of(part); vk && !have_key) {
            hotkey.vk = *vk;
            have_key = true;
        } else {
            return std::nullopt;  // an empty part, an unknown name or a second key
        }
        // After a trailing '+' the loop runs once more on an empty part, which is refused.
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    if (!have_key || (hotkey.modifiers & (HOTKEY_CONTROL | HOTKEY_ALT | HOTKEY_WIN)) == 0)
        return std::nullopt;
    return hotkey;
}

}  // namespace mirtel
