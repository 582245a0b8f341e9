// The road of one keyboard or mouse event through the HookState.
//
// Decode, decide, act: the Windows glue copies each hook event into a KeyInput
// and the values other threads publish into HookState::published; keyboard_road
// decides what the key means and returns it as a KeyDecision, asking the desktop
// only questions (key states, the window in front); act_on_key then sends the
// decided events, the one place a key's road calls SendInput, and never loses
// the user's key:
//   Pass       the key goes on to the application
//   Swallow    the key is dropped
//   Edit       the events type an edit. All sent: the key is swallowed and the edit
//              counted. None sent: the word is reset and the key passes. Part sent:
//              the keys left down are released, the word (no longer what the engine
//              thinks) is reset and the key is swallowed.
//   Backspaces as Edit, not counted as an edit
//   Tap        the events go out and the key is swallowed whatever was sent
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hookcore/state.h"

namespace mirtel {

// Low-level hook flags (KBDLLHOOKSTRUCT.flags).
inline constexpr std::uint32_t HOOK_FLAG_EXTENDED = 0x01;
inline constexpr std::uint32_t HOOK_FLAG_INJECTED = 0x10;

// One keyboard hook event, copied out of the system's structure.
struct KeyInput {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    std::uint64_t extra = 0;  // dwExtraInfo
    bool down = false;        // WM_KEYDOWN or WM_SYSKEYDOWN
    std::uint32_t time = 0;   // the event's time stamp in milliseconds
};

enum class Verdict : std::uint8_t { Pass, Swallow };
std::string_view verdict_name(Verdict verdict);

enum class Action : std::uint8_t { Pass, Swallow, Edit, Backspaces, Tap };
std::string_view action_name(Action action);

// Small enough to come back in two registers: the key path is counted in
// instructions.
struct KeyDecision {
    Action action = Action::Pass;
    bool engine = false;  // the key reached the engine (a --stats sample)
    std::uint32_t count = 0;
    const KeyEvent* first = nullptr;  // in the state's plan buffer, valid until the next key

    // The events to send.
    std::span<const KeyEvent> events() const { return {first, count}; }
};

// Decides one keyboard event. Sends nothing; changes only the state.
KeyDecision keyboard_road(HookState& state, const KeyInput& key, Desk& desk);

// What became of a key: the verdict for the hook and how many events went out.
struct KeyResult {
    Verdict verdict = Verdict::Pass;
    std::size_t sent = 0;
};
// Carries out a decision.
KeyResult act_on_key(HookState& state, const KeyDecision& decision, Desk& desk);

// The keyboard hook's work: decide, act, and with --stats the time of both for
// a key that reached the engine (the clock is read only then).
KeyResult handle_key(HookState& state, const KeyInput& key, Desk& desk);

// Mouse events the mouse hook cares about.
enum class MouseEvent : std::uint8_t {
    LeftDown,
    LeftUp,
    RightDown,
    MiddleDown,
    Wheel,
    HorizontalWheel,
    Other
};

// The mouse hook's work: a click ends the word and spoils a Ctrl+Shift chord.
// `inside_popup` tells a button press on the suggestion popup, which passes untouched.
void mouse_road(HookState& state, MouseEvent event, std::int32_t x, std::int32_t y,
                std::uint32_t time, bool inside_popup, Desk& desk);

// The edit in characters of the output set: the deleted tail of the old word and
// the new code points, both encoded. Composite Unicode and VNI-Windows can need two
// characters for one engine character, so the backspace count is converted too.
struct EncodedEdit {
    std::uint64_t backspaces = 0;
    std::u32string text;
};
EncodedEdit encode_edit(Charset charset, const WordBuf& old_word, std::uint64_t backspaces,
                        std::u32string_view new_text);

// The latency report printed at the end with --stats.
std::string stats_report(std::vector<std::chrono::nanoseconds> samples, std::uint64_t edits);
// A duration in the compact human form: 850µs, 1.25ms.
std::string compact_duration(std::chrono::nanoseconds d);

}  // namespace mirtel
