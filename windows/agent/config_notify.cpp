#include "agent/config_notify.h"

namespace mirtel {

namespace {
// "A new configuration waits in the channel."
constexpr UINT CONFIG_WAITING = WM_APP + 1;
}  // namespace

HookNotifier make_hook_notifier(const std::atomic<std::uint32_t>& hook_thread_id) {
    return [&hook_thread_id] {
        const std::uint32_t id = hook_thread_id.load();
        // A failed post is ignored: the configuration waits in the channel for the next wake-up.
        if (id != 0) ::PostThreadMessageW(id, CONFIG_WAITING, 0, 0);
    };
}

}  // namespace mirtel
