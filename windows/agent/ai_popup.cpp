#include "agent/ai_popup.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "agent/app.h"
#include "agent/compat/caret.h"
#include "agent/selection.h"
#include "agent/web_window.h"
#include "agent/win_error.h"
#include "agent/window.h"
#include "ai/counts.h"
#include "ai/stream.h"
#include "aipopup/register.h"
#include "aipopup/settings.h"
#include "config/location.h"
#include "windows/agent/wide.h"

namespace mirtel {
namespace {

WindowId id_of(HWND w) { return reinterpret_cast<WindowId>(w); }

// A change of the `ai` window, run on the event-loop thread; nothing before the
// application handle is stored or while the window does not exist.
template <class F>
void on_window(F f) {
    App* app = APP_HANDLE.load();
    if (!app) return;
    app->post([app, f = std::move(f)] {
        if (WebWindow* w = app->windows().ai.get()) f(*w);
    });
}

PopupServices popup_services(const AiPopupContext& context, AiPopupWiring& wiring,
                             const CredentialReader& credentials, const CloudAccount& account) {
    const Overrides overrides = context.overrides;
    PopupServices services;
    services.effective = [overrides] { return LoadedConfig::load(overrides).config; };
    services.credentials = &credentials;
    services.account = &account;
    services.transport = context.transport;
    services.counts = &usage_counts();
    services.bar_notice =
        wiring.bar_notice ? std::move(wiring.bar_notice) : [](std::string text) { ai_log(text); };
    services.bar_notice_with_tab = wiring.bar_notice_with_tab
                                       ? std::move(wiring.bar_notice_with_tab)
                                       : [](std::string text, std::string) { ai_log(text); };
    services.set_bar_anchor = std::move(wiring.set_bar_anchor);
    services.replace_task = std::move(wiring.replace_task);
    services.open_settings_tab = [](std::string tab) {
        if (App* app = APP_HANDLE.load()) open_settings_tab(*app, std::move(tab));
    };
    services.report = [](std::string_view line) { report_warning(line); };
    return services;
}

}  // namespace

void WinWindowShell::attach(App& app, AiPopup& popup) {
    WebWindow* w = app.windows().ai.get();
    if (!w) return;
    w->set_on_focus_lost([&popup] { popup.on_popup_window_event(); });
    w->set_on_escape([&popup] { popup.ai_close(); });
    handle_.store(w->handle());
}

bool WinWindowShell::ready() const { return APP_HANDLE.load() && handle_.load(); }

std::optional<WindowId> WinWindowShell::ai_handle() const {
    if (HWND w = handle_.load()) return id_of(w);
    return std::nullopt;
}

std::optional<bool> WinWindowShell::ai_visible() const {
    HWND w = handle_.load();
    if (!w || !IsWindow(w)) return std::nullopt;
    return IsWindowVisible(w) != FALSE;
}

std::optional<double> WinWindowShell::ai_scale() const {
    HWND w = handle_.load();
    if (!w) return std::nullopt;
    const UINT dpi = GetDpiForWindow(w);
    if (dpi == 0) return std::nullopt;
    return dpi / 96.0;
}

void WinWindowShell::set_ai_rect(const PopupRect& r) {
    on_window([r](WebWindow& w) {
        SetWindowPos(w.handle(), nullptr, r.x, r.y, static_cast<int>(r.width),
                     static_cast<int>(r.height), SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

void WinWindowShell::show_ai() {
    on_window([](WebWindow& w) { w.show(); });
}

void WinWindowShell::hide_ai() {
    on_window([](WebWindow& w) { w.hide(); });
}

void WinWindowShell::focus_ai() {
    on_window([](WebWindow& w) {
        SetForegroundWindow(w.handle());
        w.focus();
    });
}

void WinWindowShell::emit(std::string_view label, std::string_view event,
                          std::string_view payload) {
    if (App* app = APP_HANDLE.load()) {
        if (bridge::PageServer* pages = app->pages()) pages->emit(label, event, payload);
    }
}

std::optional<std::string> WinPopupSelection::copy_selection() { return mirtel::copy_selection(); }

Clipboard& WinPopupSelection::clipboard() { return win_clipboard(); }

CaretPos WinPopupSelection::caret_rect(WindowId window) {
    return foreground_caret_rect(reinterpret_cast<HWND>(window));
}

AgentAiPopup::AgentAiPopup(const AiPopupContext& context, AiPopupWiring wiring)
    : credentials_(*context.credentials),
      account_(*context.account),
      popup_(shell_, desktop_, *wiring.selection,
             popup_services(context, wiring, credentials_, account_)) {}

std::optional<std::string> open_with_explorer(std::string_view address) {
    std::vector<wchar_t> folder(MAX_PATH);
    const UINT n = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0 || n >= folder.size()) return WinError::last().text();
    const std::wstring explorer = std::wstring(folder.data(), n) + L"\\explorer.exe";
    // The program path is repeated as the first token, quoted because it may contain spaces; the
    // address is quoted to stay one argument. CreateProcessW may write into this buffer, so it
    // must be mutable.
    std::wstring command = L"\"" + explorer + L"\" \"" + wide(address) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(explorer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return WinError::last().text();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return std::nullopt;
}

void register_ai_commands(bridge::Dispatcher& dispatcher, const AiPopupContext& context,
                          AgentAiPopup& popup) {
    const Overrides overrides = context.overrides;
    AiSettingsServices settings;
    settings.effective = [overrides] { return LoadedConfig::load(overrides).config; };
    // The file's own place, read without the loader (which would move a broken file
    // aside): ai_allow then refuses a file that exists and does not load.
    settings.config_path = [] { return config_path(); };
    settings.credentials = context.credentials;
    settings.transport = context.transport;
    settings.apply_settings = [pages = context.pages] {
        if (pages) pages->emit("settings", "settings-changed", "");
    };
    settings.open_page = open_with_explorer;
    register_ai_settings_commands(dispatcher, std::move(settings));
    register_ai_popup_commands(dispatcher, popup.popup());
}

}  // namespace mirtel
