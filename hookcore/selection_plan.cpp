/*
 * Turns a modifier mask or a piece of text into the key strokes a clipboard sequence needs, and
 * turns elapsed times into wait verdicts. The mask helpers share one bit order, so keys are
 * released and pressed again in the same order; reselect_keys relies on caret_steps for its count.
 * Nothing here sends keys or reads a clock: the caller does both and passes in what it saw.
 */
#include "hookcore/selection_plan.h"

#include <algorithm>
#include <optional>

#include "core/unicode.h"
#include "hookcore/keys.h"

namespace mirtel {

std::mutex CLIPBOARD_LOCK;

bool snapshot_keeps_format(std::uint32_t format) {
    return std::find(std::begin(UNKEPT_FORMATS), std::end(UNKEPT_FORMATS), format) ==
           std::end(UNKEPT_FORMATS);
}

std::vector<std::uint16_t> held_modifier_keys(std::uint8_t mask) {
    std::vector<std::uint16_t> keys;
    for (int bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit)) keys.push_back(HELD_MODIFIER_KEYS[bit]);
    }
    return keys;
}

std::vector<KeyStroke> release_keys(std::uint8_t mask) {
    std::vector<KeyStroke> keys;
    if (mask == 0) return keys;
    // The tap has to come before the key-ups, while Alt is still down; after them it would be too
    // late to keep the menu closed.
    if (mask & (modifier_bit(vk::LMenu) | modifier_bit(vk::RMenu))) {
        keys.push_back({.vk = VK_NONE_TAP});
        keys.push_back({.vk = VK_NONE_TAP, .up = true});
    }
    for (const std::uint16_t v : held_modifier_keys(mask)) keys.push_back({.vk = v, .up = true});
    return keys;
}

std::vector<KeyStroke> repress_keys(std::uint8_t mask) {
    std::vector<KeyStroke> keys;
    for (const std::uint16_t v : held_modifier_keys(mask)) keys.push_back({.vk = v});
    return keys;
}

namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Extends the character before it: combining marks, variation selectors, emoji
// modifiers and tags, and ZWJ itself.
bool extends(char32_t c) {
    // The combining class is 0 for variation selectors, emoji modifiers and ZWJ, so the class
    // alone would miss them and the ranges are needed.
    return unicode::combining_class(c) != 0 || in(c, 0x300, 0x36F) || in(c, 0x1AB0, 0x1AFF) ||
           in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) || in(c, 0xFE20, 0xFE2F) ||
           in(c, 0xFE00, 0xFE0F) || in(c, 0xE0100, 0xE01EF) || in(c, 0x1F3FB, 0x1F3FF) ||
           in(c, 0xE0020, 0xE007F) || c == 0x200D;
}

bool regional_indicator(char32_t c) { return in(c, 0x1F1E6, 0x1F1FF); }

}  // namespace

std::size_t caret_steps(std::string_view text) {
    const std::u32string cps = unicode::decode_utf8_lossy(text);
    std::size_t steps = 0;
    std::size_t i = 0;
    while (i < cps.size()) {
        const char32_t c = cps[i++];
        ++steps;
        if (c == U'\r' && i < cps.size() && cps[i] == U'\n') {
            ++i;
            continue;
        }
        // Takes at most one partner, so four indicators in a row count as two flags and two steps.
        if (regional_indicator(c) && i < cps.size() && regional_indicator(cps[i])) ++i;
        while (i < cps.size() && extends(cps[i])) {
            // A ZWJ joins the next character into the same step.
            if (cps[i++] == 0x200D && i < cps.size()) ++i;
        }
    }
    return steps;
}

std::vector<KeyStroke> reselect_keys(std::string_view text) {
    const std::size_t n = caret_steps(text);
    std::vector<KeyStroke> keys;
    // Refuses the whole text instead of cutting it, since a partial selection would be wrong.
    // Three steps give eight strokes: Shift down, three Left pairs, Shift up.
    if (n == 0 || n > MAX_RESELECT) return keys;
    keys.reserve(2 * n + 2);
    keys.push_back({.vk = vk::LShift});
    for (std::size_t i = 0; i < n; ++i) {
        keys.push_back({.vk = VK_LEFT_KEY});
        keys.push_back({.vk = VK_LEFT_KEY, .up = true});
    }
    keys.push_back({.vk = vk::LShift, .up = true});
    return keys;
}

CopyVerdict CopyWait::observe(Millis since_keys, std::uint32_t number) {
    // Each change restarts the quiet time. With changes seen at 100 and 150 ms, 230 ms still
    // waits, as exactly 80 is not enough, and 235 ms is Copied. The number is checked before the
    // deadline, so a change first seen after 600 ms still counts in that call.
    if (number != last_) {
        last_ = number;
        changed_ = true;
        changed_at_ = since_keys;
    }
    if (!changed_)
        return since_keys > COPY_FIRST_CHANGE ? CopyVerdict::Failed : CopyVerdict::Waiting;
    if (since_keys - changed_at_ > COPY_QUIET || since_keys >= COPY_LONGEST)
        return CopyVerdict::Copied;
    return CopyVerdict::Waiting;
}

std::optional<ToolbarState> toolbar_after_tap(Millis since_tap, bool still_there) {
    // Checked before the time limit, so a toolbar found gone at 400 ms or later is still reported
    // as closed.
    if (!still_there) return ToolbarState{.state = Toolbar::Closed, .closed_after = since_tap};
    if (since_tap >= TOOLBAR_LONGEST) return ToolbarState{.state = Toolbar::StillOpen};
    return std::nullopt;
}

std::string copy_stats_line(bool copied, Millis total, ToolbarState toolbar) {
    std::string shown;
    switch (toolbar.state) {
        case Toolbar::None:
            shown = "không có";
            break;
        case Toolbar::StillOpen:
            shown = "chưa đóng";
            break;
        case Toolbar::Closed:
            shown = "đóng sau " + std::to_string(toolbar.closed_after.count()) + " ms";
            break;
    }
    return std::string("Lấy chữ bằng Ctrl+C: ") + (copied ? "được" : "không") + " (" +
           std::to_string(total.count()) + " ms; thanh công cụ nổi: " + shown + ")";
}

std::string password_stats_line(bool password) {
    return std::string("Ô mật khẩu: ") + (password ? "có" : "không");
}

}  // namespace mirtel
