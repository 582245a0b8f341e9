// The decisions of the clipboard and selection sequences, apart from Windows:
// which keys release and press again what the user holds, which clipboard
// formats a snapshot keeps, how many Left presses select pasted text again, the
// copy and Office-toolbar waits (fed with times, so a test drives them with a
// fake clock) and the --stats lines. Pure, except CLIPBOARD_LOCK.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hookcore/inject.h"
#include "hookcore/keys.h"

namespace mirtel {

using Millis = std::chrono::milliseconds;

// Held by whoever runs a whole copy, paste or selection-hotkey sequence, so that
// two sequences never interleave their snapshots and keys. Released by a scope
// guard, so an exception never leaves it taken. The hook thread only try-locks it.
extern std::mutex CLIPBOARD_LOCK;

// One clipboard format and a copy of its whole data block.
struct ClipboardEntry {
    std::uint32_t format = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};
// The clipboard as found, formats in the order Windows listed them.
struct ClipboardSnapshot {
    std::vector<ClipboardEntry> entries;
    friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
};

// Formats whose data is a GDI handle rather than a memory block, or that the
// owner draws itself: a byte copy of them means nothing, so a snapshot skips them.
inline constexpr std::uint32_t UNKEPT_FORMATS[] = {
    2,     // CF_BITMAP
    3,     // CF_METAFILEPICT
    9,     // CF_PALETTE
    14,    // CF_ENHMETAFILE
    0x80,  // CF_OWNERDISPLAY
    0x82,  // CF_DSPBITMAP
    0x83,  // CF_DSPMETAFILEPICT
    0x8E,  // CF_DSPENHMETAFILE
};
bool snapshot_keeps_format(std::uint32_t format);

// The virtual keys of the set bits of a HELD_MODIFIERS mask, bit 0 first.
std::vector<std::uint16_t> held_modifier_keys(std::uint8_t mask);
// What lets go of the held modifiers before a copy or paste: a tap of VK_NONE_TAP
// first when an Alt is held (a lone Alt released would open the menu bar), then a
// key-up for each held modifier in bit order. Empty for 0.
std::vector<KeyStroke> release_keys(std::uint8_t mask);
// A key-down for each held modifier in bit order, no tap.
std::vector<KeyStroke> repress_keys(std::uint8_t mask);

inline constexpr std::uint16_t VK_LEFT_KEY = 37;
inline constexpr std::uint16_t VK_INSERT_KEY = 45;

// Copy and paste by Insert: Ctrl+C / Ctrl+V mean other things in some programs.
inline constexpr KeyStroke COPY_KEYS[] = {{.vk = vk::LControl},
                                          {.vk = VK_INSERT_KEY},
                                          {.vk = VK_INSERT_KEY, .up = true},
                                          {.vk = vk::LControl, .up = true}};
inline constexpr KeyStroke PASTE_KEYS[] = {{.vk = vk::LShift},
                                           {.vk = VK_INSERT_KEY},
                                           {.vk = VK_INSERT_KEY, .up = true},
                                           {.vk = vk::LShift, .up = true}};

// The Left presses that move the caret over the text: a base character with its
// combining marks, variation selectors and emoji modifiers, an emoji sequence
// joined by ZWJ, a pair of regional indicators (a flag) and CR LF are one step
// each. Counting code points instead would select text before the paste.
std::size_t caret_steps(std::string_view text);
inline constexpr std::size_t MAX_RESELECT = 5000;
// Shift held over one Left press per caret step; empty for an empty text or one of
// more than MAX_RESELECT steps (then the pasted text stays unselected).
std::vector<KeyStroke> reselect_keys(std::string_view text);

// The wait for a copy to land on the clipboard, watched through the clipboard
// sequence number every COPY_POLL after the keys went out:
//   no change yet   -> Failed once more than COPY_FIRST_CHANGE has passed;
//   changed         -> Copied once more than COPY_QUIET has passed since the last
//                      change, or COPY_LONGEST since the keys, whichever is first.
// An application that copies later than COPY_FIRST_CHANGE then overwrites the
// clipboard after the agent gave up, unrestored.
inline constexpr Millis COPY_POLL{5};
inline constexpr Millis COPY_FIRST_CHANGE{600};
inline constexpr Millis COPY_QUIET{80};
inline constexpr Millis COPY_LONGEST{1500};
enum class CopyVerdict : std::uint8_t { Waiting, Copied, Failed };

class CopyWait {
  public:
    explicit CopyWait(std::uint32_t number_before) : last_(number_before) {}
    // The sequence number seen `since_keys` after the keys were sent.
    CopyVerdict observe(Millis since_keys, std::uint32_t number);

  private:
    std::uint32_t last_;
    bool changed_ = false;
    Millis changed_at_{0};
};

// The Office floating toolbar: after a tap of VK_NONE_TAP, looked for every
// TOOLBAR_POLL until gone or TOOLBAR_LONGEST after the tap; then TOOLBAR_SETTLE more.
inline constexpr Millis TOOLBAR_POLL{5};
inline constexpr Millis TOOLBAR_LONGEST{400};
inline constexpr Millis TOOLBAR_SETTLE{30};
enum class Toolbar : std::uint8_t { None, Closed, StillOpen };
struct ToolbarState {
    Toolbar state = Toolbar::None;
    Millis closed_after{0};  // Closed: from before the tap until it was seen gone
};
// Nothing while the toolbar is still there and time remains.
std::optional<ToolbarState> toolbar_after_tap(Millis since_tap, bool still_there);

// Paste: how long the pasted text stays on the clipboard before the old content
// comes back. An application that reads later than this pastes the old content.
inline constexpr Millis PASTE_HOLD{300};

// Opening the clipboard: tries, and the wait after each failed one.
inline constexpr int CLIPBOARD_OPEN_TRIES = 20;
inline constexpr Millis CLIPBOARD_OPEN_WAIT{10};

// --stats lines (without the line break).
std::string copy_stats_line(bool copied, Millis total, ToolbarState toolbar);
std::string password_stats_line(bool password);

}  // namespace mirtel
