// mirtel-testedit.exe <title>: shows the edit-control test window (see editwin.h)
// until it is closed.

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "testkit/editwin_messages.h"

namespace {

using namespace mirtel::testkit;

HWND g_edit = nullptr;  // one window per process, touched only by its thread

LRESULT state_bits(HWND hwnd) {
    LRESULT bits = 0;
    if (GetForegroundWindow() == hwnd) bits |= 1;
    if (GetFocus() == g_edit) bits |= 2;
    return bits;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            if (g_edit != nullptr) MoveWindow(g_edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_SETFOCUS:
            if (g_edit != nullptr) SetFocus(g_edit);
            return 0;
        case kEditStateMessage:
            return state_bits(hwnd);
        case kEditActivateMessage:
            SetForegroundWindow(hwnd);
            SetActiveWindow(hwnd);
            SetFocus(g_edit);
            return state_bits(hwnd);
        case WM_CLOSE:
            // As the recording window: end at once, no window manager to wait for.
            ExitProcess(0);
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring title = (argv != nullptr && argc > 1) ? argv[1] : L"Mirtel edit window";
    LocalFree(argv);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kEditWindowClass;
    if (RegisterClassW(&wc) == 0) return 1;

    const HWND hwnd = CreateWindowExW(0, kEditWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                      640, 240, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) return 1;
    g_edit = CreateWindowExW(0, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL,
                             0, 0, 640, 240, hwnd, nullptr, instance, nullptr);
    if (g_edit == nullptr) return 1;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    SetForegroundWindow(hwnd);
    SetFocus(g_edit);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
