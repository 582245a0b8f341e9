#include "agent/setup.h"

#include <system_error>
#include <thread>

#include "agent/compat/hook.h"
#include "agent/compat/password_watch.h"
#include "agent/config_notify.h"
#include "agent/updates_folder.h"
#include "agent/window.h"
#include "config/location.h"
#include "shellcore/shell_config.h"

namespace mirtel {

std::atomic<App*> APP_HANDLE{nullptr};

namespace {

template <class Body>
Status<std::string> start_thread(Body body) {
    try {
        std::thread(std::move(body)).detach();
        return Done{};
    } catch (const std::system_error& e) {
        return fail(std::string("Không tạo được luồng: ") + e.what());
    }
}

}  // namespace

Status<std::string> setup(App& app, ShellSetup s) {
    // 1. What the tray state and the watcher keep.
    const Overrides overrides = s.overrides;
    const bool wants_settings = s.settings || !s.background;

    // 2-4. The tray menu, its icon with the click and menu handlers, and TrayState
    // (holding a clone of the configuration sender) come here with the tray.

    // 5. Thread 1: the configuration watcher.
    ReloadCallback on_config_reloaded = [&app](const LoadedConfig&) {
        // refresh_tray_menu comes first once the tray exists.
        emit_to_settings(app, "settings-changed");
    };
    if (auto started = start_thread([overrides, on_config_reloaded, sender = s.config_sender] {
            config_watcher(overrides, on_config_reloaded, sender,
                           make_hook_notifier(HOOK_THREAD_ID));
        });
        !started)
        return started;

    // 6. The settings window, unless started with --background alone.
    if (wants_settings) open_settings_window(app);

    // 7-8. Conflicts and thread 2, the conflict watcher, come with conflict detection.
    // 9. Updates comes with the update module; then:
    // 10. A download left from an earlier run never survives a restart.
    if (const auto dir = updates_dir_from(process_env)) remove_updates_folder(*dir);
    // 11. Thread 3, the daily update check, comes with the update module.

    // 12. The application handle, before the AI popup and the AI bar.
    App* expected = nullptr;
    APP_HANDLE.compare_exchange_strong(expected, &app);

    // 13. The AI popup: windows live on the event-loop thread, so it is built there.
    app.post([&app] { create_ai_window(app); });

    // 14.
    STATS_ENABLED.store(s.stats);

    // 15. Threads 5 and 6 (password-field watcher, AI bar) come with their modules;
    // thread 7 is the hook thread, whose end ends the application with 0.
    if (auto started = start_thread(password_watch_thread); !started) return started;
    HookThreadArgs args{
        .config_receiver = std::move(s.config_receiver),
        .app = [&app] { app.exit(0); },
        .loaded = std::move(s.loaded),
        .on_toggle = {},  // refresh_tray_mode comes with the tray
        .open_settings = [&app] { open_settings_window(app); },
        .stats = s.stats,
    };
    return start_thread([args = std::move(args)]() mutable { compat_thread(std::move(args)); });
}

}  // namespace mirtel
