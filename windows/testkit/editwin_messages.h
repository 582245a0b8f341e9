#pragma once
// What the edit-control test window (editwin.h) and its tests agree on.

#include <windows.h>

namespace mirtel::testkit {

inline constexpr wchar_t kEditWindowClass[] = L"Mirtel.EditWindow";
// Sent to the top-level window: take foreground and focus the edit control;
// returns kEditFocused when both hold.
inline constexpr UINT kEditActivateMessage = WM_APP + 0x110;
inline constexpr UINT kEditStateMessage = WM_APP + 0x111;
inline constexpr LRESULT kEditFocused = 3;

}  // namespace mirtel::testkit
