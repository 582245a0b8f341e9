// The numbers of the thread messages between the agent's threads, written once
// here for every sender and receiver (WM_APP is 0x8000; the Windows side checks
// that at compile time).
#pragma once

#include <cstdint>

namespace mirtel {

inline constexpr std::uint32_t WM_APP_BASE = 0x8000;

// To the hook thread (posted to HOOK_THREAD_ID; WM_HOOK_SETTINGS to its window).
inline constexpr std::uint32_t WM_HOOK_CONFIG = WM_APP_BASE + 1;  // a configuration waits
inline constexpr std::uint32_t WM_HOOK_TOGGLE = WM_APP_BASE + 2;
inline constexpr std::uint32_t WM_HOOK_RESET = WM_APP_BASE + 3;
inline constexpr std::uint32_t WM_HOOK_SETTINGS = WM_APP_BASE + 4;
inline constexpr std::uint32_t WM_HOOK_CARET = WM_APP_BASE + 10;

// To the AI bar thread.
inline constexpr std::uint32_t WM_BAR_LBUTTONDOWN = WM_APP_BASE + 20;
inline constexpr std::uint32_t WM_BAR_LBUTTONUP = WM_APP_BASE + 21;
inline constexpr std::uint32_t WM_BAR_KEYDOWN = WM_APP_BASE + 22;
inline constexpr std::uint32_t WM_BAR_OTHER_INPUT = WM_APP_BASE + 23;
inline constexpr std::uint32_t WM_BAR_SHORTCUT = WM_APP_BASE + 24;  // the AI hotkey was pressed
inline constexpr std::uint32_t WM_BAR_STATE = WM_APP_BASE + 25;  // a new state waits

}  // namespace mirtel
