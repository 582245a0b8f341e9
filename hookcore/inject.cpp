/*
 * Builds the list of keyboard events for one edit and works out how to clean up when only part of
 * it was sent. build_text_events composes everything from tap, which appends a down directly
 * followed by its up, so a complete list leaves no key held. releases_after_partial_send replays
 * the sent part of a list to find the keys whose up is still owed.
 */
#include "hookcore/inject.h"

#include <algorithm>

#include "core/unicode.h"
#include "hookcore/keys.h"

namespace mirtel {

namespace {

void tap(std::vector<KeyEvent>& events, std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    events.push_back({.vk = vk, .scan = scan, .flags = flags});
    events.push_back({.vk = vk, .scan = scan, .flags = flags | EVENT_KEYUP});
}

// A Unicode event has virtual key 0 and carries the UTF-16 unit in the scan field.
void unit(std::vector<KeyEvent>& events, std::uint16_t u) { tap(events, 0, u, EVENT_UNICODE); }

}  // namespace

void build_text_events(std::uint64_t backspaces, std::u32string_view text, KeyWord key,
                       bool fix_autocomplete, std::vector<KeyEvent>& events) {
    const bool fix = fix_autocomplete && backspaces >= 1;
    if (fix) unit(events, 0x00B7);
    // The dot needs a Backspace of its own: 2 backspaces with the fix become 3.
    const std::uint64_t count = backspaces + (fix ? 1 : 0);
    for (std::uint64_t i = 0; i < count; ++i) tap(events, vk::Back, 0, 0);
    for (char32_t c : text) {
        if (c == U'\r') continue;
        if (c == U'\n') {
            tap(events, vk::Return, 0, 0);
        } else if (c > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D, and its low ten,
            // 0x200, give DE00.
            unit(events, static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(events, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            unit(events, static_cast<std::uint16_t>(c));
        }
    }
    if (has_key(key)) {
        const auto v = static_cast<std::uint16_t>(key & 0xFFFF);
        const auto scan = static_cast<std::uint16_t>((key >> 16) & 0xFFFF);
        tap(events, v, scan, (key >> 32) & 1 ? EVENT_EXTENDED : 0);
    }
}

bool is_extended_key(std::uint16_t v) {
    return (v >= 33 && v <= 40) || v == 45 || v == 46 || v == vk::LWin || v == vk::RWin ||
           v == vk::RControl || v == vk::RMenu;
}

std::vector<KeyEvent> releases_after_partial_send(std::span<const KeyEvent> events,
                                                  std::size_t sent) {
    std::vector<KeyEvent> held;
    sent = std::min(sent, events.size());
    for (std::size_t i = 0; i < sent; ++i) {
        const KeyEvent& e = events[i];
        // An up matches its down in key, scan code and Unicode bit; the flags are not compared
        // whole because the up also has EVENT_KEYUP.
        const auto same_key = [&](const KeyEvent& h) {
            return h.vk == e.vk && h.scan == e.scan &&
                   (h.flags & EVENT_UNICODE) == (e.flags & EVENT_UNICODE);
        };
        if (e.flags & EVENT_KEYUP) {
            std::erase_if(held, same_key);
        } else if (std::none_of(held.begin(), held.end(), same_key)) {
            held.push_back(e);
        }
    }
    for (KeyEvent& e : held) e.flags |= EVENT_KEYUP;
    return held;
}

std::u16string to_wide(std::string_view s) {
    std::u16string out = utf8_to_utf16(s);
    out.push_back(u'\0');
    return out;
}

}  // namespace mirtel
