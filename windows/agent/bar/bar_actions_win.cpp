#include "agent/bar/bar_actions_win.h"

#include <windows.h>

#include "agent/compat/hook.h"
#include "agent/compat/os.h"
#include "agent/selection.h"
#include "agent/word/replace.h"
#include "ai/counts.h"
#include "aibar/bar.h"
#include "hookcore/messages.h"
#include "hookcore/selection_plan.h"
#include "hookcore/state.h"

namespace mirtel {
namespace {

HWND hwnd(WindowId id) { return reinterpret_cast<HWND>(id); }
WindowId id_of(HWND window) { return reinterpret_cast<WindowId>(window); }

}  // namespace

WinBarDesk::WinBarDesk(BarActionsContext context)
    : context_(std::move(context)),
      credentials_(*context_.credentials),
      account_(*context_.account) {}

bool WinBarDesk::ready() const { return context_.ready && context_.ready(); }
BarRecords& WinBarDesk::records() { return bar_records(); }

void WinBarDesk::bar_busy(std::string text, CancelToken token) {
    mirtel::bar_busy(std::move(text), std::move(token));
}
void WinBarDesk::bar_show_answer(std::string text) { mirtel::bar_show_answer(std::move(text)); }
void WinBarDesk::bar_replaced(bool can_retry) { mirtel::bar_replaced(can_retry); }
void WinBarDesk::bar_hide() { mirtel::bar_hide(); }
void WinBarDesk::bar_notice(std::string text) { mirtel::bar_notice(std::move(text)); }
void WinBarDesk::bar_notice_with_tab(std::string text, std::string tab) {
    mirtel::bar_notice_with_tab(std::move(text), std::move(tab));
}
bool WinBarDesk::ask_bar_question(std::string text) {
    return mirtel::ask_bar_question(std::move(text));
}
bool WinBarDesk::bar_interrupted() const { return mirtel::bar_interrupted(); }

Config WinBarDesk::effective() { return LoadedConfig::load(context_.overrides).config; }
UsageCounts& WinBarDesk::counts() { return usage_counts(); }

WindowId WinBarDesk::foreground() { return id_of(GetForegroundWindow()); }
WindowId WinBarDesk::root_owner(WindowId window) {
    if (window == 0) return 0;
    return id_of(GetAncestor(hwnd(window), GA_ROOTOWNER));
}
std::string WinBarDesk::image_name(WindowId window) {
    return window == 0 ? std::string() : process_image_name(hwnd(window));
}

std::optional<std::string> WinBarDesk::copy_selection() { return mirtel::copy_selection(); }
void WinBarDesk::paste_text(std::string_view text) { mirtel::paste_text(text); }
void WinBarDesk::send_keys(std::span<const KeyStroke> keys) { mirtel::send_keys(keys); }
void WinBarDesk::release_modifiers() { mirtel::release_modifiers(); }
void WinBarDesk::reset_word() {
    if (const std::uint32_t thread = HOOK_THREAD_ID.load())
        PostThreadMessageW(thread, WM_HOOK_RESET, 0, 0);
}
Clipboard& WinBarDesk::clipboard() { return win_clipboard(); }
void WinBarDesk::sleep_ms(std::uint32_t ms) { Sleep(ms); }
ReplaceOutcome WinBarDesk::replace_selection(WindowId target, std::string_view original,
                                             std::string_view new_text) {
    return mirtel::replace_selection(hwnd(target), original, new_text);
}

void WinBarDesk::open_popup_direct(WindowId target, TaskKind task, std::string text,
                                   std::optional<std::string> answer,
                                   std::optional<std::string> warning) {
    if (context_.popup)
        context_.popup->open_popup_direct(target, task, std::move(text), std::move(answer),
                                          std::move(warning));
}
void WinBarDesk::open_ai_menu() {
    if (context_.popup) context_.popup->open_ai_menu();
}
void WinBarDesk::report(std::string_view line) { report_warning(line); }

}  // namespace mirtel
