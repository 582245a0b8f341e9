// What the AI bar's desktop tests share: finding the bar window, the agent's hook
// and bar threads over a given configuration, and the points of an edit control's
// characters. Test programs only; the test's main thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <utility>

#include "agent/bar/bar.h"
#include "agent/compat/hook.h"
#include "config/loaded.h"
#include "hookcore/state.h"
#include "testkit/testkit.h"

namespace mirtel::bar_desktop {

inline HWND bar_window() {
    return FindWindowExW(nullptr, nullptr, BAR_WINDOW_CLASS.data(), nullptr);
}

inline bool bar_visible() {
    const HWND w = bar_window();
    return w != nullptr && IsWindowVisible(w);
}

inline RECT bar_rect() {
    RECT r{};
    GetWindowRect(bar_window(), &r);
    return r;
}

// Under Wine another program's I-beam cursor is not ours: the pointer over an edit
// control stands for it.
inline bool pointer_over_edit() {
    POINT p{};
    GetCursorPos(&p);
    wchar_t name[16] = {};
    GetClassNameW(WindowFromPoint(p), name, 16);
    return _wcsicmp(name, L"Edit") == 0;
}

// The screen point of the middle of character `index`'s left edge on line 1.
inline POINT char_point(HWND edit, int index) {
    const LRESULT at = SendMessageW(edit, EM_POSFROMCHAR, index, 0);
    POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at)) + 7};
    ClientToScreen(edit, &p);
    return p;
}

// The hook thread (which reports the mouse to the bar thread) and the bar thread,
// started as the agent starts them and ended by WM_QUIT.
class AgentThreads {
  public:
    // Waits until both threads have published their ids.
    ::testing::AssertionResult start(Config config, BarHost host) {
        ConfigChannel channel = make_config_channel();
        LoadedConfig loaded;
        loaded.config = std::move(config);
        hook_ = std::thread([loaded, receiver = std::move(channel.receiver)]() mutable {
            (void)run_hook_thread(std::move(receiver), loaded, {}, {}, false);
        });
        bar_ = std::thread([host = std::move(host)]() mutable { bar_thread(std::move(host)); });
        if (!testkit::wait_until([] { return HOOK_THREAD_ID.load() != 0; }))
            return ::testing::AssertionFailure() << "no hook thread";
        if (!testkit::wait_until([] { return BAR_THREAD_ID.load() != 0; }))
            return ::testing::AssertionFailure() << "no bar thread";
        return ::testing::AssertionSuccess();
    }

    void stop() {
        if (const auto id = BAR_THREAD_ID.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
        if (const auto id = HOOK_THREAD_ID.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
        for (std::thread* t : {&bar_, &hook_})
            if (t->joinable()) t->join();
    }

  private:
    std::thread hook_;
    std::thread bar_;
};

}  // namespace mirtel::bar_desktop
