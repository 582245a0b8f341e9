/*
 * Answers the popup's questions about the desktop with direct Win32 calls and holds no state of
 * its own. Window ids are HWND values cast to integers and back. set_foreground() and
 * set_focus_in() take back the ids that foreground() and focused_control() gave out.
 */
#include "agent/ai_desktop.h"

#include <windows.h>

namespace mirtel {
namespace {

HWND hwnd(WindowId id) { return reinterpret_cast<HWND>(id); }
WindowId id_of(HWND w) { return reinterpret_cast<WindowId>(w); }

}  // namespace

WindowId WindowsDesktop::foreground() const { return id_of(GetForegroundWindow()); }

std::optional<WindowId> WindowsDesktop::focused_control(WindowId window) const {
    const DWORD thread = GetWindowThreadProcessId(hwnd(window), nullptr);
    if (thread == 0) return std::nullopt;
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus) return std::nullopt;
    return id_of(info.hwndFocus);
}

bool WindowsDesktop::is_window(WindowId window) const { return IsWindow(hwnd(window)) != FALSE; }

void WindowsDesktop::set_foreground(WindowId window) { SetForegroundWindow(hwnd(window)); }

void WindowsDesktop::set_focus_in(WindowId target, WindowId control) {
    const DWORD theirs = GetWindowThreadProcessId(hwnd(target), nullptr);
    const DWORD ours = GetCurrentThreadId();
    // SetFocus reaches only windows on the calling thread's input queue, so the two queues are
    // joined for that one call. A window of this same thread needs no join.
    const bool attached = theirs != 0 && theirs != ours && AttachThreadInput(ours, theirs, TRUE);
    SetFocus(hwnd(control));
    if (attached) AttachThreadInput(ours, theirs, FALSE);
}

WorkArea WindowsDesktop::work_area_near(std::int32_t x, std::int32_t y) const {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A point off every screen still gets the closest monitor.
    const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

void WindowsDesktop::sleep_ms(std::uint32_t ms) { Sleep(ms); }

}  // namespace mirtel
