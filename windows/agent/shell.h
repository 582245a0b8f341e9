// The shell's event loop: the main thread pumps messages, and the message-only
// window `Mirtel.Shell` runs closures posted from any thread on it. The windows,
// the inline command bodies and the setup step all run there.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "agent/win_error.h"
#include "bridge/page_server.h"
#include "platform/result.h"
#include "platform/unique_win.h"

namespace mirtel {

inline constexpr wchar_t SHELL_WINDOW_CLASS[] = L"Mirtel.Shell";
inline constexpr UINT WM_SHELL_RUN = WM_APP + 40;  // lParam: a heap std::function<void()>

class Shell {
  public:
    // On the thread that will run the loop.
    static Result<std::unique_ptr<Shell>, WinError> create();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Any thread. A closure that cannot be posted (the loop is gone) is dropped.
    void post(std::function<void()> closure) const;
    bridge::UiPoster poster() const;

    // Pumps messages until quit(); returns its code.
    int run();
    // Any thread: ends the loop with this exit code once the closure runs.
    void quit(int code) const;

    HWND window() const { return window_.get(); }

  private:
    explicit Shell(UniqueWindow window);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    UniqueWindow window_;
    // A nested loop (the view's creation pumps messages) can eat WM_QUIT, so the
    // request is also kept here and looked at after every message.
    mutable std::atomic<bool> quit_requested_{false};
    mutable std::atomic<int> exit_code_{0};
};

}  // namespace mirtel
