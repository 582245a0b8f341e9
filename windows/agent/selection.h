// Reading the selection of the foreground application and typing text into it,
// both through the clipboard, leaving the clipboard as it was found; and the
// selection hotkeys built on that. The decisions are in hookcore
// (selection_plan.h, selection_script.h); this is the Win32 side.
//
// Everything here blocks (a copy up to about 2.5 s): not on the hook thread.
// The whole sequences (copy_selection, paste_text, hotkey_action) take
// CLIPBOARD_LOCK themselves; a caller that combines the primitives holds it around
// the combination. set_clipboard_text may be called alone, without the lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hookcore/clipboard.h"
#include "hookcore/selection_plan.h"
#include "hookcore/selection_script.h"

namespace mirtel {

// --stats, written once by the agent's setup before any reader starts.
extern std::atomic<bool> STATS_ENABLED;

// Puts a copy of the bytes on the clipboard, which the caller has opened and
// emptied; false when the block cannot be made or the clipboard refuses it (then
// it is freed).
bool put_clipboard_format(std::uint32_t format, std::span<const std::uint8_t> bytes);
// The text as CF_UNICODETEXT, marked so that clipboard history and monitors do not
// record it. False when the text is not on the clipboard: it stayed busy, or
// refused to be emptied or to take the text (the mark is not checked).
bool set_clipboard_text(std::string_view text);
// CF_UNICODETEXT up to its first NUL (or the block's end), unpaired surrogates as
// U+FFFD; nothing when there is none or the clipboard stays busy.
std::optional<std::string> read_clipboard_text();
// Every kept format's bytes; nothing when the clipboard could not be opened (an
// empty snapshot means an empty clipboard).
std::optional<ClipboardSnapshot> snapshot_clipboard();
// Empties the clipboard and puts the snapshot's formats back in order.
void restore_clipboard(const ClipboardSnapshot& snapshot);

// The system's clipboard through the functions above, its lock CLIPBOARD_LOCK: what
// the selection scripts, the write-back, the AI bar's actions and the AI popup use.
class WinClipboard final : public Clipboard {
  public:
    std::optional<ClipboardSnapshot> snapshot() override { return snapshot_clipboard(); }
    void restore(const ClipboardSnapshot& s) override { restore_clipboard(s); }
    std::optional<std::string> read_text() override { return read_clipboard_text(); }
    bool set_text(std::string_view text) override { return set_clipboard_text(text); }
    std::uint32_t sequence() override;
    void lock() override { CLIPBOARD_LOCK.lock(); }
    void unlock() override { CLIPBOARD_LOCK.unlock(); }
};
// The one the agent's desks hand out; it holds nothing of its own.
Clipboard& win_clipboard();

// The EnumWindows callback that looks for the Office floating toolbar of a
// process; lparam points to the search record.
struct OfficeToolbarSearch {
    std::uint32_t pid = 0;
    bool found = false;
};
BOOL CALLBACK find_office_toolbar(HWND window, LPARAM search);

// Lets go of the modifiers the user holds (release_keys of HELD_MODIFIERS).
void release_modifiers();
// The selected text of the foreground application, or nothing.
std::optional<std::string> copy_selection();
// Types the text into the foreground application by a clipboard paste.
void paste_text(std::string_view text);

// One press of a selection or AI hotkey, on the calling thread. `open_ai_menu` is
// the AI hotkey's action while no AI bar thread runs (empty: the press does
// nothing then).
void hotkey_action(std::uint32_t id, const std::function<void()>& open_ai_menu = {});
// Runs hotkey_action on a new thread that nobody waits for; a failure inside is
// reported as "Lỗi trong {}; tiếp tục." with its task name. When no thread can be
// started the press is dropped. Returns at once: called on the hook thread.
void start_hotkey_action(std::uint32_t id, std::function<void()> open_ai_menu = {});

// The desk of the clipboard sequences on this desktop, without an AI menu.
SelectionDesk& win_selection_desk();

}  // namespace mirtel
