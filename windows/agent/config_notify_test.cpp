#include "agent/config_notify.h"

#include <gtest/gtest.h>

#include "hookcore/messages.h"

namespace mirtel {
namespace {

// The number of WM_HOOK_CONFIG messages waiting in this thread's queue, removed.
int take_config_messages() {
    int n = 0;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_HOOK_CONFIG, WM_HOOK_CONFIG, PM_REMOVE)) ++n;
    return n;
}

TEST(HookNotifier, PostsOnlyWhileTheHookThreadIdIsSet) {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread a message queue
    std::atomic<std::uint32_t> hook_thread_id{0};
    const HookNotifier notify = make_hook_notifier(hook_thread_id);

    notify();
    EXPECT_EQ(take_config_messages(), 0);
    hook_thread_id = ::GetCurrentThreadId();
    notify();
    EXPECT_EQ(take_config_messages(), 1);
    hook_thread_id = 0;
    notify();
    EXPECT_EQ(take_config_messages(), 0);
}

}  // namespace
}  // namespace mirtel
