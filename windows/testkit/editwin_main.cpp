// mirtel-testedit.exe <title>: shows the edit-control test window (see editwin.h)
// until it is closed.

#include <windows.h>

#include <string>

#include "testkit/editwin_messages.h"
#include "testkit/window_program.h"

namespace {

using namespace mirtel::testkit;

HWND g_edit = nullptr;  // one window per process, touched only by its thread

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (fill_with_child(g_edit, msg, lp)) return 0;
    switch (msg) {
        case kEditStateMessage:
            return focus_state(hwnd, g_edit);
        case kEditActivateMessage:
            return activate(hwnd, g_edit);
        case WM_CLOSE:
            // As the recording window: end at once, no window manager to wait for.
            ExitProcess(0);
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int main() {
    const std::wstring title = first_argument(L"Mirtel edit window");
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const WNDCLASSW wc = window_class(kEditWindowClass, window_proc);
    if (RegisterClassW(&wc) == 0) return 1;

    const HWND hwnd = CreateWindowExW(0, kEditWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                      640, 240, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) return 1;
    g_edit = CreateWindowExW(0, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL,
                             0, 0, 640, 240, hwnd, nullptr, instance, nullptr);
    if (g_edit == nullptr) return 1;
    show_focused(hwnd, g_edit);
    return run_message_loop();
}
