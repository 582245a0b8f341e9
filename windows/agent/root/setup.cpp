#include "agent/setup.h"

#include <system_error>
#include <thread>

#include "agent/ai_popup.h"
#include "agent/commands.h"
#include "agent/compat/bar.h"
#include "agent/compat/hook.h"
#include "agent/compat/password_watch.h"
#include "agent/config_notify.h"
#include "agent/conflicts.h"
#include "agent/tray.h"
#include "agent/updates_folder.h"
#include "agent/window.h"
#include "config/diag.h"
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
    // (holding a clone of the configuration sender).
    ShellActions actions{
        .emit_to_settings = [&app](std::string_view event) { emit_to_settings(app, event); },
        .open_settings_window = [&app] { open_settings_window(app); },
        .open_settings_tab = [&app](std::string tab) { open_settings_tab(app, std::move(tab)); },
        .open_compose =
            [] {
                if (AiPopup* popup = ai_popup()) popup->open_compose(false, 0);
            },
        .start_update_check = start_manual_update_check,
        .exit_app = [&app](int code) { app.exit(code); },
        .set_log_enabled = diag::set_enabled,
        .report = [](std::string_view line) { report_warning(line); },
        .small_icon_width = small_icon_width,
    };
    auto tray = build_tray(app.poster(), s.loaded, s.config_sender, overrides, std::move(actions));
    if (!tray) return fail("Không tạo được biểu tượng khay: " + tray.error().with_code());
    const std::shared_ptr<TrayState> state = tray->state;
    set_agent_tray(state);

    // 5. Thread 1: the configuration watcher.
    ReloadCallback on_config_reloaded = [state](const LoadedConfig& loaded) {
        state->on_config_reloaded(loaded.config);
    };
    if (auto started = start_thread([overrides, on_config_reloaded, sender = s.config_sender] {
            config_watcher(overrides, on_config_reloaded, sender,
                           make_hook_notifier(HOOK_THREAD_ID));
        });
        !started)
        return started;

    // 6. The settings window, unless started with --background alone.
    if (wants_settings) open_settings_window(app);

    // 7-8. Conflicts (kept for the settings page) and thread 2, the conflict watcher,
    // which lives as long as the process.
    static std::atomic<bool> never_stop{false};
    if (auto started = start_thread([&app] {
            conflict_watcher(agent_conflicts(),
                             system_conflict_seams(
                                 [&app](std::string_view event) { emit_to_settings(app, event); },
                                 [&app] { open_settings_window(app); }),
                             never_stop);
        });
        !started)
        return started;
    // 9. Updates are kept with the commands; then:
    // 10. A download left from an earlier run never survives a restart.
    if (const auto dir = updates_dir_from(process_env)) remove_updates_folder(*dir);
    // 11. Thread 3, the daily update check, starts with the commands.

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
    BarHost bar_host{
        .overrides = [overrides]() -> std::optional<Overrides> {
            if (APP_HANDLE.load() == nullptr) return std::nullopt;
            return overrides;  // what TrayState keeps
        },
        .open_settings_tab =
            [](std::string tab) {
                if (App* stored = APP_HANDLE.load()) open_settings_tab(*stored, std::move(tab));
            },
        .stats = s.stats,
        .cursor_is_ibeam = {},
    };
    if (auto started = start_thread(
            [bar_host = std::move(bar_host)]() mutable { bar_thread(std::move(bar_host)); });
        !started)
        return started;
    HookThreadArgs args{
        .config_receiver = std::move(s.config_receiver),
        .app = [&app] { app.exit(0); },
        .loaded = std::move(s.loaded),
        .on_toggle = [state](bool on) { state->refresh_tray_mode(on); },
        .open_settings = [&app] { open_settings_window(app); },
        .stats = s.stats,
    };
    return start_thread([args = std::move(args)]() mutable { compat_thread(std::move(args)); });
}

}  // namespace mirtel
