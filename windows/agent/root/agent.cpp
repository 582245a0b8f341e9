#include "agent/root/agent.h"

#include <windows.h>

#include <cstdio>
#include <thread>

#include "agent/conflicts.h"
#include "agent/tray.h"
#include "agent/window.h"
#include "agent/winver.h"
#include "aibar/bar.h"
#include "bridge/pending_tab.h"
#include "config/diag.h"
#include "core/unicode.h"
#include "hookcore/state.h"
#include "shellcore/startup.h"
#include "windows/agent/wide.h"

namespace mirtel {
namespace {

// The bridge's own bodies, then the bridge over the dispatcher. Without its port the
// agent still types: the failure is told once, here, and no page opens for the rest
// of the run.
std::unique_ptr<bridge::Bridge> start_bridge(bridge::Dispatcher& dispatcher) {
    bridge::register_bridge_bodies(dispatcher);
    auto started = bridge::Bridge::start({
        .invoke = [&dispatcher](
                      bridge::InvokeRequest&& r) { return dispatcher.handle_invoke(std::move(r)); },
        .start_ai_drag =
            [] {
                if (App* app = APP_HANDLE.load()) start_ai_drag(*app);
            },
    });
    if (!started) {
        report_warning(started.error());
        return nullptr;
    }
    return std::move(started).value();
}

std::optional<std::string> computer_name() {
    const DWORD n = GetEnvironmentVariableW(L"COMPUTERNAME", nullptr, 0);
    if (n == 0) return std::nullopt;
    std::u16string units(n, u'\0');
    units.resize(
        GetEnvironmentVariableW(L"COMPUTERNAME", reinterpret_cast<wchar_t*>(units.data()), n));
    return utf16_to_utf8(units);
}

}  // namespace

// Start-up after main has made this process the agent (relay, hand-over, single
// instance, the configuration, the log and the status line are behind it). In order:
//  1. the dispatcher and the bridge's own bodies: pages reach every command through
//     it, and its workers run the task bodies;
//  2. the loopback bridge: it needs the dispatcher to hand calls to; an empty bridge
//     is told once and leaves the agent typing without pages;
//  3. the application handle's object, over the shell and the bridge;
//  4. the services the commands share (transport, credentials, account, updates),
//     the conflict store with its seams, the settings page's services, the AI popup
//     over the selection, and the AI bar's actions over their desk: they are
//     members, built in this order before the body runs;
//  5. every command body: no page holds a token before its window opens, so nothing
//     calls in before this;
//  6. the setup step: the tray, the long-lived threads, the windows (setup.cpp).
Agent::Agent(Shell& shell, ShellSetup setup)
    : overrides_(setup.overrides),
      dispatcher_({.post_ui = shell.poster()}),
      bridge_(start_bridge(dispatcher_)),
      app_(shell, bridge_.get()),
      account_{
          .server_setting = [this] { return effective().account.server; },
          .credentials = &credentials_,
          .transport = &transport_,
          .computer_name = computer_name,
          .windows_version = [] { return windows_version(); },
          .version = MIRTEL_VERSION,
      },
      update_host_(update_seams()),
      conflict_seams_(
          system_conflict_seams([this](std::string_view event) { emit_to_settings(app_, event); },
                                [this] { open_settings_window(app_); })),
      settings_(overrides_, tray_, conflicts_, conflict_seams_),
      popup_({.overrides = overrides_,
              .pages = bridge_.get(),
              .transport = &transport_,
              .credentials = &credentials_,
              .account = &account_},
             {.selection = &selection_,
              .bar_notice = [](std::string t) { bar_notice(std::move(t)); },
              .bar_notice_with_tab =
                  [](std::string t, std::string tab) {
                      bar_notice_with_tab(std::move(t), std::move(tab));
                  },
              .set_bar_anchor = [](std::int32_t x, std::int32_t y) { set_bar_anchor(x, y); },
              .replace_task =
                  [this](ReplaceJob job) { bar_actions_.spawn_replace_task(std::move(job)); }}),
      bar_desk_({.overrides = overrides_,
                 .transport = &transport_,
                 .credentials = &credentials_,
                 .account = &account_,
                 .ready = [] { return APP_HANDLE.load() != nullptr; },
                 .popup = &popup_.popup()}),
      bar_actions_(bar_desk_) {
    register_agent_commands(dispatcher_, {.overrides = overrides_,
                                          .pages = bridge_.get(),
                                          .transport = &transport_,
                                          .credentials = &credentials_,
                                          .account = &account_,
                                          .updates = &updates_,
                                          .update_host = &update_host_,
                                          .conflicts = &conflicts_,
                                          .conflict_seams = &conflict_seams_,
                                          .settings = &settings_.context,
                                          .popup = &popup_});
    if (auto done = this->setup(std::move(setup)); !done) {
        report_warning(done.error());
        std::fflush(stderr);
        ExitProcess(EXIT_SHELL_FAILED);
    }
}

Config Agent::effective() const { return LoadedConfig::load(overrides_).config; }

update::UpdateSeams Agent::update_seams() {
    update::UpdateSeams seams;
    seams.update_url = [this] { return effective().update.url; };
    seams.automatic_check = [this] { return effective().update.check; };
    seams.show = [this](const update::UpdateStatus& status) {
        if (tray_) tray_->view().set_text("update", update::update_item_text(status));
        if (bridge_) bridge_->emit("settings", "update-changed", "");
    };
    seams.exit_for_installer = [this] {
        if (tray_) tray_->view().hide();
        if (const std::uint32_t id = HOOK_THREAD_ID.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
    };
    return seams;
}

void Agent::start_manual_update_check() {
    std::thread([this] {
        try {
            update::manual_update_check(
                updates_, update_host_,
                [](const std::string& text) {
                    MessageBoxW(nullptr, wide(text).c_str(), L"Mirtel",
                                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
                },
                [](const std::string& error) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    diag::log(error);
                });
        } catch (...) {
            std::fprintf(stderr, "Lỗi trong update; tiếp tục.\n");
            diag::log("Lỗi trong update; tiếp tục.");
        }
    }).detach();
}

}  // namespace mirtel
