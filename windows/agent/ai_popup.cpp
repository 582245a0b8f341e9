#include "agent/ai_popup.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "agent/ai_desktop.h"
#include "agent/app.h"
#include "agent/compat/unique.h"
#include "agent/setup.h"
#include "agent/web_window.h"
#include "agent/win_error.h"
#include "agent/window.h"
#include "ai/stream.h"
#include "aipopup/adapters.h"
#include "aipopup/register.h"
#include "aipopup/settings.h"
#include "config/location.h"
#include "core/unicode.h"
#include "windows/agent/wide.h"

namespace mirtel {
namespace {

WindowId id_of(HWND w) { return reinterpret_cast<WindowId>(w); }

// The `ai` window as the popup sees it. Its handle is learnt on the event-loop
// thread once the window exists; reads of it are thread-safe Win32 calls, changes
// are posted to the event-loop thread, which keeps their order.
class WinWindowShell final : public WindowShell {
  public:
    WinWindowShell() = default;

    // Event-loop thread: remembers the window and hands its focus loss to the popup,
    // and Escape in a frame without a view (the page closes it so when it has one).
    void attach(App& app, AiPopup& popup) {
        WebWindow* w = app.windows().ai.get();
        if (!w) return;
        w->set_on_focus_lost([&popup] { popup.on_popup_window_event(); });
        w->set_on_escape([&popup] { popup.ai_close(); });
        handle_.store(w->handle());
    }

    bool ready() const override { return APP_HANDLE.load() && handle_.load(); }
    std::optional<WindowId> ai_handle() const override {
        if (HWND w = handle_.load()) return id_of(w);
        return std::nullopt;
    }
    std::optional<bool> ai_visible() const override {
        HWND w = handle_.load();
        if (!w || !IsWindow(w)) return std::nullopt;
        return IsWindowVisible(w) != FALSE;
    }
    std::optional<double> ai_scale() const override {
        HWND w = handle_.load();
        if (!w) return std::nullopt;
        const UINT dpi = GetDpiForWindow(w);
        if (dpi == 0) return std::nullopt;
        return dpi / 96.0;
    }
    void set_ai_rect(const PopupRect& r) override {
        on_window([r](WebWindow& w) {
            SetWindowPos(w.handle(), nullptr, r.x, r.y, static_cast<int>(r.width),
                         static_cast<int>(r.height), SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
    void show_ai() override {
        on_window([](WebWindow& w) { w.show(); });
    }
    void hide_ai() override {
        on_window([](WebWindow& w) { w.hide(); });
    }
    void focus_ai() override {
        on_window([](WebWindow& w) {
            SetForegroundWindow(w.handle());
            w.focus();
        });
    }
    void emit(std::string_view label, std::string_view event, std::string_view payload) override {
        if (App* app = APP_HANDLE.load()) app->pages().emit(label, event, payload);
    }

  private:
    template <class F>
    void on_window(F f) {
        App* app = APP_HANDLE.load();
        if (!app) return;
        app->post([app, f = std::move(f)] {
            if (WebWindow* w = app->windows().ai.get()) f(*w);
        });
    }

    std::atomic<HWND> handle_{nullptr};
};

// Until the selection primitives are wired: nothing is copied (the menu opens as
// compose), the caret is the mouse pointer, the clipboard is written directly.
class StandInSelection final : public SelectionService {
  public:
    std::optional<std::string> copy_selection() override { return std::nullopt; }
    bool set_clipboard_text(std::string_view text) override {
        const std::u16string units = utf8_to_utf16(text);
        const std::size_t bytes = (units.size() + 1) * sizeof(char16_t);
        if (!OpenClipboard(nullptr)) return false;
        bool ok = false;
        if (EmptyClipboard()) {
            if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                if (void* p = GlobalLock(memory)) {
                    std::memcpy(p, units.c_str(), bytes);
                    GlobalUnlock(memory);
                    ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
                }
                if (!ok) GlobalFree(memory);
            }
        }
        CloseClipboard();
        return ok;
    }
    CaretPos caret_rect(WindowId) override {
        POINT p{};
        GetCursorPos(&p);
        return {p.x, p.y, p.y + 16};
    }
};

struct PopupParts {
    WinWindowShell shell;
    WindowsDesktop desktop;
    StandInSelection stand_in;
    std::unique_ptr<StoreCredentialReader> credentials;
    std::unique_ptr<AccountCloud> account;
    std::unique_ptr<AiPopup> popup;
};

std::atomic<AiPopup*> POPUP{nullptr};

// The window is built on the event-loop thread after start; attach once it exists.
void attach_when_ready(PopupParts& parts) {
    std::thread([&parts] {
        for (int i = 0; i < 600 && !parts.shell.ready(); ++i) {
            if (App* app = APP_HANDLE.load())
                app->post([app, &parts] { parts.shell.attach(*app, *parts.popup); });
            Sleep(100);
        }
    }).detach();
}

}  // namespace

AiPopup* ai_popup() { return POPUP.load(); }

std::optional<std::string> open_with_explorer(std::string_view address) {
    std::vector<wchar_t> folder(MAX_PATH);
    const UINT n = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0 || n >= folder.size()) return WinError::last().text();
    const std::wstring explorer = std::wstring(folder.data(), n) + L"\\explorer.exe";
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

void register_ai_commands(bridge::Dispatcher& dispatcher, AiPopupContext context,
                          AiPopupWiring wiring) {
    // Lives as long as the process, like the dispatcher.
    static PopupParts* const parts = new PopupParts();
    parts->credentials = std::make_unique<StoreCredentialReader>(*context.credentials);
    parts->account = std::make_unique<AccountCloud>(*context.account);
    const Overrides overrides = context.overrides;
    auto effective = [overrides] { return LoadedConfig::load(overrides).config; };

    AiSettingsServices settings;
    settings.effective = effective;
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

    PopupServices services;
    services.effective = effective;
    services.credentials = parts->credentials.get();
    services.account = parts->account.get();
    services.transport = context.transport;
    services.counts = &usage_counts();
    services.bar_notice =
        wiring.bar_notice ? wiring.bar_notice : [](std::string text) { ai_log(text); };
    services.bar_notice_with_tab = wiring.bar_notice_with_tab
                                       ? wiring.bar_notice_with_tab
                                       : [](std::string text, std::string) { ai_log(text); };
    services.set_bar_anchor = wiring.set_bar_anchor;
    services.replace_task = wiring.replace_task;
    services.open_settings_tab = [](std::string tab) {
        if (App* app = APP_HANDLE.load()) open_settings_tab(*app, std::move(tab));
    };
    services.report = [](std::string_view line) { report_warning(line); };
    SelectionService& selection = wiring.selection ? *wiring.selection : parts->stand_in;
    parts->popup =
        std::make_unique<AiPopup>(parts->shell, parts->desktop, selection, std::move(services));
    register_ai_popup_commands(dispatcher, *parts->popup);
    POPUP.store(parts->popup.get());
    attach_when_ready(*parts);
}

}  // namespace mirtel
