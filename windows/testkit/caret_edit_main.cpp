// mirtel-caretedit.exe <title>: a top-level window filled by an edit control.
#include <windows.h>

#include "testkit/caret_edit.h"
#include "testkit/window_program.h"

namespace {

// Set during WM_CREATE and used by the later messages.
HWND g_edit = nullptr;

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    using namespace mirtel::testkit;
    switch (msg) {
        case WM_CREATE:
            g_edit = CreateWindowExW(0, L"EDIT", L"",
                                     WS_CHILD | WS_VISIBLE | ES_LEFT | ES_AUTOHSCROLL, 10, 60, 600,
                                     30, window, nullptr, GetModuleHandleW(nullptr), nullptr);
            // -1 makes CreateWindowExW destroy the window and return null, so a missing edit ends
            // the program with exit code 1.
            return g_edit != nullptr ? 0 : -1;
        case WM_SETFOCUS:
            // Passes focus on to the edit, since the caret belongs to it and not to the frame.
            SetFocus(g_edit);
            return 0;
        case kEditActivate:
            return activate(window, g_edit);
        case kEditState:
            return focus_state(window, g_edit);
        case kEditClear:
            SetWindowTextW(g_edit, L"");
            // Non-zero, so the sender can tell it from the 0 it gets without an answer.
            return 1;
        case WM_DESTROY:
            // Ends the message loop and with it the process, which the test waits for after
            // closing the window.
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, msg, wp, lp);
    }
}

}  // namespace

// title is the command line without the program name. It becomes the window's title, by which the
// test finds it.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR title, int) {
    const WNDCLASSW wc =
        mirtel::testkit::window_class(mirtel::testkit::kCaretEditClass, window_proc);
    RegisterClassW(&wc);
    // Away from the screen's top, so the popup fits above the caret's line.
    HWND window = CreateWindowExW(0, mirtel::testkit::kCaretEditClass, title,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 300, 700, 200, nullptr,
                                  nullptr, instance, nullptr);
    // Also catches a failed class registration, since no window can be created without the class.
    if (window == nullptr) return 1;
    return mirtel::testkit::run_message_loop();
}
