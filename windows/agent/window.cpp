#include "agent/window.h"

#include <windows.h>

#include "bridge/pending_tab.h"
#include "windows/agent/wide.h"
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "agent/compat/os.h"
#include "agent/web_window.h"
#include "agent/webview.h"
#include "config/loaded.h"
#include "core/unicode.h"
#include "platform/unique_win.h"
#include "shellcore/shell_config.h"

namespace mirtel {

std::atomic<bool> SETTINGS_OPENING{false};
std::atomic<App*> APP_HANDLE{nullptr};

OpenWindows::OpenWindows() = default;
OpenWindows::~OpenWindows() = default;

namespace {

// Edge's path as the machine registered it; the user's own App Paths are not read,
// since an elevated agent would start whatever they name.
std::optional<std::wstring> edge_path() {
    std::vector<wchar_t> buffer(1024);
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE,
                     L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                     nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring path(buffer.data());
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    // Absolute: a drive and a backslash, or a UNC path.
    const bool absolute =
        (path.size() > 3 && path[1] == L':' && path[2] == L'\\') || path.starts_with(L"\\\\");
    if (!absolute) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return path;
}

bool start_program(const std::wstring& exe, std::wstring command) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    const UniqueHandle thread(pi.hThread);
    const UniqueHandle process(pi.hProcess);
    return true;
}

bool open_in_edge(const std::wstring& edge, const std::wstring& url) {
    return start_program(edge, L"\"" + edge + L"\" --app=" + url);
}

// An elevated agent must not start the user's browser (whose choice any program of
// theirs can change) with its own rights: Explorer hands the address to the
// desktop's shell, which opens it with the user's ordinary rights.
bool open_through_explorer(const std::wstring& url) {
    std::vector<wchar_t> folder(MAX_PATH);
    const UINT n = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0 || n >= folder.size()) return false;
    const std::wstring explorer = std::wstring(folder.data(), n) + L"\\explorer.exe";
    return start_program(explorer, L"\"" + explorer + L"\" \"" + url + L"\"");
}

void report_settings_failure(std::string_view detail) {
    report_warning("Không mở được cửa sổ cài đặt: " + std::string(detail));
}

PageOpener& page_opener() {
    static PageOpener opener;
    return opener;
}

struct OpeningGuard {
    ~OpeningGuard() { SETTINGS_OPENING.store(false); }
};

}  // namespace

void set_page_opener(PageOpener opener) { page_opener() = std::move(opener); }

bool open_page_outside(const std::string& url) {
    if (page_opener()) return page_opener()(url);
    const std::wstring address = wide(url);
    if (is_elevated()) return open_through_explorer(address);
    if (const auto edge = edge_path(); edge && open_in_edge(*edge, address)) return true;
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

void open_settings_window(App& app) {
    app.post([&app] {
        // Without the bridge there is no page to show.
        bridge::PageServer* pages = app.pages();
        if (pages == nullptr) return;
        OpenWindows& w = app.windows();
        if (w.settings && w.settings->is_open()) {
            w.settings->bring_to_front();
            return;
        }
        if (!w.browser_token.empty() && pages->has_stream(SETTINGS_WINDOW.label)) return;
        if (SETTINGS_OPENING.exchange(true)) return;
        create_settings_window(app);
    });
}

void create_settings_window(App& app) {
    OpeningGuard guard;
    OpenWindows& w = app.windows();
    if (app.pages() == nullptr) return;
    bridge::PageServer& pages = *app.pages();
    // An earlier outside page that let its stream go is not coming back.
    if (!w.browser_token.empty()) {
        pages.revoke_token(w.browser_token);
        w.browser_token.clear();
    }
    std::string token = pages.issue_token(SETTINGS_WINDOW.label);
    const std::string url = page_url(pages.port(), SETTINGS_WINDOW.page, token);

    if (WebViewLibrary::get() != nullptr) {
        auto made = WebWindow::create(SETTINGS_WINDOW);
        if (!made) {
            pages.revoke_token(token);
            report_settings_failure(made.error().text());
            return;
        }
        if ((*made)->has_view()) {
            std::unique_ptr<WebWindow> window = std::move(*made);
            window->set_on_closed([&app, token] {
                app.pages()->revoke_token(token);
                app.post([&app] {
                    OpenWindows& open = app.windows();
                    if (open.settings && !open.settings->is_open()) {
                        open.settings.reset();
                        open.settings_token.clear();
                    }
                });
            });
            window->navigate(url);
            window->bring_to_front();
            w.settings = std::move(window);
            w.settings_token = std::move(token);
            return;
        }
        // No WebView2 runtime: the empty frame goes, the page opens outside.
    }
    if (!open_page_outside(url)) {
        pages.revoke_token(token);
        report_settings_failure("không mở được trình duyệt");
        return;
    }
    w.browser_token = std::move(token);
}

void create_ai_window(App& app) {
    OpenWindows& w = app.windows();
    if (w.ai) return;
    auto made = WebWindow::create(AI_WINDOW);
    if (!made) {
        report_warning("Không tạo được cửa sổ AI: " + made.error().text());
        return;
    }
    std::unique_ptr<WebWindow> window = std::move(*made);
    if (!window->has_view()) {
        window->set_text(wide(AI_NEEDS_WEBVIEW));
    } else if (bridge::PageServer* pages = app.pages()) {
        w.ai_token = pages->issue_token(AI_WINDOW.label);
        window->navigate(page_url(pages->port(), AI_WINDOW.page, w.ai_token));
    }
    // The agent attaches the AI popup (focus loss, Escape) right after this.
    w.ai = std::move(window);
}

void open_settings_tab(App& app, std::string tab) {
    // Where take_tab looks: the page collects it on "open-tab" or once loaded.
    bridge::store_pending_tab(std::move(tab));
    open_settings_window(app);
    emit_to_settings(app, "open-tab");
}

std::optional<HWND> settings_window_handle(App& app) {
    auto answer = std::make_shared<std::promise<HWND>>();
    std::future<HWND> handle = answer->get_future();
    app.post([&app, answer] {
        const OpenWindows& w = app.windows();
        answer->set_value(w.settings && w.settings->is_open() ? w.settings->handle() : nullptr);
    });
    // A closure the loop dropped breaks the promise: no window.
    if (handle.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    try {
        if (const HWND frame = handle.get()) return frame;
    } catch (const std::future_error&) {
    }
    return std::nullopt;
}

void start_ai_drag(App& app) {
    app.post([&app] {
        if (WebWindow* w = app.windows().ai.get()) w->start_drag();
    });
}

void emit_to_settings(App& app, std::string_view event) {
    if (!valid_event_name(event)) return;
    app.post([&app, name = std::string(event)] {
        if (bridge::PageServer* pages = app.pages()) pages->emit(SETTINGS_WINDOW.label, name, "");
    });
}

}  // namespace mirtel
