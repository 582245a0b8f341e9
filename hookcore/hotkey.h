// Shortcut texts of the selection and AI hotkeys ("ctrl+alt+f9"): '+'-separated
// parts, ASCII case ignored, spaces around a part ignored. Modifiers ctrl (or
// control), alt, shift, win; exactly one key: a to z, 0 to 9, space, pause,
// insert, f1 to f24. A shortcut needs Ctrl, Alt or Win: Shift alone would take a
// capital letter from every application. Pure.
#pragma once

#include <optional>
#include <string_view>

#include "hookcore/state.h"  // Hotkey

namespace mirtel {

// Modifier bits of Hotkey::modifiers, as RegisterHotKey takes them.
inline constexpr std::uint32_t HOTKEY_ALT = 1;
inline constexpr std::uint32_t HOTKEY_CONTROL = 2;
inline constexpr std::uint32_t HOTKEY_SHIFT = 4;
inline constexpr std::uint32_t HOTKEY_WIN = 8;

// The hotkey, or nothing when the text is not a usable shortcut.
std::optional<Hotkey> parse_hotkey(std::string_view text);

}  // namespace mirtel
