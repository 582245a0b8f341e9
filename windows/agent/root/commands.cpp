#include "agent/commands.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/ai_popup.h"
#include "agent/bar_actions_win.h"
#include "agent/compat/caret.h"
#include "agent/conflicts.h"
#include "agent/online/credentials.h"
#include "agent/online/http.h"
#include "agent/selection.h"
#include "agent/update/updater.h"
#include "agent/window.h"
#include "agent/winver.h"
#include "ai/bar.h"
#include "ai/commands.h"
#include "config/diag.h"
#include "core/unicode.h"
#include "hookcore/state.h"
#include "online/account.h"
#include "platform/process.h"
#include "windows/agent/wide.h"

namespace mirtel {
namespace {

using bridge::Args;
using bridge::Json;
using bridge::Reply;

// The same services for every call: the configuration is read afresh in each.
struct Services {
    AgentCommandContext context;
    online::WinHttpTransport transport;
    online::WindowsCredentials credentials;
    online::AccountServices account;
    update::Updates updates;
    std::unique_ptr<update::WindowsUpdateHost> update_host;

    explicit Services(AgentCommandContext c) : context(std::move(c)) {
        account.server_setting = [this] { return effective().account.server; };
        account.credentials = &credentials;
        account.transport = &transport;
        account.computer_name = []() -> std::optional<std::string> {
            const DWORD n = GetEnvironmentVariableW(L"COMPUTERNAME", nullptr, 0);
            if (n == 0) return std::nullopt;
            std::u16string units(n, u'\0');
            units.resize(GetEnvironmentVariableW(L"COMPUTERNAME",
                                                 reinterpret_cast<wchar_t*>(units.data()), n));
            return utf16_to_utf8(units);
        };
        account.windows_version = [] { return windows_version(); };
        account.version = MIRTEL_VERSION;

        update::UpdateSeams seams;
        seams.update_url = [this] { return effective().update.url; };
        seams.automatic_check = [this] { return effective().update.check; };
        seams.show = [this](const update::UpdateStatus& status) {
            if (const auto tray = agent_tray())
                tray->view().set_text("update", update::update_item_text(status));
            if (context.pages) context.pages->emit("settings", "update-changed", "");
        };
        seams.exit_for_installer = [] {
            if (const auto tray = agent_tray()) tray->view().hide();
            if (const std::uint32_t id = HOOK_THREAD_ID.load())
                PostThreadMessageW(id, WM_QUIT, 0, 0);
        };
        update_host = std::make_unique<update::WindowsUpdateHost>(std::move(seams));
    }

    Config effective() const { return LoadedConfig::load(context.overrides).config; }
};

// A body over the AI core's functions, which read the whole argument object.
bridge::Body ai_body(CommandReply (*body)(const nlohmann::json&)) {
    return [body](const Args& args) -> Reply {
        auto object = args.object();
        if (!object) return fail(std::move(object).error());
        auto reply = body(nlohmann::json(object.value()));
        if (!reply) return fail(std::move(reply).error());
        return std::move(reply).value();
    };
}

Reply to_reply(online::Reply reply) {
    if (!reply) return fail(std::move(reply).error());
    return std::move(reply).value();
}

Json status_json(const update::UpdateStatus& status) {
    return Json::parse(update::update_status_json(status));
}

// The selection as the AI popup reads it: copied through the clipboard (which is
// given back), the caret from the caret sources.
class AgentSelection final : public SelectionService {
  public:
    std::optional<std::string> copy_selection() override { return mirtel::copy_selection(); }
    bool set_clipboard_text(std::string_view text) override {
        return mirtel::set_clipboard_text(text);
    }
    CaretPos caret_rect(WindowId window) override {
        return foreground_caret_rect(reinterpret_cast<HWND>(window));
    }
};

Services* SERVICES = nullptr;  // set once at registration, lives as long as the process
std::mutex TRAY_MUTEX;
std::shared_ptr<TrayState> TRAY;  // guarded by TRAY_MUTEX

}  // namespace

Conflicts& agent_conflicts() {
    static Conflicts conflicts;
    return conflicts;
}

void set_agent_tray(std::shared_ptr<TrayState> tray) {
    const std::lock_guard lock(TRAY_MUTEX);
    TRAY = std::move(tray);
}

std::shared_ptr<TrayState> agent_tray() {
    const std::lock_guard lock(TRAY_MUTEX);
    return TRAY;
}

void start_manual_update_check() {
    if (!SERVICES) return;
    Services& s = *SERVICES;
    std::thread([&s] {
        try {
            update::manual_update_check(
                s.updates, *s.update_host,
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

void register_agent_commands(bridge::Dispatcher& dispatcher, AgentCommandContext context) {
    // Lives as long as the process, like the dispatcher and the daily check.
    static Services* const services = new Services(std::move(context));
    SERVICES = services;
    Services& s = *services;

    dispatcher.set_body("get_conflicts",
                        [](const Args&) -> Reply { return get_conflicts(agent_conflicts()); });
    dispatcher.set_body("fix_conflict", [&s](const Args& args) -> Reply {
        auto id = args.text("id");
        if (!id) return fail(std::move(id).error());
        App* app = s.context.app;
        ConflictSeams seams = system_conflict_seams(
            [app](std::string_view event) {
                if (app) emit_to_settings(*app, event);
            },
            [app] {
                if (app) open_settings_window(*app);
            });
        return fix_conflict(agent_conflicts(), seams, *id);
    });
    register_settings_commands(dispatcher, s.context.overrides, [&s](std::string_view id) {
        App* app = s.context.app;
        return fix_conflict(agent_conflicts(),
                            system_conflict_seams(
                                [app](std::string_view event) {
                                    if (app) emit_to_settings(*app, event);
                                },
                                [app] {
                                    if (app) open_settings_window(*app);
                                }),
                            id);
    });

    static AgentSelection selection;
    install_agent_bar_actions({.overrides = s.context.overrides,
                               .transport = &s.transport,
                               .credentials = &s.credentials,
                               .account = &s.account,
                               .ready = {}});
    register_ai_commands(
        dispatcher,
        {.overrides = s.context.overrides,
         .pages = s.context.pages,
         .transport = &s.transport,
         .credentials = &s.credentials,
         .account = &s.account},
        {.selection = &selection,
         .bar_notice = [](std::string t) { bar_notice(std::move(t)); },
         .bar_notice_with_tab =
             [](std::string t, std::string tab) {
                 bar_notice_with_tab(std::move(t), std::move(tab));
             },
         .set_bar_anchor = [](std::int32_t x, std::int32_t y) { set_bar_anchor(x, y); },
         .replace_task = [](ReplaceJob job) { start_replace_task(std::move(job)); }});
    // The AI hotkey opens the popup's menu while no AI bar runs.
    OPEN_AI_MENU.store(+[] {
        if (AiPopup* popup = ai_popup()) popup->open_ai_menu();
    });
    dispatcher.set_body("ai_pieces", ai_body(ai_pieces));
    dispatcher.set_body("ai_feedback", ai_body(ai_feedback));
    dispatcher.set_body("ai_feedback_apply", ai_body(ai_feedback_apply));
    dispatcher.set_body("ai_warning", ai_body(ai_warning));
    dispatcher.set_body("ai_compare_box", ai_body(ai_compare_box));

    dispatcher.set_body("account_view",
                        [&s](const Args&) { return to_reply(online::account_view(s.account)); });
    dispatcher.set_body("account_start", [&s](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        return to_reply(online::account_start(s.account, *email));
    });
    dispatcher.set_body("account_verify", [&s](const Args& args) -> Reply {
        auto email = args.text("email");
        if (!email) return fail(std::move(email).error());
        auto code = args.text("code");
        if (!code) return fail(std::move(code).error());
        return to_reply(online::account_verify(s.account, *email, *code));
    });
    dispatcher.set_body("account_logout",
                        [&s](const Args&) { return to_reply(online::account_logout(s.account)); });
    dispatcher.set_body("feedback_info",
                        [&s](const Args&) { return to_reply(online::feedback_info(s.account)); });
    dispatcher.set_body("send_feedback", [&s](const Args& args) -> Reply {
        auto text = args.text("text");
        if (!text) return fail(std::move(text).error());
        auto contact = args.text("contact");
        if (!contact) return fail(std::move(contact).error());
        return to_reply(online::send_feedback(s.account, *text, *contact));
    });

    dispatcher.set_body("get_update", [&s](const Args&) -> Reply {
        return status_json(update::current_status(s.updates, *s.update_host));
    });
    dispatcher.set_body("check_update", [&s](const Args&) -> Reply {
        try {
            return status_json(update::check_for_update(s.updates, *s.update_host));
        } catch (...) {
            return status_json(update::UpdateStatus::idle());
        }
    });
    dispatcher.set_body("install_update", [&s](const Args&) -> Reply {
        auto done = update::download_and_install(s.updates, *s.update_host);
        if (!done) return fail(std::move(done).error());
        return Json(nullptr);
    });

    std::thread([&s] {
        update::daily_update_check(s.updates, *s.update_host, [](std::uint32_t seconds) {
            Sleep(seconds * 1000);
            return true;
        });
    }).detach();
}

}  // namespace mirtel
