// Replacing the selection of an application with an accepted answer: in Word by
// editing the document (word.h), everywhere else, and whenever Word cannot be
// edited, by pasting through the clipboard and selecting the pasted text with
// Shift+Left. The paste goes only into the window the answer was meant for;
// otherwise the answer is left on the clipboard.
//
// Blocks for a few hundred milliseconds: never on the hook thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/word.h"
#include "hookcore/clipboard.h"
#include "hookcore/desk.h"
#include "hookcore/inject.h"
#include "hookcore/selection_plan.h"

namespace mirtel {

// What a replacement did.
struct ReplaceOutcome {
    bool selected = false;        // the new text is selected in the application
    std::uint32_t steps = 0;      // undo steps the change took
    bool window_changed = false;  // another window was in front: nothing was pasted
    friend bool operator==(const ReplaceOutcome&, const ReplaceOutcome&) = default;
};

// The executable whose windows are edited through the object model.
inline constexpr std::string_view WORD_IMAGE = "winword.exe";

// The paste: Shift+Insert (left Shift), which programs that give Ctrl+V another
// meaning still take as paste.
std::span<const KeyStroke> paste_way_keys();
// The reselection after the paste: Shift held over one Left press per caret step
// (caret_steps in hookcore/selection_plan.h); nothing for an empty text or one of
// more than MAX_RESELECT steps.
std::vector<KeyStroke> paste_way_reselect_keys(std::string_view text);

// Every call replace_selection makes of the desktop. Win32 in the agent, a
// recording fake (that can fail) in the tests.
class ReplaceDesk {
  public:
    virtual ~ReplaceDesk() = default;
    // The lower-cased executable name of the window's process, "" when unknown.
    virtual std::string process_image_name(WindowId window) = 0;
    // Word's Window object of the target, on this thread (COM initialised here
    // for the document's lifetime). A null document: no Word document window or a
    // null object (paste without a message); an error: the object model refused
    // (paste after the log line).
    virtual ComResult<std::unique_ptr<WordDocument>> open_word_document(WindowId target) = 0;
    // The foreground window's root owner is the target's root owner.
    virtual bool target_in_front(WindowId target) = 0;
    // The clipboard, its lock held from the modifier release to the reselection; a
    // snapshot it could not take is not restored.
    virtual Clipboard& clipboard() = 0;
    virtual void release_modifiers() = 0;
    // In one SendInput call, tagged as the agent's own.
    virtual void send_keys(std::span<const KeyStroke> keys) = 0;
    // WM_APP+3 to the hook thread when it runs, so the typed word starts afresh.
    virtual void post_hook_reset() = 0;
    virtual void sleep(Millis duration) = 0;
    // A line for standard error and the diagnostics log.
    virtual void report(std::string_view line) = 0;
};

// Writes `new_text` over the selection of `target`; `original` is the text the
// answer was made from (for Word, the text written last when retrying).
ReplaceOutcome replace_selection(WindowId target, std::string_view original,
                                 std::string_view new_text, ReplaceDesk& desk);

}  // namespace mirtel
