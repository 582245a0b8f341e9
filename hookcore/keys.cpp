/*
 * Translates virtual keys for the hook: into bits of the shared held-modifier mask, into engine
 * inputs under a US layout, and into list keys; it also converts the toggle setting to and from
 * text. The mask is the only changing state here, and note_held_modifier alters it one bit at a
 * time; the other functions work from their arguments and constant tables. vk_to_input_other tests
 * for Ctrl, Alt and Win before anything else, so its later branches deal with plain or shifted
 * keys.
 */
#include "hookcore/keys.h"

#include <array>

#include "core/unicode.h"

namespace mirtel {

std::atomic<std::uint8_t> HELD_MODIFIERS{0};

std::uint8_t modifier_bit(std::uint16_t key) {
    // Most keys are none of the eight: answered without the loop.
    if ((key < vk::LShift || key > vk::RMenu) && key != vk::LWin && key != vk::RWin) return 0;
    for (int bit = 0; bit < 8; ++bit) {
        // The position in HELD_MODIFIER_KEYS is the bit number: right Ctrl is entry 3 and gives 8.
        if (HELD_MODIFIER_KEYS[bit] == key) return static_cast<std::uint8_t>(1u << bit);
    }
    return 0;
}

void note_held_modifier(std::uint16_t key, bool down) {
    const std::uint8_t bit = modifier_bit(key);
    // The side-neutral codes Shift, Control and Menu have no bit either, so a caller has to pass
    // the left or right key.
    if (bit == 0) return;
    if (down) {
        HELD_MODIFIERS.fetch_or(bit);
    } else {
        HELD_MODIFIERS.fetch_and(static_cast<std::uint8_t>(~bit));
    }
}

namespace {

struct PunctuationKey {
    char plain;
    std::uint16_t vk;
    char shifted;
};

constexpr std::array<PunctuationKey, 11> PUNCTUATION_KEYS{{
    {.plain = ';', .vk = 0xBA, .shifted = ':'},
    {.plain = '=', .vk = 0xBB, .shifted = '+'},
    {.plain = ',', .vk = 0xBC, .shifted = '<'},
    {.plain = '-', .vk = 0xBD, .shifted = '_'},
    {.plain = '.', .vk = 0xBE, .shifted = '>'},
    {.plain = '/', .vk = 0xBF, .shifted = '?'},
    {.plain = '`', .vk = 0xC0, .shifted = '~'},
    {.plain = '[', .vk = 0xDB, .shifted = '{'},
    {.plain = '\\', .vk = 0xDC, .shifted = '|'},
    {.plain = ']', .vk = 0xDD, .shifted = '}'},
    {.plain = '\'', .vk = 0xDE, .shifted = '"'},
}};

// Strictly ascending order makes the first row the lowest virtual key, which vk_to_input_other
// relies on to skip the table for smaller keys.
constexpr bool punctuation_sorted() {
    for (std::size_t i = 1; i < PUNCTUATION_KEYS.size(); ++i) {
        if (PUNCTUATION_KEYS[i - 1].vk >= PUNCTUATION_KEYS[i].vk) return false;
    }
    return true;
}
static_assert(punctuation_sorted(), "punctuation keys: sorted, unique virtual keys");

// Indexed by the digit's value: Shift+2 reads entry 2, '@'.
constexpr std::string_view SHIFTED_DIGITS = ")!@#$%^&*(";

constexpr Input code_point(char c) { return static_cast<Input>(static_cast<unsigned char>(c)); }

}  // namespace

Input vk_to_input_other(std::uint16_t key, const KeyboardState& keyboard) {
    if (keyboard.ctrl || keyboard.alt || keyboard.win) return Input::WordBreak;
    if (key >= 'A' && key <= 'Z') {
        // Shift and Caps Lock cancel each other: with both on, the A key gives 'a'. Digits and
        // punctuation look at Shift alone.
        const bool capital = keyboard.shift != keyboard.caps_lock;
        return code_point(static_cast<char>(capital ? key : key - 'A' + 'a'));
    }
    if (key == vk::Escape) return Input::Escape;
    if (key == vk::Back) return Input::Backspace;
    if (key >= PUNCTUATION_KEYS.front().vk) {
        for (const auto& row : PUNCTUATION_KEYS) {
            if (row.vk == key) return code_point(keyboard.shift ? row.shifted : row.plain);
        }
    }
    if (key >= '0' && key <= '9') {
        return code_point(keyboard.shift ? SHIFTED_DIGITS[key - '0'] : static_cast<char>(key));
    }
    return Input::WordBreak;
}

std::string_view list_key_name(ListKey key) {
    switch (key) {
        case ListKey::Up:
            return "up";
        case ListKey::Down:
            return "down";
        case ListKey::Tab:
            return "tab";
        case ListKey::Enter:
            return "enter";
        case ListKey::Escape:
            return "escape";
        case ListKey::None:
            return "none";
    }
    // Reached only by a value that is none of the enumerators.
    return "none";
}

ListKey list_key(std::uint16_t key, const KeyboardState& keyboard) {
    // Shift rules a list key out too, so Shift+Tab is None.
    if (keyboard.ctrl || keyboard.alt || keyboard.win || keyboard.shift) return ListKey::None;
    switch (key) {
        case vk::Up:
            return ListKey::Up;
        case vk::Down:
            return ListKey::Down;
        case vk::Tab:
            return ListKey::Tab;
        case vk::Return:
            return ListKey::Enter;
        case vk::Escape:
            return ListKey::Escape;
        default:
            return ListKey::None;
    }
}

std::string_view toggle_key_name(ToggleKey key) {
    switch (key) {
        case ToggleKey::CtrlShift:
            return "ctrl+shift";
        case ToggleKey::AltZ:
            return "alt+z";
        case ToggleKey::None:
            return "none";
    }
    return "none";
}

ToggleKey parse_toggle_key(std::string_view text) {
    text = unicode::trim_utf8(text);
    auto equals = [&](std::string_view word) {
        // Equal length comes first, which also keeps word[i] in range below.
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            // Only the text is folded, so word has to be given in lower case.
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equals("alt+z")) return ToggleKey::AltZ;
    if (equals("ctrl+shift")) return ToggleKey::CtrlShift;
    // Spaces inside the text count, so "alt + z" ends up here.
    return ToggleKey::None;
}

}  // namespace mirtel
