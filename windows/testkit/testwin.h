#pragma once
// The recording test window: a plain Unicode top-level window, run as its own
// process (mirtel-testwin.exe <title>), that keeps the text its WM_CHAR and
// WM_UNICHAR messages spell, with backspaces applied the way an edit box applies
// them. Tests talk to it across the process boundary with the messages below;
// the kit in testkit.h wraps them.

#include <windows.h>

#include <cstddef>
#include <string>

namespace mirtel::testwin {

inline constexpr wchar_t kClassName[] = L"Mirtel.TestWindow";

// Messages a test sends to the window (SendMessage, from any process).
// WM_GETTEXTLENGTH / WM_GETTEXT return the recorded text, not the caption.
inline constexpr UINT kClearMessage = WM_APP + 0x100;  // forget the text; returns 1
inline constexpr UINT kStateMessage = WM_APP + 0x101;  // returns StateBits
inline constexpr UINT kCountMessage = WM_APP + 0x102;  // returns character messages seen
inline constexpr UINT kActivateMessage =
    WM_APP + 0x103;  // take foreground and focus; returns StateBits

// Bits of the kStateMessage answer, as the window's own thread sees them.
inline constexpr LRESULT kIsForeground = 1;  // GetForegroundWindow() is the window
inline constexpr LRESULT kHasFocus = 2;      // GetFocus() on its thread is the window
inline constexpr LRESULT kFocused = kIsForeground | kHasFocus;

// The text a window holds after one character message. Control characters other
// than backspace, tab and return (Ctrl+letter, Ctrl+Backspace) change nothing;
// return is kept as '\n'; a backspace removes one whole character, both halves of
// a surrogate pair included.
void apply_char(std::wstring& text, char32_t ch);

}  // namespace mirtel::testwin
