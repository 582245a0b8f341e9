// The AI popup and the AI source settings in the agent: Win32 behind the popup's
// seams (the `ai` web window, the desktop's foreground and focus, the work area,
// the selection and the caret), the popup the agent owns, and the registration of
// their commands.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "agent/ai_desktop.h"
#include "aipopup/adapters.h"
#include "aipopup/popup.h"
#include "bridge/dispatcher.h"
#include "bridge/page_server.h"
#include "config/loaded.h"
#include "online/account.h"

namespace mirtel {

class App;

// What the agent hands over from its command services.
struct AiPopupContext {
    Overrides overrides;
    bridge::PageServer* pages = nullptr;  // none without the bridge
    HttpTransport* transport = nullptr;
    online::CredentialStore* credentials = nullptr;
    online::AccountServices* account = nullptr;
};

// What the popup reaches beyond the window: the selection, the AI bar's notices
// and anchor, and the write-back of an accepted answer. Empty notices fall back to
// the log, an empty write-back to nothing.
struct AiPopupWiring {
    SelectionService* selection = nullptr;  // required
    std::function<void(std::string)> bar_notice;
    std::function<void(std::string, std::string)> bar_notice_with_tab;
    std::function<void(std::int32_t, std::int32_t)> set_bar_anchor;
    std::function<void(ReplaceJob)> replace_task;
};

// The `ai` window as the popup sees it. Its handle is learnt on the event-loop
// thread once the window exists; reads of it are thread-safe Win32 calls, changes
// are posted to the event-loop thread, which keeps their order.
class WinWindowShell final : public WindowShell {
  public:
    // Event-loop thread: remembers the window and hands its focus loss to the popup,
    // and Escape in a frame without a view (the page closes it so when it has one).
    void attach(App& app, AiPopup& popup);

    bool ready() const override;
    std::optional<WindowId> ai_handle() const override;
    std::optional<bool> ai_visible() const override;
    std::optional<double> ai_scale() const override;
    void set_ai_rect(const PopupRect& r) override;
    void show_ai() override;
    void hide_ai() override;
    void focus_ai() override;
    void emit(std::string_view label, std::string_view event, std::string_view payload) override;

  private:
    std::atomic<HWND> handle_{nullptr};
};

// The selection as the AI popup reads it: copied through the clipboard (which is
// given back), the caret from the caret sources.
class WinPopupSelection final : public SelectionService {
  public:
    std::optional<std::string> copy_selection() override;
    Clipboard& clipboard() override;
    CaretPos caret_rect(WindowId window) override;
};

// The process's one AI popup with what it stands on; the agent owns it and attaches
// its window once the window exists.
class AgentAiPopup {
  public:
    AgentAiPopup(const AiPopupContext& context, AiPopupWiring wiring);
    AgentAiPopup(const AgentAiPopup&) = delete;
    AgentAiPopup& operator=(const AgentAiPopup&) = delete;

    AiPopup& popup() { return popup_; }
    // Event-loop thread, right after the `ai` window was built (nothing when it
    // could not be).
    void attach(App& app) { shell_.attach(app, popup_); }

  private:
    WinWindowShell shell_;
    WindowsDesktop desktop_;
    StoreCredentialReader credentials_;
    AccountCloud account_;
    AiPopup popup_;
};

// Registers ai_view, ai_allow, ai_set_key, ai_test, ai_open_page and the popup's
// commands. Once, at start.
void register_ai_commands(bridge::Dispatcher& dispatcher, const AiPopupContext& context,
                          AgentAiPopup& popup);

// Starts explorer.exe from the Windows folder with the address as its one argument;
// the system's error text when it cannot be started.
std::optional<std::string> open_with_explorer(std::string_view address);

}  // namespace mirtel
