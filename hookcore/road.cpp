#include <algorithm>

#include "core/charset.h"
#include "hookcore/state.h"

namespace mirtel {

std::atomic<std::uint32_t> HOOK_THREAD_ID{0};
std::atomic<std::uint32_t> PASSWORD_PID{0};
std::atomic<std::uint32_t> BAR_THREAD_ID{0};
std::atomic<bool> BAR_ARMED{false};
BusyShortcuts BUSY_SHORTCUTS;

std::string_view verdict_name(Verdict verdict) {
    return verdict == Verdict::Pass ? "pass" : "swallow";
}

EncodedEdit encode_edit(Charset charset, const WordBuf& old_word, std::uint64_t backspaces,
                        std::u32string_view new_text) {
    return {.backspaces = charset_backspaces(charset, old_word.view(), backspaces),
            .text = encode_charset(new_text, charset)};
}

void HookState::toggle_vietnamese() {
    vietnamese = !vietnamese;
    if (notice_sender) notice_sender->send(vietnamese);
}

namespace {

bool is_ctrl(std::uint16_t v) { return v == vk::Control || v == vk::LControl || v == vk::RControl; }
bool is_shift(std::uint16_t v) { return v == vk::Shift || v == vk::LShift || v == vk::RShift; }
bool is_alt(std::uint16_t v) { return v == vk::Menu || v == vk::LMenu || v == vk::RMenu; }
bool is_win(std::uint16_t v) { return v == vk::LWin || v == vk::RWin; }

// Keys that never reach the engine: modifiers and Caps Lock.
bool is_modifier_or_caps(std::uint16_t v) {
    return is_ctrl(v) || is_shift(v) || is_alt(v) || is_win(v) || v == vk::Capital;
}

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Sends the plan; never loses the user's key: when nothing went out the word is
// reset and the key passes, when only part went out the keys left down are
// released and the word, no longer what the engine thinks, is reset.
bool send_plan(HookState& s, Desk& desk) {
    const std::size_t sent = desk.send_input(s.plan_);
    if (sent == s.plan_.size()) return true;
    s.engine.reset();
    if (sent == 0) return false;
    const std::vector<KeyEvent> releases = releases_after_partial_send(s.plan_, sent);
    if (!releases.empty()) desk.send_input(releases);
    return true;
}

// Returns true when the edit was injected (the key is then swallowed).
bool inject_outcome(HookState& s, const Outcome& outcome, const WordBuf& old_word,
                    const KeyInput& key, Desk& desk) {
    const KeyWord typed = make_key_word(key.vk, key.scan, (key.flags & HOOK_FLAG_EXTENDED) != 0);
    EncodedEdit edit;
    KeyWord resend = NO_KEY;
    switch (outcome.code) {
        case Outcome::Replace:
            edit = encode_edit(s.charset, old_word, outcome.backspaces, outcome.text());
            break;
        case Outcome::RestoreThenPass:
            edit = encode_edit(s.charset, old_word, outcome.backspaces, outcome.text());
            resend = typed;
            break;
        case Outcome::Macro:
            edit =
                encode_edit(s.charset, old_word, outcome.backspaces, utf8_to_u32(s.engine.pending));
            resend = typed;
            break;
        default:
            return false;
    }
    s.plan_.clear();
    build_text_events(edit.backspaces, edit.text, resend, s.fix_autocomplete, s.plan_);
    if (s.plan_.empty()) return true;  // an empty edit swallows the key and changes nothing
    if (!send_plan(s, desk)) return false;
    ++s.edits;
    return true;
}

// Backspace where one engine character can be two on screen: the application's
// own Backspace would delete half a letter, so it is replaced by as many as the
// last character takes in the output set.
bool inject_backspace(HookState& s, const WordBuf& old_word, Desk& desk) {
    const EncodedEdit edit = encode_edit(s.charset, old_word, 1, {});
    s.plan_.clear();
    build_text_events(edit.backspaces, {}, NO_KEY, false, s.plan_);
    return send_plan(s, desk);
}

enum class ChordStep : std::uint8_t { Continue, Pass, Swallow };

ChordStep ctrl_shift_chord(HookState& s, const KeyInput& key) {
    if (is_ctrl(key.vk) || is_shift(key.vk)) {
        if (s.ctrl_down && s.shift_down) {
            s.chord_armed = true;
        } else if (!s.ctrl_down && !s.shift_down) {
            const bool toggle = s.chord_armed && !s.chord_spoiled;
            s.chord_armed = false;
            s.chord_spoiled = false;
            if (toggle) s.toggle_vietnamese();
        }
        return ChordStep::Continue;
    }
    if (!key.down) return ChordStep::Pass;
    if (s.ctrl_down || s.shift_down) s.chord_spoiled = true;
    return ChordStep::Continue;
}

ChordStep alt_z_chord(HookState& s, const KeyInput& key, Desk& desk) {
    if (key.vk != vk::Z) return ChordStep::Continue;
    if (!key.down) {
        s.z_down = false;
        if (s.z_swallow) {
            s.z_swallow = false;
            return ChordStep::Swallow;
        }
        return ChordStep::Pass;
    }
    const bool was_down = s.z_down;
    s.z_down = true;
    if (s.z_swallow) return ChordStep::Swallow;  // auto-repeat of a swallowed Z
    const bool alt_alone = s.alt_down && !s.ctrl_down && !s.shift_down && !s.win_down;
    if (!alt_alone || was_down) return ChordStep::Continue;
    const bool ctrl = desk.key_down_now(vk::Control);
    const bool shift = desk.key_down_now(vk::Shift);
    const bool alt = desk.key_down_now(vk::Menu);
    const bool win = desk.key_down_now(vk::LWin) || desk.key_down_now(vk::RWin);
    if (alt && !ctrl && !shift && !win) {
        s.z_swallow = true;
        s.toggle_vietnamese();
        s.plan_.clear();
        s.plan_.push_back({.vk = VK_NONE_TAP, .scan = 0, .flags = 0});
        s.plan_.push_back({.vk = VK_NONE_TAP, .scan = 0, .flags = EVENT_KEYUP});
        desk.send_input(s.plan_);
        return ChordStep::Swallow;
    }
    // The system disagrees: the Z goes on as an ordinary key, and its release must
    // then pass too, or the application would see Z held down for ever.
    s.ctrl_down = ctrl;
    s.shift_down = shift;
    s.alt_down = alt;
    s.win_down = win;
    return ChordStep::Continue;
}

}  // namespace

Verdict keyboard_road(HookState& s, const KeyInput& key, Desk& desk) {
    if (key.extra == MIRT || (key.flags & HOOK_FLAG_INJECTED)) return Verdict::Pass;
    if (key.down && BAR_ARMED.load() && BAR_THREAD_ID.load() != 0)
        desk.post_to_bar(WM_BAR_KEYDOWN, key.vk, 0);
    note_held_modifier(key.vk, key.down);
    const auto started = std::chrono::steady_clock::now();

    if (is_ctrl(key.vk)) s.ctrl_down = key.down;
    if (is_shift(key.vk)) s.shift_down = key.down;
    if (is_alt(key.vk)) s.alt_down = key.down;
    if (is_win(key.vk)) s.win_down = key.down;

    const ChordStep chord =
        s.toggle_mode == 1 ? alt_z_chord(s, key, desk) : ctrl_shift_chord(s, key);
    if (chord == ChordStep::Pass) return Verdict::Pass;
    if (chord == ChordStep::Swallow) return Verdict::Swallow;

    if (!key.down || is_modifier_or_caps(key.vk)) return Verdict::Pass;

    const WindowId fg = desk.foreground_window();
    if (fg != s.fg_window) s.on_foreground_change(desk, fg);
    if (!s.enabled) return Verdict::Pass;

    const bool game_mode = s.config.behaviour.game_mode;
    const bool allowed = !game_mode || !desk.is_fullscreen_window(fg);

    bool skipped = !s.vietnamese;
    if (!skipped) {
        const std::uint32_t password = PASSWORD_PID.load();
        skipped = desk.focused_password_edit(fg) ||
                  (password != 0 && desk.window_process(fg) == password);
    }
    if (skipped) {
        if (s.active) {
            s.engine.reset();
            s.active = false;
        }
        return Verdict::Pass;
    }
    if (game_mode) {
        if (allowed != s.active) {
            s.engine.reset();
            s.active = allowed;
        }
        if (!allowed) return Verdict::Pass;
    } else if (!s.active) {
        s.engine.reset();
        s.active = true;
    }

    const WordBuf old_word = s.engine.out;
    const KeyboardState keyboard{
        .ctrl = desk.key_down_now(vk::Control),
        .alt = desk.key_down_now(vk::Menu),
        .win = desk.key_down_now(vk::LWin) || desk.key_down_now(vk::RWin),
        .shift = desk.key_down_now(vk::Shift),
        .caps_lock = desk.caps_lock_on(),
    };
    const Input input = vk_to_input(key.vk, keyboard);
    const Outcome outcome = s.engine.process(input);

    bool injected = inject_outcome(s, outcome, old_word, key, desk);
    if (!injected && outcome.code == Outcome::Pass && input == Input::Backspace &&
        !old_word.empty() &&
        (s.charset == Charset::UnicodeComposite || s.charset == Charset::VniWindows)) {
        injected = inject_backspace(s, old_word, desk);
    }

    if (s.stats) s.samples.push_back(std::chrono::steady_clock::now() - started);
    return injected ? Verdict::Swallow : Verdict::Pass;
}

void mouse_road(HookState& s, MouseEvent event, std::int32_t x, std::int32_t y, std::uint32_t time,
                bool inside_popup, Desk& desk) {
    const bool bar = BAR_THREAD_ID.load() != 0;
    const auto point =
        static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) << 16) | (x & 0xFFFF));
    switch (event) {
        case MouseEvent::LeftDown:
            if (bar) desk.post_to_bar(WM_BAR_LBUTTONDOWN, time, point);
            break;
        case MouseEvent::LeftUp:
            if (bar) desk.post_to_bar(WM_BAR_LBUTTONUP, time, point);
            return;
        case MouseEvent::RightDown:
        case MouseEvent::MiddleDown:
        case MouseEvent::Wheel:
        case MouseEvent::HorizontalWheel:
            if (bar && BAR_ARMED.load()) desk.post_to_bar(WM_BAR_OTHER_INPUT, 0, 0);
            break;
        case MouseEvent::Other:
            return;
    }
    const bool button = event == MouseEvent::LeftDown || event == MouseEvent::RightDown ||
                        event == MouseEvent::MiddleDown;
    if (button && inside_popup) return;
    if (s.ctrl_down || s.shift_down) s.chord_spoiled = true;
    if (button) {
        s.engine.reset();
        s.close_command_list();
    }
}

std::string compact_duration(std::chrono::nanoseconds d) {
    const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    constexpr Unit units[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
    for (const Unit& u : units) {
        if (ns >= u.size || u.size == 1) {
            std::string text = std::to_string(ns / u.size);
            std::uint64_t rest = ns % u.size;
            if (rest != 0) {
                std::string frac;
                for (std::uint64_t p = u.size / 10; p > 0 && rest != 0; p /= 10) {
                    frac.push_back(static_cast<char>('0' + rest / p));
                    rest %= p;
                }
                text += "." + frac;
            }
            return text + u.name;
        }
    }
    return "0ns";
}

std::string stats_report(std::vector<std::chrono::nanoseconds> samples, std::uint64_t edits) {
    if (samples.empty()) return "Không có phím nào.\n";
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(static_cast<double>(n - 1) * q)];
    };
    return "Phím: " + std::to_string(n) + "  sửa chữ: " + std::to_string(edits) +
           "  độ trễ xử lý p50 " + compact_duration(at(0.5)) + "  p99 " +
           compact_duration(at(0.99)) + "  max " + compact_duration(samples.back()) + "\n";
}

}  // namespace mirtel
