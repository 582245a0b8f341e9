// The clipboard as the agent's sequences use it: one seam for the selection
// scripts, the write-back of an answer, the AI bar's actions and the AI popup. The
// agent gives the system's clipboard (agent/selection.h), tests a fake that can
// stay busy or refuse.
//
// Each call opens and closes the clipboard by itself. Whoever runs a whole copy,
// paste or replacement holds the lock around it (std::lock_guard takes the
// clipboard itself): CLIPBOARD_LOCK for the system's, so that two sequences never
// interleave their snapshots and keys. Clipboard text is never logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hookcore/selection_plan.h"

namespace mirtel {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Every kept format's bytes; nothing when the clipboard could not be opened (an
    // empty snapshot means an empty clipboard).
    virtual std::optional<ClipboardSnapshot> snapshot() = 0;
    // Empties the clipboard and puts the snapshot's formats back in order.
    virtual void restore(const ClipboardSnapshot& snapshot) = 0;
    // The text on it; nothing when there is none or the clipboard stays busy.
    virtual std::optional<std::string> read_text() = 0;
    // Leaves the text on it; false when the text is not on the clipboard (it stayed
    // busy, or refused to be emptied or to take the text).
    virtual bool set_text(std::string_view text) = 0;
    // Changes whenever the clipboard's content does.
    virtual std::uint32_t sequence() = 0;
    // The lock of whole sequences.
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

}  // namespace mirtel
