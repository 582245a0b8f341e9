#include "agent/bar_actions_win.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "agent/ai_popup.h"
#include "agent/compat/hook.h"
#include "agent/compat/os.h"
#include "agent/selection.h"
#include "agent/setup.h"
#include "agent/word/replace.h"
#include "ai/bar.h"
#include "ai/bar_actions.h"
#include "ai/counts.h"
#include "aipopup/adapters.h"
#include "hookcore/messages.h"
#include "hookcore/selection_plan.h"
#include "hookcore/state.h"

namespace mirtel {
namespace {

HWND hwnd(WindowId id) { return reinterpret_cast<HWND>(id); }
WindowId id_of(HWND window) { return reinterpret_cast<WindowId>(window); }

class WinBarDesk final : public BarActionDesk {
  public:
    explicit WinBarDesk(BarActionsContext context)
        : context_(std::move(context)),
          credentials_(*context_.credentials),
          account_(*context_.account) {}

    bool ready() const override {
        return context_.ready ? context_.ready() : APP_HANDLE.load() != nullptr;
    }
    BarRecords& records() override { return bar_records(); }

    void bar_busy(std::string text, CancelToken token) override {
        mirtel::bar_busy(std::move(text), std::move(token));
    }
    void bar_show_answer(std::string text) override { mirtel::bar_show_answer(std::move(text)); }
    void bar_replaced(bool can_retry) override { mirtel::bar_replaced(can_retry); }
    void bar_hide() override { mirtel::bar_hide(); }
    void bar_notice(std::string text) override { mirtel::bar_notice(std::move(text)); }
    void bar_notice_with_tab(std::string text, std::string tab) override {
        mirtel::bar_notice_with_tab(std::move(text), std::move(tab));
    }
    bool ask_bar_question(std::string text) override {
        return mirtel::ask_bar_question(std::move(text));
    }
    bool bar_interrupted() const override { return mirtel::bar_interrupted(); }

    Config effective() override { return LoadedConfig::load(context_.overrides).config; }
    AiServices ai_services() override { return {credentials_, account_}; }
    HttpTransport& transport() override { return *context_.transport; }
    UsageCounts& counts() override { return usage_counts(); }

    WindowId foreground() override { return id_of(GetForegroundWindow()); }
    WindowId root_owner(WindowId window) override {
        if (window == 0) return 0;
        return id_of(GetAncestor(hwnd(window), GA_ROOTOWNER));
    }
    std::string image_name(WindowId window) override {
        return window == 0 ? std::string() : process_image_name(hwnd(window));
    }

    std::optional<std::string> copy_selection() override { return mirtel::copy_selection(); }
    void paste_text(std::string_view text) override { mirtel::paste_text(text); }
    void set_clipboard_text(std::string_view text) override { mirtel::set_clipboard_text(text); }
    void send_keys(std::span<const KeyStroke> keys) override { mirtel::send_keys(keys); }
    void release_modifiers() override { mirtel::release_modifiers(); }
    void reset_word() override {
        if (const std::uint32_t thread = HOOK_THREAD_ID.load())
            PostThreadMessageW(thread, WM_HOOK_RESET, 0, 0);
    }
    std::mutex& clipboard_lock() override { return CLIPBOARD_LOCK; }
    void sleep_ms(std::uint32_t ms) override { Sleep(ms); }
    ReplaceOutcome replace_selection(WindowId target, std::string_view original,
                                     std::string_view new_text) override {
        return mirtel::replace_selection(hwnd(target), original, new_text);
    }

    void open_popup_direct(WindowId target, TaskKind task, std::string text,
                           std::optional<std::string> answer,
                           std::optional<std::string> warning) override {
        if (AiPopup* popup = ai_popup())
            popup->open_popup_direct(target, task, std::move(text), std::move(answer),
                                     std::move(warning));
    }
    void open_ai_menu() override {
        if (AiPopup* popup = ai_popup()) popup->open_ai_menu();
    }
    void report(std::string_view line) override { report_warning(line); }

  private:
    BarActionsContext context_;
    StoreCredentialReader credentials_;
    AccountCloud account_;
};

// Built once at start and never destroyed, like the command services: the agent
// ends by ExitProcess, and the action threads still running end with the process.
// Finished threads are joined by the owner as new ones start.
struct Installed {
    explicit Installed(BarActionsContext context) : desk(std::move(context)), actions(desk) {}
    WinBarDesk desk;
    BarActions actions;
};
std::atomic<Installed*> INSTALLED{nullptr};
std::once_flag INSTALL_ONCE;

}  // namespace

void install_agent_bar_actions(BarActionsContext context) {
    std::call_once(INSTALL_ONCE, [&context] {
        auto* installed = new Installed(std::move(context));
        INSTALLED.store(installed);
        install_bar_actions(&installed->actions);
        SPAWN_BAR_ACTION.store(+[](std::uint8_t action, std::string busy_text) {
            spawn_bar_action(action, std::move(busy_text));
        });
    });
}

void start_replace_task(ReplaceJob job) {
    if (Installed* installed = INSTALLED.load())
        installed->actions.spawn_replace_task(std::move(job));
}

}  // namespace mirtel
