/*
 * Checks parse_hotkey against one table of shortcut texts, accepted and refused. Each row states
 * the modifier bits and the virtual key that must come back, or no modifiers at all when the text
 * must be refused. The loop first compares whether there is a result, and only for an accepted
 * text goes on to the two values.
 */
#include "hookcore/hotkey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace mirtel {
namespace {

// An accepted row needs both values; a refused row leaves vk at 0, which is not compared.
struct HotkeyRow {
    const char* text;
    std::optional<std::uint32_t> modifiers;  // nothing: refused
    std::uint16_t vk = 0;
};

TEST(ParseHotkey, Table) {
    // F-keys count up from 0x70 for F1, so F9 is 0x78 and F24 is 0x87; letters are expected as
    // upper-case codes whatever the case of the text.
    const HotkeyRow rows[] = {
        {.text = "ctrl+alt+f9", .modifiers = HOTKEY_CONTROL | HOTKEY_ALT, .vk = 0x78},
        {.text = "Ctrl+Alt+F10", .modifiers = HOTKEY_CONTROL | HOTKEY_ALT, .vk = 0x79},
        {.text = "control+shift+a", .modifiers = HOTKEY_CONTROL | HOTKEY_SHIFT, .vk = 'A'},
        {.text = "win+z", .modifiers = HOTKEY_WIN, .vk = 'Z'},
        {.text = "alt+0", .modifiers = HOTKEY_ALT, .vk = '0'},
        {.text = "ctrl+9", .modifiers = HOTKEY_CONTROL, .vk = '9'},
        {.text = "ctrl+space", .modifiers = HOTKEY_CONTROL, .vk = 0x20},
        {.text = "ctrl+pause", .modifiers = HOTKEY_CONTROL, .vk = 0x13},
        {.text = "ctrl+insert", .modifiers = HOTKEY_CONTROL, .vk = 0x2D},
        {.text = "alt+f1", .modifiers = HOTKEY_ALT, .vk = 0x70},
        {.text = "alt+f24", .modifiers = HOTKEY_ALT, .vk = 0x87},
        {.text = "f10+ctrl", .modifiers = HOTKEY_CONTROL, .vk = 0x79},
        {.text = "ctrl + alt + g", .modifiers = HOTKEY_CONTROL | HOTKEY_ALT, .vk = 'G'},
        {.text = "ctrl+ctrl+g", .modifiers = HOTKEY_CONTROL, .vk = 'G'},
        // Leading zeros in an F-key's number.
        {.text = "ctrl+f01", .modifiers = HOTKEY_CONTROL, .vk = 0x70},
        {.text = "alt+F024", .modifiers = HOTKEY_ALT, .vk = 0x87},
        // Refused: no key, no Ctrl/Alt/Win, unknown names, two keys, empty parts.
        {.text = "", .modifiers = std::nullopt},
        {.text = "f10", .modifiers = std::nullopt},
        {.text = "shift+a", .modifiers = std::nullopt},
        {.text = "ctrl+alt", .modifiers = std::nullopt},
        {.text = "ctrl+f25", .modifiers = std::nullopt},
        {.text = "ctrl+f0", .modifiers = std::nullopt},
        {.text = "ctrl+f0024x", .modifiers = std::nullopt},
        {.text = "ctrl+a+b", .modifiers = std::nullopt},
        {.text = "ctrl++a", .modifiers = std::nullopt},
        {.text = "ctrl+a+", .modifiers = std::nullopt},
        {.text = "ctrl+é", .modifiers = std::nullopt},
        {.text = "ctrl+tab", .modifiers = std::nullopt},
        {.text = "super+a", .modifiers = std::nullopt},
        {.text = "ctrl+-", .modifiers = std::nullopt},
    };
    for (const auto& row : rows) {
        const auto got = parse_hotkey(row.text);
        // ASSERT ends the whole table at the first row whose acceptance is wrong, because the
        // lines below read through both optionals.
        ASSERT_EQ(got.has_value(), row.modifiers.has_value()) << "text: \"" << row.text << '"';
        // Both sides are empty here, so a refused row is done.
        if (!got) continue;
        EXPECT_EQ(got->modifiers, *row.modifiers) << row.text;
        EXPECT_EQ(got->vk, row.vk) << row.text;
    }
}

}  // namespace
}  // namespace mirtel
