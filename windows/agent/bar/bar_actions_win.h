// The AI bar's actions and the popup's write-back in the agent: the Win32 desk
// behind the portable flows (aibar/bar_actions.h). The agent owns one desk and the
// BarActions over it; the bar window's clicks reach them through BarHost.
#pragma once

#include <functional>

#include "aibar/bar_actions.h"
#include "aipopup/adapters.h"
#include "aipopup/popup.h"
#include "config/loaded.h"
#include "online/account.h"

namespace mirtel {

struct BarActionsContext {
    Overrides overrides;  // laid over every configuration load
    HttpTransport* transport = nullptr;
    online::CredentialStore* credentials = nullptr;
    online::AccountServices* account = nullptr;
    // Whether actions may run (the agent: once the application handle is stored);
    // empty: never.
    std::function<bool()> ready;
    // Where a direct answer and the menu open; none: they open nowhere.
    AiPopup* popup = nullptr;
};

class WinBarDesk final : public BarActionDesk {
  public:
    explicit WinBarDesk(BarActionsContext context);

    bool ready() const override;
    BarRecords& records() override;

    void bar_busy(std::string text, CancelToken token) override;
    void bar_show_answer(std::string text) override;
    void bar_replaced(bool can_retry) override;
    void bar_hide() override;
    void bar_notice(std::string text) override;
    void bar_notice_with_tab(std::string text, std::string tab) override;
    bool ask_bar_question(std::string text) override;
    bool bar_interrupted() const override;

    Config effective() override;
    AiServices ai_services() override { return {credentials_, account_}; }
    HttpTransport& transport() override { return *context_.transport; }
    UsageCounts& counts() override;

    WindowId foreground() override;
    WindowId root_owner(WindowId window) override;
    std::string image_name(WindowId window) override;

    std::optional<std::string> copy_selection() override;
    void paste_text(std::string_view text) override;
    void send_keys(std::span<const KeyStroke> keys) override;
    void release_modifiers() override;
    void reset_word() override;
    Clipboard& clipboard() override;
    void sleep_ms(std::uint32_t ms) override;
    ReplaceOutcome replace_selection(WindowId target, std::string_view original,
                                     std::string_view new_text) override;

    void open_popup_direct(WindowId target, TaskKind task, std::string text,
                           std::optional<std::string> answer,
                           std::optional<std::string> warning) override;
    void open_ai_menu() override;
    void report(std::string_view line) override;

  private:
    BarActionsContext context_;
    StoreCredentialReader credentials_;
    AccountCloud account_;
};

}  // namespace mirtel
