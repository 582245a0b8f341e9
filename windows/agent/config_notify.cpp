#include "agent/config_notify.h"

#include "hookcore/messages.h"

namespace mirtel {

HookNotifier make_hook_notifier(const std::atomic<std::uint32_t>& hook_thread_id) {
    return [&hook_thread_id] {
        const std::uint32_t id = hook_thread_id.load();
        // A failed post is ignored: the configuration waits in the channel for the next wake-up.
        if (id != 0) ::PostThreadMessageW(id, WM_HOOK_CONFIG, 0, 0);
    };
}

}  // namespace mirtel
