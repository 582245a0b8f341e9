// The agent's start for now: the configuration in force, its watcher, the hook
// thread, and a run until Ctrl+C or WM_QUIT ends the hook thread.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "agent/compat/hook.h"
#include "agent/config_notify.h"
#include "agent/winver.h"
#include "config/diag.h"
#include "config/leftovers.h"
#include "config/loaded.h"
#include "config/watcher.h"

int main() {
    SetConsoleOutputCP(CP_UTF8);
    using namespace mirtel;
    const Overrides overrides;
    LoadedConfig loaded = LoadedConfig::load(overrides);
    remove_save_leftovers(overrides);  // belongs after the single-instance guard
    if (loaded.path) {
        diag::set_windows_version_source([] { return windows_version(); });
        diag::start_log_writer(loaded.path->parent_path() / "logs");
        diag::set_enabled(loaded.config.diagnostics.log);
    }

    ConfigChannel channel = make_config_channel();
    // The watcher lives as long as the process; it stops by itself once the hook
    // thread's end of the channel is gone.
    std::thread(config_watcher, overrides, ReloadCallback{}, std::move(channel.sender),
                make_hook_notifier(HOOK_THREAD_ID))
        .detach();

    HookThreadArgs args{
        .config_receiver = std::move(channel.receiver),
        .app = {},
        .loaded = std::move(loaded),
        .on_toggle = {},
        .open_settings = {},
        .stats = false,
    };
    std::thread hook(compat_thread, std::move(args));
    hook.join();
    return 0;
}
