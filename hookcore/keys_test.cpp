/*
 * Checks how virtual keys with a keyboard state become engine input, list keys and toggle chords,
 * and how the held-modifier bits follow presses and releases. The larger cases are tables walked
 * by a loop, and a failing row prints its own fields. HELD_MODIFIERS is global state, so the test
 * that changes it sets it to zero both before and after, which leaves no bits for another test in
 * the process.
 */
#include "hookcore/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace mirtel {
namespace {

// Gives an Input a readable form, so that one string column in the table can hold both characters
// and the special values. The three named values are matched first; any other value is taken as a
// code point.
std::string input_text(Input in) {
    switch (in) {
        case Input::Backspace:
            return "<Backspace>";
        case Input::Escape:
            return "<Escape>";
        case Input::WordBreak:
            return "<WordBreak>";
    }
    const auto cp = static_cast<std::uint32_t>(in);
    // The number after U+ is decimal, because std::to_string writes it: 0x111 would show as U+273.
    // Below 0x80 the character itself is shown, so 0x61 gives "a".
    return cp < 0x80 ? std::string(1, static_cast<char>(cp)) : "U+" + std::to_string(cp);
}

struct VkRow {
    std::uint16_t vk;
    KeyboardState keyboard;
    const char* expected;
};

TEST(VkToInput, UsLayoutTable) {
    const KeyboardState plain{};
    const KeyboardState shift{.shift = true};
    const KeyboardState caps{.caps_lock = true};
    // Caps Lock and Shift cancel out on a letter: Q with both gives "q", while Q with Caps Lock
    // alone gives "Q". Caps Lock leaves digits as they are.
    const KeyboardState caps_shift{.shift = true, .caps_lock = true};
    // The last three rows show that Ctrl, Alt or Win turns the key into a word break, even
    // Backspace, whereas Shift leaves Escape as Escape.
    const VkRow rows[] = {
        {.vk = 'A', .keyboard = plain, .expected = "a"},
        {.vk = 'Z', .keyboard = shift, .expected = "Z"},
        {.vk = 'Q', .keyboard = caps, .expected = "Q"},
        {.vk = 'Q', .keyboard = caps_shift, .expected = "q"},
        {.vk = '0', .keyboard = plain, .expected = "0"},
        {.vk = '2', .keyboard = shift, .expected = "@"},
        {.vk = '0', .keyboard = shift, .expected = ")"},
        {.vk = '9', .keyboard = caps, .expected = "9"},
        {.vk = 0xBA, .keyboard = plain, .expected = ";"},
        {.vk = 0xBA, .keyboard = shift, .expected = ":"},
        {.vk = 0xDC, .keyboard = shift, .expected = "|"},
        {.vk = 0xDE, .keyboard = shift, .expected = "\""},
        {.vk = 0xC0, .keyboard = plain, .expected = "`"},
        {.vk = 0xBF, .keyboard = shift, .expected = "?"},
        {.vk = vk::Back, .keyboard = plain, .expected = "<Backspace>"},
        {.vk = vk::Escape, .keyboard = shift, .expected = "<Escape>"},
        {.vk = vk::Space, .keyboard = plain, .expected = "<WordBreak>"},
        {.vk = vk::Return, .keyboard = plain, .expected = "<WordBreak>"},
        {.vk = 0x60, .keyboard = plain, .expected = "<WordBreak>"},  // numeric keypad 0
        {.vk = 0x70, .keyboard = plain, .expected = "<WordBreak>"},  // F1
        {.vk = 'A', .keyboard = {.ctrl = true}, .expected = "<WordBreak>"},
        {.vk = 'Z', .keyboard = {.alt = true}, .expected = "<WordBreak>"},
        {.vk = vk::Back, .keyboard = {.win = true}, .expected = "<WordBreak>"},
    };
    for (const VkRow& row : rows) {
        // input_text returns a std::string, so this compares contents and not the address of the
        // expected literal.
        EXPECT_EQ(input_text(vk_to_input(row.vk, row.keyboard)), row.expected)
            << "vk 0x" << std::hex << row.vk << " shift " << row.keyboard.shift << " caps "
            << row.keyboard.caps_lock << " ctrl " << row.keyboard.ctrl << " alt "
            << row.keyboard.alt;
    }
}

// A bare {} is a keyboard state with its default values, here meaning no modifier. Shift+Tab and
// Ctrl+Down must give None although Tab and Down alone are list keys.
TEST(ListKey, ArrowsTabEnterEscapeOnlyWithoutModifiers) {
    EXPECT_EQ(list_key(vk::Up, {}), ListKey::Up);
    EXPECT_EQ(list_key(vk::Down, {}), ListKey::Down);
    EXPECT_EQ(list_key(vk::Tab, {}), ListKey::Tab);
    EXPECT_EQ(list_key(vk::Return, {}), ListKey::Enter);
    EXPECT_EQ(list_key(vk::Escape, {}), ListKey::Escape);
    EXPECT_EQ(list_key('A', {}), ListKey::None);
    EXPECT_EQ(list_key(vk::Tab, {.shift = true}), ListKey::None);
    EXPECT_EQ(list_key(vk::Down, {.ctrl = true}), ListKey::None);
}

TEST(ParseToggleKey, TrimsAndLowerCasesOnlyTheTwoChords) {
    struct Row {
        const char* text;
        ToggleKey expected;
    };
    // Only the ends are trimmed, and the whole remaining text must match: spaces around the plus
    // sign or a third key give None. Empty and all-blank text give None too.
    const Row rows[] = {
        {.text = "ctrl+shift", .expected = ToggleKey::CtrlShift},
        {.text = "Alt+Z ", .expected = ToggleKey::AltZ},
        {.text = "   ALT+Z", .expected = ToggleKey::AltZ},
        {.text = "\tCtrl+Shift\n", .expected = ToggleKey::CtrlShift},
        // White space is the Unicode kind, as everywhere in the settings.
        {.text = "\u3000alt+z\u00A0", .expected = ToggleKey::AltZ},
        {.text = "alt + z", .expected = ToggleKey::None},
        {.text = "ctrl+shift+x", .expected = ToggleKey::None},
        {.text = "", .expected = ToggleKey::None},
        {.text = "   ", .expected = ToggleKey::None},
    };
    for (const Row& row : rows) {
        // The streamed message is evaluated only on failure, so the second parse costs nothing in
        // a passing run.
        EXPECT_EQ(parse_toggle_key(row.text), row.expected)
            << "text '" << row.text << "' expected " << toggle_key_name(row.expected) << " got "
            << toggle_key_name(parse_toggle_key(row.text));
    }
}

TEST(HeldModifiers, BitsFollowPressAndRelease) {
    // Starts from no held keys, since the comparisons below are on the whole mask and a leftover
    // bit would break them.
    HELD_MODIFIERS = 0;
    note_held_modifier(vk::LShift, true);
    note_held_modifier(vk::RMenu, true);
    note_held_modifier(vk::RWin, true);
    note_held_modifier('A', true);        // not a modifier
    note_held_modifier(vk::Shift, true);  // the generic key has no bit
    // Three bits for three modifiers: the letter and the generic Shift added none.
    EXPECT_EQ(HELD_MODIFIERS.load(), 0b1010'0001);
    // Releasing right Alt clears just bit 5 (0b0010'0000); the bits of left Shift and right Win
    // stay.
    note_held_modifier(vk::RMenu, false);
    EXPECT_EQ(HELD_MODIFIERS.load(), 0b1000'0001);
    HELD_MODIFIERS = 0;
}

TEST(HeldModifiers, MissedReleasesAreClearedFromTheSystemState) {
    // Left Ctrl and right Alt held as far as the hook knows; the system says only
    // right Alt is still down (the Ctrl release was missed).
    const std::uint8_t mask = modifier_bit(vk::LControl) | modifier_bit(vk::RMenu);
    // The lambda stands in for the system's key state: it is asked about a key and answers whether
    // that key is down.
    const auto still =
        held_modifiers_still_down(mask, [](std::uint16_t key) { return key == vk::RMenu; });
    EXPECT_EQ(still, modifier_bit(vk::RMenu));
    // With every key reported down, the mask must come back unchanged.
    EXPECT_EQ(held_modifiers_still_down(mask, [](std::uint16_t) { return true; }), mask);
}

}  // namespace
}  // namespace mirtel
