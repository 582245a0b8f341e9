// How the configuration watcher wakes the hook thread: WM_HOOK_CONFIG posted to the
// thread whose id the hook thread publishes when it starts (0 while it is not
// running, and then nothing is posted).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "config/watcher.h"

namespace mirtel {

// The notifier reads `hook_thread_id` at each call; the value must outlive it.
HookNotifier make_hook_notifier(const std::atomic<std::uint32_t>& hook_thread_id);

}  // namespace mirtel
