// The clipboard sequences as scripts over one seam: copying the selection,
// pasting text, and one press of a selection or AI hotkey. The agent runs them
// with the Win32 desk (agent/selection.h); tests run them on a fake whose clock
// only moves when the script waits, and whose clipboard can stay busy.
//
// Every sequence blocks for up to a few hundred milliseconds: never on the hook
// thread. Each holds the clipboard's lock for its whole length. Selection and
// clipboard text is never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hookcore/clipboard.h"
#include "hookcore/desk.h"
#include "hookcore/selection_plan.h"

namespace mirtel {

class SelectionDesk {
  public:
    virtual ~SelectionDesk() = default;
    // The clipboard; each sequence holds its lock throughout.
    virtual Clipboard& clipboard() = 0;
    // Keys, in one SendInput call, tagged as the agent's own.
    virtual void send_keys(std::span<const KeyStroke> keys) = 0;
    // HELD_MODIFIERS as the keyboard hook keeps it.
    virtual std::uint8_t held_modifiers() = 0;
    // WM_HOOK_RESET to the hook thread, when it runs; a failed post is ignored.
    virtual void post_hook_reset() = 0;
    // The Office floating toolbar of a process is showing.
    virtual WindowId foreground_window() = 0;
    virtual std::uint32_t window_process(WindowId window) = 0;
    virtual bool office_toolbar_shown(std::uint32_t pid) = 0;
    // The AI side: BAR_THREAD_ID, WM_BAR_SHORTCUT to it, and the AI menu.
    virtual std::uint32_t bar_thread() = 0;
    virtual void post_bar_shortcut(std::uint32_t thread) = 0;
    virtual void open_ai_menu() = 0;
    // --stats: whether on, and a line for standard output.
    virtual bool stats_enabled() = 0;
    virtual void print_stats(std::string_view line) = 0;
    // A steady clock and a wait on it.
    virtual Millis now() = 0;
    virtual void sleep(Millis duration) = 0;
};

// The selected text of the foreground application, or nothing (nothing selected,
// no text, white space only, or the clipboard could not be read first: then no
// key is sent, so the user's clipboard is never overwritten unsaved).
std::optional<std::string> copy_selection(SelectionDesk& desk);

// Types the text by the clipboard and puts the old content back PASTE_HOLD later
// (not when it could not be saved first). Does not select the text.
void paste_text(SelectionDesk& desk, std::string_view text);

// Sends release_keys for the modifiers held now; nothing when none is.
void release_modifiers(SelectionDesk& desk);

// One press of a hotkey: the three selection ids rewrite the selection in place
// and select it again; the AI id shows the AI bar's offer, or the AI menu before
// the bar exists. Other ids do nothing.
void hotkey_action(SelectionDesk& desk, std::uint32_t id);

// The task name for "Lỗi trong {}; tiếp tục." when the press fails.
std::string_view hotkey_task_name(std::uint32_t id);

}  // namespace mirtel
