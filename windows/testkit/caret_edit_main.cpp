// mirtel-caretedit.exe <title>: a top-level window filled by an edit control.
#include <windows.h>

#include "testkit/caret_edit.h"

namespace {

HWND g_edit = nullptr;

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    using namespace mirtel::testkit;
    switch (msg) {
        case WM_CREATE:
            g_edit = CreateWindowExW(0, L"EDIT", L"",
                                     WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL, 10, 60, 600,
                                     30, window, nullptr, GetModuleHandleW(nullptr), nullptr);
            return g_edit != nullptr ? 0 : -1;
        case WM_SETFOCUS:
            SetFocus(g_edit);
            return 0;
        case kEditActivate:
            SetForegroundWindow(window);
            SetActiveWindow(window);
            SetFocus(g_edit);
            [[fallthrough]];
        case kEditState:
            return (GetForegroundWindow() == window ? 1 : 0) | (GetFocus() == g_edit ? 2 : 0);
        case kEditClear:
            SetWindowTextW(g_edit, L"");
            return 1;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, msg, wp, lp);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR title, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = mirtel::testkit::kCaretEditClass;
    RegisterClassW(&wc);
    // Away from the screen's top, so the popup fits above the caret's line.
    HWND window = CreateWindowExW(0, mirtel::testkit::kCaretEditClass, title,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 300, 700, 200, nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
