// Keys as the keyboard hook sees them: virtual-key numbers, the held-modifier
// mask, the conversion of a virtual key into an engine input (US layout) and the
// toggle-key setting. Pure: the system's key states come in as a value, so the
// Windows glue reads them and everything here is tested natively.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/buf.h"

namespace mirtel {

// Virtual-key numbers the hook cares about (the values Windows uses).
namespace vk {
inline constexpr std::uint16_t Back = 8;
inline constexpr std::uint16_t Tab = 9;
inline constexpr std::uint16_t Return = 13;
inline constexpr std::uint16_t Shift = 16;
inline constexpr std::uint16_t Control = 17;
inline constexpr std::uint16_t Menu = 18;  // Alt
inline constexpr std::uint16_t Capital = 20;
inline constexpr std::uint16_t Escape = 27;
inline constexpr std::uint16_t Space = 32;
inline constexpr std::uint16_t Up = 38;
inline constexpr std::uint16_t Down = 40;
inline constexpr std::uint16_t LWin = 91;
inline constexpr std::uint16_t RWin = 92;
inline constexpr std::uint16_t LShift = 160;
inline constexpr std::uint16_t RShift = 161;
inline constexpr std::uint16_t LControl = 162;
inline constexpr std::uint16_t RControl = 163;
inline constexpr std::uint16_t LMenu = 164;
inline constexpr std::uint16_t RMenu = 165;
inline constexpr std::uint16_t Z = 0x5A;
}  // namespace vk

// An unassigned virtual key, tapped after Alt+Z toggles so that the application
// sees something other than a lone Alt (which would open its menu bar).
inline constexpr std::uint16_t VK_NONE_TAP = 0xE8;

// One bit per modifier key physically held: bit 0 left Shift, 1 right Shift,
// 2 left Ctrl, 3 right Ctrl, 4 left Alt, 5 right Alt, 6 left Win, 7 right Win.
// Written by the keyboard hook only (atomic read-modify-write, because the
// clipboard and hotkey threads read it to release what the user holds).
extern std::atomic<std::uint8_t> HELD_MODIFIERS;

// The bit of a modifier key in HELD_MODIFIERS, or 0 for any other key.
std::uint8_t modifier_bit(std::uint16_t vk);

// The virtual key of each bit of HELD_MODIFIERS, bit 0 first.
inline constexpr std::uint16_t HELD_MODIFIER_KEYS[8] = {
    vk::LShift, vk::RShift, vk::LControl, vk::RControl, vk::LMenu, vk::RMenu, vk::LWin, vk::RWin};

// Sets or clears the key's bit in HELD_MODIFIERS; other keys change nothing.
void note_held_modifier(std::uint16_t vk, bool down);

// The mask without the bits of keys that the system reports up. A release the
// hook never saw (hook timed out, secure desktop) would otherwise keep a
// modifier "held" for ever.
template <class IsDown>
std::uint8_t held_modifiers_still_down(std::uint8_t mask, IsDown&& is_down) {
    for (int bit = 0; bit < 8; ++bit) {
        const auto b = static_cast<std::uint8_t>(1u << bit);
        if ((mask & b) && !is_down(HELD_MODIFIER_KEYS[bit]))
            mask = static_cast<std::uint8_t>(mask & ~b);
    }
    return mask;
}

// What vk_to_input needs to know of the keyboard besides the key itself.
struct KeyboardState {
    bool ctrl = false;  // either Ctrl held
    bool alt = false;   // either Alt held
    bool win = false;   // either Win key held
    bool shift = false;
    bool caps_lock = false;  // Caps Lock toggled on
};

// The engine input of a virtual key under the US layout: letters, digits and
// punctuation give their character, Backspace and Escape their commands, and
// anything else (or any key with Ctrl, Alt or Win held) a word break.
Input vk_to_input_other(std::uint16_t vk, const KeyboardState& keyboard);
// Letters, most of what is typed, without a call; every other key in keys.cpp.
inline Input vk_to_input(std::uint16_t key, const KeyboardState& keyboard) {
    if (key >= 'A' && key <= 'Z' && !keyboard.ctrl && !keyboard.alt && !keyboard.win) {
        const bool capital = keyboard.shift != keyboard.caps_lock;
        return static_cast<Input>(capital ? key : key - 'A' + 'a');
    }
    return vk_to_input_other(key, keyboard);
}

// Suggestion-list key classes.
enum class ListKey : std::uint8_t { Up = 0, Down = 1, Tab = 2, Enter = 3, Escape = 4, None = 255 };
std::string_view list_key_name(ListKey key);

// The list key of a virtual key; None while any modifier is held.
ListKey list_key(std::uint16_t vk, const KeyboardState& keyboard);

// The Vietnamese/English toggle setting. The hook keeps bit 0 of it, so None
// behaves as Ctrl+Shift; only the shell tells None apart.
enum class ToggleKey : std::uint8_t { CtrlShift = 0, AltZ = 1, None = 2 };
std::string_view toggle_key_name(ToggleKey key);

// "alt+z" and "ctrl+shift" after trimming (Unicode) white space and lower-casing ASCII;
// anything else is None.
ToggleKey parse_toggle_key(std::string_view text);

}  // namespace mirtel
