// The window-corner attribute of the desktop window manager, which mingw-w64's
// dwmapi.h does not declare (Windows 11 reads it; Windows 10 refuses it, and the
// caller ignores the refusal).
#pragma once

#include <windows.h>

namespace mirtel::dwm {

inline constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE = 33;
// The value passed with it: small rounded corners.
inline constexpr DWORD DWMWCP_ROUNDSMALL = 3;

}  // namespace mirtel::dwm
