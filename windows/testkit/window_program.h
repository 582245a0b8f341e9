#pragma once
// The common pieces of the kit's window programs (the recording window, the edit
// windows, the fake Word): each is one top-level window on one thread, asked over
// window messages by the test side (program.h).
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

namespace mirtel::testkit {

// The program's first command-line argument (its window title), or `fallback`.
inline std::wstring first_argument(const wchar_t* fallback) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring out = (argv != nullptr && argc > 1) ? argv[1] : fallback;
    LocalFree(argv);
    return out;
}

// A window class of this program with an arrow cursor and the window background.
inline WNDCLASSW window_class(const wchar_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    return wc;
}

// What the state messages answer: 1 when `frame` is the foreground window, 2 when
// `focused` has the focus of this thread.
inline LRESULT focus_state(HWND frame, HWND focused) {
    LRESULT bits = 0;
    if (GetForegroundWindow() == frame) bits |= 1;
    if (GetFocus() == focused) bits |= 2;
    return bits;
}

// What the activate messages do: brings `frame` forward, focuses `focused` and
// answers as focus_state.
inline LRESULT activate(HWND frame, HWND focused) {
    SetForegroundWindow(frame);
    SetActiveWindow(frame);
    SetFocus(focused);
    return focus_state(frame, focused);
}

// Keeps `child` filling its frame and holding the frame's focus; true when `msg`
// was one of those and is answered (with 0).
inline bool fill_with_child(HWND child, UINT msg, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            if (child != nullptr) MoveWindow(child, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return true;
        case WM_SETFOCUS:
            if (child != nullptr) SetFocus(child);
            return true;
        default:
            return false;
    }
}

// Shows the top-level window and gives it the foreground and `focused` the focus.
inline void show_focused(HWND frame, HWND focused) {
    ShowWindow(frame, SW_SHOWNORMAL);
    UpdateWindow(frame);
    SetForegroundWindow(frame);
    SetFocus(focused);
}

// Runs the thread's messages until WM_QUIT.
inline int run_message_loop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace mirtel::testkit
