/*
 * Turns Win32 calls about windows, processes and the agent's own token into plain booleans and
 * UTF-8 strings. The window checks gather raw facts here, such as style, class name and
 * rectangles, and leave the verdict to is_password_control, is_shell_class and covers_monitor. A
 * lookup that fails returns false or an empty string early, which the caller cannot tell from a
 * genuine no.
 */
#include "agent/compat/os.h"

#include "agent/compat/hook.h"
#include "core/unicode.h"
#include "hookcore/checks.h"
#include "hookcore/inject.h"
#include "platform/unique_win.h"

namespace mirtel {

std::string from_wide(const wchar_t* text, std::size_t length) {
    return utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(text), length});
}

std::string window_class_name(HWND window) {
    wchar_t name[64];
    const int n = GetClassNameW(window, name, 64);
    return n > 0 ? from_wide(name, static_cast<std::size_t>(n)) : std::string();
}

bool focused_password_edit(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // GetGUIThreadInfo reads thread 0 as the foreground thread, so without this exit a null or
    // destroyed window would be answered for some other window.
    if (thread == 0) return false;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) return false;
    const auto style = static_cast<std::uint32_t>(GetWindowLongW(info.hwndFocus, GWL_STYLE));
    return is_password_control(style, window_class_name(info.hwndFocus));
}

bool is_fullscreen_window(HWND window) {
    // The shell's desktop window spans the screen without a caption and would otherwise pass as
    // full screen.
    if (window == nullptr || window == GetShellWindow()) return false;
    if (is_shell_class(window_class_name(window))) return false;
    RECT w{};
    if (!GetWindowRect(window, &w)) return false;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return false;
    const RECT& m = monitor.rcMonitor;
    const auto style = static_cast<std::uint32_t>(GetWindowLongW(window, GWL_STYLE));
    return covers_monitor({w.left, w.top, w.right, w.bottom}, {m.left, m.top, m.right, m.bottom},
                          style);
}

bool is_elevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

std::string process_image_name(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0) return {};
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    wchar_t path[512];
    // In: the capacity of path in characters. Out: the length written, without the terminator. A
    // longer path makes the call fail and gives an empty name.
    DWORD size = 512;
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
    return exe_file_name(from_wide(path, size));
}

bool notify_running_agent() {
    const std::u16string cls = to_wide(AGENT_WINDOW_CLASS);
    // Message-only windows are found only under HWND_MESSAGE; a search of the top-level windows
    // would miss this one.
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr,
                                      reinterpret_cast<const wchar_t*>(cls.c_str()), nullptr);
    return window != nullptr && PostMessageW(window, WM_HOOK_SETTINGS, 0, 0);
}

}  // namespace mirtel
