// The AI bar's window and thread: a plain popup ("MirtelAiBar") that never
// activates, painted with GDI, owned by the bar thread. The thread runs the bar
// machine (aibar/bar_machine.h) over the Win32 world below and reaches it from its
// message loop: thread messages WM_BAR_* from the hooks, the shortcut and the
// setters; window messages for hover, clicks, timers and painting.
//
// Start-up (bar_thread): COM multithreaded; the window class (CS_DROPSHADOW, the
// arrow cursor, no brush); the window (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW |
// WS_EX_TOPMOST, WS_POPUP, 10 × 10 at 0, 0); DWM small round corners (a refusal is
// ignored); the thread's UI Automation object (none when it cannot be made); the
// poster of the setters; then BAR_THREAD_ID. Without a window the thread says
// "Không tạo được thanh AI." and ends, and the agent runs without a bar.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/loaded.h"

namespace mirtel {

inline constexpr std::wstring_view BAR_WINDOW_CLASS = L"MirtelAiBar";
inline constexpr std::string_view BAR_CREATE_FAILED = "Không tạo được thanh AI.";

// What the bar needs of the shell.
struct BarHost {
    // The command-line overrides the shell keeps, once the application handle is
    // stored; none before (the selection check then stops).
    std::function<std::optional<Overrides>()> overrides;
    // A press on a notice with a tab; does nothing while the shell is not up.
    std::function<void(std::string tab)> open_settings_tab;
    // A click on an action button: the agent's BarActions start it on a thread of
    // their own. Empty: a click starts nothing.
    std::function<void(std::uint8_t action, std::string busy_text)> spawn_action;
    bool stats = false;  // --stats: the selection check's line on standard error
    // Whether the mouse cursor is the text I-beam; empty asks Windows (GetCursorInfo
    // against the system I-beam). Tests under Wine answer it themselves: there each
    // process has its own cursor handles, so another program's I-beam never equals
    // ours.
    std::function<bool()> cursor_is_ibeam;
};

// Thread body; returns only when the window cannot be created. Lives as long as
// the process otherwise.
void bar_thread(BarHost host);

LRESULT CALLBACK bar_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace mirtel
