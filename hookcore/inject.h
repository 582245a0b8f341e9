// The injection plan: the keyboard events that type one edit, built in memory
// and handed to Windows in a single SendInput call by the glue. Every event the
// agent sends carries MIRT in its extra-information field, which is how the
// keyboard hook tells the agent's own input from the user's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirtel {

// The own-input tag: the letters M, I, R, T from the most significant byte down.
inline constexpr std::uint32_t MIRT = 0x4D495254;

// Keyboard event flags, with the values of SendInput's KEYEVENTF_* bits.
inline constexpr std::uint32_t EVENT_EXTENDED = 1;
inline constexpr std::uint32_t EVENT_KEYUP = 2;
inline constexpr std::uint32_t EVENT_UNICODE = 4;

// One keyboard event to send (time 0 and the tag MIRT are added by the sender).
struct KeyEvent {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The typed key packed for re-sending after an edit: virtual key in bits 0-15,
// scan code in bits 16-31, the extended flag in bit 32. 2 in bits 32-47 means
// there is no key to re-send.
using KeyWord = std::uint64_t;
inline constexpr KeyWord NO_KEY = KeyWord{2} << 32;
constexpr KeyWord make_key_word(std::uint16_t vk, std::uint16_t scan, bool extended) {
    return KeyWord{vk} | (KeyWord{scan} << 16) | (extended ? KeyWord{1} << 32 : 0);
}
constexpr bool has_key(KeyWord word) { return ((word >> 32) & 0xFFFF) != 2; }

// Appends the events that type an edit: with the autocomplete fix and at least
// one backspace, a middle dot first and one backspace more (so an autocomplete
// suggestion the application shows is replaced by the dot and then deleted with
// the old text); then the backspaces; then the text (CR dropped, LF as Enter,
// code points above U+FFFF as surrogate pairs), each as a down and an up; then
// the re-sent key, when there is one.
void build_text_events(std::uint64_t backspaces, std::u32string_view text, KeyWord key,
                       bool fix_autocomplete, std::vector<KeyEvent>& events);

// One entry of a send_keys list.
struct KeyStroke {
    std::uint16_t vk = 0;
    bool up = false;
};

// The keys Windows marks extended: Page Up to the arrows, Insert, Delete, the
// Win keys, right Ctrl and right Alt.
bool is_extended_key(std::uint16_t vk);

// Appends the events of a key list; `scan_of` gives each key's scan code.
template <class ScanOf>
void build_key_events(std::span<const KeyStroke> keys, ScanOf&& scan_of,
                      std::vector<KeyEvent>& events) {
    for (const KeyStroke& k : keys) {
        std::uint32_t flags = k.up ? EVENT_KEYUP : 0;
        if (is_extended_key(k.vk)) flags |= EVENT_EXTENDED;
        events.push_back(
            {.vk = k.vk, .scan = static_cast<std::uint16_t>(scan_of(k.vk)), .flags = flags});
    }
}

// The events still to send after only the first `sent` of `events` went out:
// a key-up for every key whose down was sent and whose up was not, so that a
// half-sent edit never leaves a key held down in the application.
std::vector<KeyEvent> releases_after_partial_send(std::span<const KeyEvent> events,
                                                  std::size_t sent);

// UTF-8 to UTF-16 with a terminating 0 unit, for Windows calls. Invalid bytes
// become U+FFFD.
std::u16string to_wide(std::string_view utf8);

}  // namespace mirtel
