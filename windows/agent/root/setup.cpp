// The agent's setup step, on the event-loop thread before its loop runs: the tray,
// the long-lived threads in their fixed order, the settings window unless started
// with --background alone, and the two process-wide values.
#include <system_error>
#include <thread>

#include "agent/bar/bar.h"
#include "agent/compat/hook.h"
#include "agent/compat/password_watch.h"
#include "agent/config_notify.h"
#include "agent/root/agent.h"
#include "agent/selection.h"
#include "agent/tray.h"
#include "agent/updates_folder.h"
#include "agent/window.h"
#include "config/diag.h"
#include "config/location.h"
#include "shellcore/shell_config.h"

namespace mirtel {
namespace {

// Only the threads that live as long as the process are started here; none is joined.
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

Status<std::string> Agent::setup(ShellSetup s) {
    const Overrides overrides = s.overrides;
    const bool wants_settings = s.settings || !s.background;

    // The tray menu, its icon with the click and menu handlers, and the tray state
    // (holding a clone of the configuration sender): before any thread starts, since
    // the threads and the commands reach the tray. A tray that cannot be made ends
    // start-up here, with nothing started.
    ShellActions actions{
        .emit_to_settings = [this](std::string_view event) { emit_to_settings(app_, event); },
        .open_settings_window = [this] { open_settings_window(app_); },
        .open_settings_tab = [this](std::string tab) { open_settings_tab(app_, std::move(tab)); },
        .open_compose = [this] { popup_.popup().open_compose(false, 0); },
        .start_update_check = [this] { start_manual_update_check(); },
        .exit_app = [this](int code) { app_.exit(code); },
        .set_log_enabled = diag::set_enabled,
        .report = [](std::string_view line) { report_warning(line); },
        .small_icon_width = small_icon_width,
    };
    auto tray = build_tray(app_.poster(), s.loaded, s.config_sender, overrides, std::move(actions));
    if (!tray) return fail("Không tạo được biểu tượng khay: " + tray.error().with_code());
    tray_ = tray->state;

    // The configuration watcher: it wakes the hook thread for each reload, and the tray
    // follows the reloaded configuration.
    ReloadCallback on_config_reloaded = [state = tray_](const LoadedConfig& loaded) {
        state->on_config_reloaded(loaded.config);
    };
    if (auto started = start_thread([overrides, on_config_reloaded, sender = s.config_sender] {
            config_watcher(overrides, on_config_reloaded, sender,
                           make_hook_notifier(HOOK_THREAD_ID));
        });
        !started)
        return started;

    // The settings window, unless started with --background alone.
    if (wants_settings) open_settings_window(app_);

    // The conflict watcher, over the conflict store the settings page reads.
    if (auto started =
            start_thread([this] { conflict_watcher(conflicts_, conflict_seams_, never_stop_); });
        !started)
        return started;

    // A download left from an earlier run never survives a restart; then the daily
    // update check (first after 60 s), with the update record the commands share.
    if (const auto dir = updates_dir_from(process_env)) remove_updates_folder(*dir);
    if (auto started = start_thread([this] {
            update::daily_update_check(updates_, update_host_, [](std::uint32_t seconds) {
                Sleep(seconds * 1000);
                return true;
            });
        });
        !started)
        return started;

    // The application handle, before the AI popup and the AI bar, which return at
    // once while it is empty.
    App* expected = nullptr;
    APP_HANDLE.compare_exchange_strong(expected, &app_);

    // The AI popup's window: windows live on the event-loop thread, so it is built
    // there; the popup hears the window's focus loss and Escape from then on.
    app_.post([this] {
        create_ai_window(app_);
        popup_.attach(app_);
    });

    // --stats, before the threads that read it.
    STATS_ENABLED.store(s.stats);

    // The password-field watcher, the AI bar, then the hook thread, whose end ends
    // the application with 0: the bar and the watcher are up before the first key.
    if (auto started = start_thread(password_watch_thread); !started) return started;
    BarHost bar_host{
        .overrides = [overrides]() -> std::optional<Overrides> {
            if (APP_HANDLE.load() == nullptr) return std::nullopt;
            return overrides;  // what the tray state keeps
        },
        .open_settings_tab = [this](std::string tab) { open_settings_tab(app_, std::move(tab)); },
        .spawn_action =
            [this](std::uint8_t action, std::string busy_text) {
                bar_actions_.spawn_bar_action(action, std::move(busy_text));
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
        .app = [this] { app_.exit(0); },
        .loaded = std::move(s.loaded),
        .on_toggle = [state = tray_](bool on) { state->refresh_tray_mode(on); },
        .open_settings = [this] { open_settings_window(app_); },
        .stats = s.stats,
        .open_ai_menu = [this] { popup_.popup().open_ai_menu(); },
    };
    return start_thread([args = std::move(args)]() mutable { compat_thread(std::move(args)); });
}

}  // namespace mirtel
