#pragma once
// The test side's common steps for the kit's window programs (the recording
// window, the edit windows, the fake Word): start one, wait for its window, focus
// it, ask it and close it.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_win.h"

namespace mirtel::testkit {

// "error N: the system's text", for failures.
std::string last_error_text(DWORD code);

// A Unix path as Wine's drive Z: sees it.
std::wstring dos_path(std::string_view unix_path);

// Starts `command`; `info` gets what CreateProcessW gives, owned by the caller. The
// failure names `what`.
testing::AssertionResult start_process(std::wstring command, std::string_view what,
                                       PROCESS_INFORMATION& info);

// Runs `command` and waits until its top-level window of `window_class` and `title`
// is visible; `what` names the program in failures ("the test window"). On success
// `process` owns the program and `window` is its window; on failure `window` is null.
testing::AssertionResult start_window_program(std::wstring command, const wchar_t* window_class,
                                              const std::wstring& title, std::string_view what,
                                              UniqueHandle& process, HWND& window);

// Asks the window to close, waits for the program and ends it if it does not go;
// `process` is empty afterwards.
void close_window_program(UniqueHandle& process, HWND window);

// Gives the X window of that exact title the input focus (where xdotool's presses
// go).
testing::AssertionResult focus_x_window(std::wstring_view title);

// Focuses a kit program's window: asks `frame` to activate itself with
// `activate_message`, gives its X window (`title`) the input focus, and waits until
// `focused` holds. Under load Wine now and then drops an activation and leaves no
// window in front, so both are asked again each second until the wait ends; `what`
// names the program in the failure.
testing::AssertionResult focus_window_program(HWND frame, UINT activate_message,
                                              std::wstring_view title,
                                              const std::function<bool()>& focused,
                                              std::string_view what);

// Sends a message to another program's window, 0 if it is gone or hung.
LRESULT ask_window(HWND to, UINT msg, WPARAM wp = 0, LPARAM lp = 0);

}  // namespace mirtel::testkit
