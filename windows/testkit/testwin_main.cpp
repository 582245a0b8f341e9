// mirtel-testwin.exe <title>: shows the recording test window (see testwin.h) until
// it is closed.

#include <windows.h>

#include <string>

#include "testkit/testwin.h"
#include "testkit/window_program.h"

namespace {

using namespace mirtel::testwin;

struct WindowState {
    std::wstring text;
    LRESULT char_messages = 0;
};

WindowState g_state;  // one window per process, touched only by its thread

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CHAR:
            ++g_state.char_messages;
            apply_char(g_state.text, static_cast<char32_t>(wp & 0xFFFF));
            return 0;
        case WM_UNICHAR:
            // Asking whether we take WM_UNICHAR: yes.
            if (wp == UNICODE_NOCHAR) return TRUE;
            ++g_state.char_messages;
            apply_char(g_state.text, static_cast<char32_t>(wp));
            return FALSE;
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(g_state.text.size());
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<wchar_t*>(lp);
            const size_t room = static_cast<size_t>(wp);
            if (out == nullptr || room == 0) return 0;
            const size_t n = g_state.text.size() < room ? g_state.text.size() : room - 1;
            g_state.text.copy(out, n);
            out[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case kClearMessage:
            g_state.text.clear();
            g_state.char_messages = 0;
            return 1;
        case kStateMessage:
            return mirtel::testkit::focus_state(hwnd, hwnd);
        case kCountMessage:
            return g_state.char_messages;
        case kActivateMessage:
            return mirtel::testkit::activate(hwnd, hwnd);
        case WM_CLOSE:
            // Ends the process at once instead of hiding the window first: Wine waits
            // two seconds for a window manager to withdraw a hidden top-level window,
            // and the test display has none. Closing the X connection removes it.
            ExitProcess(0);
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

int main() {
    using namespace mirtel::testkit;
    const std::wstring title = first_argument(L"Mirtel test window");
    const WNDCLASSW wc = window_class(kClassName, window_proc);
    if (RegisterClassW(&wc) == 0) return 1;

    // Top-left corner, where the pointer of a fresh virtual display rests.
    const HWND hwnd = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                      240, nullptr, nullptr, wc.hInstance, nullptr);
    if (hwnd == nullptr) return 1;
    show_focused(hwnd, hwnd);
    return run_message_loop();
}
