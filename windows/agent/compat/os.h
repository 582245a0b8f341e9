// Small questions to Windows about windows and processes. None of them fails:
// every Windows error gives the negative answer. Stateless; any thread.
#pragma once

#include <windows.h>

#include <string>

namespace mirtel {

// The focused control of the window's thread is a password edit box.
bool focused_password_edit(HWND window);

// The window covers its whole monitor without a full caption (a game, a video).
bool is_fullscreen_window(HWND window);

// The agent runs with an elevated token.
bool is_elevated();

// The lower-cased file name of the window's process executable, or empty.
std::string process_image_name(HWND window);

// Asks a running agent to open its settings; true when its window was found and
// the message posted.
bool notify_running_agent();

// UTF-16 to UTF-8, invalid units replaced.
std::string from_wide(const wchar_t* text, std::size_t length);

// The class name of a window as UTF-8 (at most 63 units), empty on failure.
std::string window_class_name(HWND window);

}  // namespace mirtel
