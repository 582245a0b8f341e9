/*
 * Turns one keyboard or mouse event into a decision and carries it out. A key-down passes the echo
 * and repeat filters, the modifier flags and the toggle chord, and only then reaches the engine,
 * whose answer is planned as key events in the output set. The plan lives in the HookState's one
 * plan_ buffer and a KeyDecision merely points into it, so a decision must be acted on before
 * anything rebuilds the plan. The modifier flags must be updated before the chord is judged, and
 * the old word must be saved before the engine changes it. Mouse events share the chord flags, the
 * engine's word and the suggestion list with the keys.
 */
#include "hookcore/road.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/charset.h"
#include "core/unicode.h"
#include "hookcore/letter_forms.h"
#include "hookcore/messages.h"

namespace mirtel {

std::string_view verdict_name(Verdict verdict) {
    return verdict == Verdict::Pass ? "pass" : "swallow";
}

std::string_view action_name(Action action) {
    switch (action) {
        case Action::Pass:
            return "pass";
        case Action::Swallow:
            return "swallow";
        case Action::Edit:
            return "edit";
        case Action::Backspaces:
            return "backspaces";
        case Action::Tap:
            return "tap";
    }
    // Reached only by a value outside the enumerators; every named action returns above.
    return "?";
}

// The general route, for text of any length. plan_edit comes here only when the letter forms
// cannot serve, and engine_road when they give no width for a Backspace.
EncodedEdit encode_edit(Charset charset, const WordBuf& old_word, std::uint64_t backspaces,
                        std::u32string_view new_text) {
    return {.backspaces = charset_backspaces(charset, old_word.view(), backspaces),
            .text = encode_charset(new_text, charset)};
}

namespace {

// The keys that never reach the engine, by what the road does with them.
enum class Modifier : std::uint8_t { None, Ctrl, Shift, Alt, Win, Caps };

struct ModifierRow {
    std::uint16_t vk;
    Modifier modifier;
};
// Both the plain and the left and right codes are listed, so a key gets the same class whichever
// form the event carries.
constexpr ModifierRow MODIFIER_ROWS[] = {
    {.vk = vk::Shift, .modifier = Modifier::Shift},
    {.vk = vk::Control, .modifier = Modifier::Ctrl},
    {.vk = vk::Menu, .modifier = Modifier::Alt},
    {.vk = vk::Capital, .modifier = Modifier::Caps},
    {.vk = vk::LWin, .modifier = Modifier::Win},
    {.vk = vk::RWin, .modifier = Modifier::Win},
    {.vk = vk::LShift, .modifier = Modifier::Shift},
    {.vk = vk::RShift, .modifier = Modifier::Shift},
    {.vk = vk::LControl, .modifier = Modifier::Ctrl},
    {.vk = vk::RControl, .modifier = Modifier::Ctrl},
    {.vk = vk::LMenu, .modifier = Modifier::Alt},
    {.vk = vk::RMenu, .modifier = Modifier::Alt},
};

// Every virtual key below 256 to its class, so that a key costs one look-up.
constexpr std::array<Modifier, 256> MODIFIER_TABLE = [] {
    // Value-initialised, so every key without a row is None, the enumerator with value zero.
    std::array<Modifier, 256> table{};
    for (const ModifierRow& row : MODIFIER_ROWS) table[row.vk] = row.modifier;
    return table;
}();
static_assert(MODIFIER_TABLE[vk::RMenu] == Modifier::Alt && MODIFIER_TABLE['A'] == Modifier::None);

// A vk has 16 bits and the table 256 entries; the test keeps larger codes from reading past its
// end.
Modifier modifier_of(std::uint16_t v) { return v < 256 ? MODIFIER_TABLE[v] : Modifier::None; }

constexpr KeyDecision PASS{};
constexpr KeyDecision SWALLOW{.action = Action::Swallow};

// Takes the pointer and the count as they are now: the plan must be complete before this call and
// left alone until act_on_key has sent it. It marks the key as one the engine saw; callers whose
// key never got there clear that flag afterwards.
KeyDecision send(HookState& s, Action action) {
    return {.action = action,
            .engine = true,
            .count = static_cast<std::uint32_t>(s.plan_.size()),
            .first = s.plan_.data()};
}

// Plans an edit in the output set. Unicode is the engine's own form, so its text
// goes out as it is; the other sets take the letters' forms, or encode_edit for
// text beyond them.
[[gnu::always_inline]] inline void plan_edit(HookState& s, const WordBuf& old_word,
                                             std::uint64_t backspaces, std::u32string_view text,
                                             KeyWord resend) {
    s.plan_.clear();
    if (s.charset == Charset::Unicode) {
        // The count is held to the length of the old word, so an answer of 5 backspaces on a word
        // of 3 letters deletes 3 and leaves the text before the word alone.
        build_text_events(std::min<std::uint64_t>(backspaces, old_word.count), text, resend,
                          s.fix_autocomplete, s.plan_);
        return;
    }
    const LetterForms& forms = s.letters_ != nullptr ? *s.letters_ : letter_forms(s.charset);
    // Left uninitialised and sized for a full word with every letter at its longest form. The size
    // test below must therefore come before encode writes into it.
    std::array<char32_t, LetterForms::MAX_FORM * WordBuf::capacity> encoded;
    if (text.size() <= WordBuf::capacity) {
        const auto width = forms.width(old_word.view(), backspaces);
        // Both the width and the text must come from the letter forms. If either is missing,
        // encode_edit redoes the two together, so the backspaces and the new text never mix two
        // ways of encoding.
        const auto length = width ? forms.encode(text, encoded.data()) : std::nullopt;
        if (length) {
            build_text_events(*width, {encoded.data(), *length}, resend, s.fix_autocomplete,
                              s.plan_);
            return;
        }
    }
    const EncodedEdit edit = encode_edit(s.charset, old_word, backspaces, text);
    build_text_events(edit.backspaces, edit.text, resend, s.fix_autocomplete, s.plan_);
}

// The engine's answer as a decision, for an answer other than Pass.
[[gnu::noinline]] KeyDecision decide_outcome(HookState& s, const Outcome& outcome,
                                             const WordBuf& old_word, const KeyInput& key) {
    // The key as an event to send again. A sent edit swallows the original key, so an answer that
    // also wants the key typed has to put it into the plan itself. The extended bit is carried
    // along with the scan code.
    const auto typed = [&] {
        return make_key_word(key.vk, key.scan, (key.flags & HOOK_FLAG_EXTENDED) != 0);
    };
    switch (outcome.code) {
        case Outcome::Replace:
            plan_edit(s, old_word, outcome.backspaces, outcome.text(), NO_KEY);
            break;
        case Outcome::RestoreThenPass:
            plan_edit(s, old_word, outcome.backspaces, outcome.text(), typed());
            break;
        case Outcome::Macro:
            // The macro's text is taken from the engine's pending UTF-8 rather than from the
            // outcome. It may be longer than a word buffer, the case for which plan_edit falls
            // back to encode_edit.
            plan_edit(s, old_word, outcome.backspaces, unicode::decode_utf8_lossy(s.engine.pending),
                      typed());
            break;
        default:
            // Still marked as an engine key, so it counts as a latency sample, and engine_road can
            // still turn a passed Backspace into several.
            return {.action = Action::Pass, .engine = true};
    }
    // An empty edit swallows the key and changes nothing.
    if (s.plan_.empty()) return {.action = Action::Swallow, .engine = true};
    return send(s, Action::Edit);
}

enum class ChordStep : std::uint8_t { Continue, Pass, Swallow, Tap };

// Toggles when the last of the two keys is released, not when the second goes down. Ctrl down,
// Shift down arms the chord; Shift up changes nothing, as Ctrl is still held; Ctrl up toggles.
// With an A pressed in between, the chord is spoiled and the last release only clears both marks.
// It relies on note_modifier having already recorded this event.
ChordStep ctrl_shift_chord(HookState& s, const KeyInput& key, Modifier modifier) {
    if (modifier == Modifier::Ctrl || modifier == Modifier::Shift) [[unlikely]] {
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
    // Releases of other keys neither spoil the chord nor interest the engine, so they leave the
    // road here.
    if (!key.down) return ChordStep::Pass;
    // One held key is enough: Ctrl, C, then Shift must not toggle. Alt and Win count as other keys
    // too.
    if (s.ctrl_down || s.shift_down) s.chord_spoiled = true;
    return ChordStep::Continue;
}

// Out of line: only the Alt+Z mode pays for it.
[[gnu::noinline]] ChordStep alt_z_chord(HookState& s, const KeyInput& key, Desk& desk) {
    if (key.vk != vk::Z) return ChordStep::Continue;
    if (!key.down) {
        // The release of a Z whose press was swallowed is swallowed as well, so the application
        // sees neither half.
        s.z_down = false;
        if (s.z_swallow) {
            s.z_swallow = false;
            return ChordStep::Swallow;
        }
        return ChordStep::Pass;
    }
    // Read before it is overwritten: a Z already held when Alt goes down keeps repeating, and
    // those repeats must not toggle.
    const bool was_down = s.z_down;
    s.z_down = true;
    if (s.z_swallow) return ChordStep::Swallow;  // auto-repeat of a swallowed Z
    const bool alt_alone = s.alt_down && !s.ctrl_down && !s.shift_down && !s.win_down;
    if (!alt_alone || was_down) return ChordStep::Continue;
    // The hook's flags can be out of step with the system, so it is asked before the toggle. That
    // happens only once the flags already say Alt+Z, which spares ordinary keys the queries.
    const bool ctrl = desk.key_down_now(vk::Control);
    const bool shift = desk.key_down_now(vk::Shift);
    const bool alt = desk.key_down_now(vk::Menu);
    const bool win = desk.key_down_now(vk::LWin) || desk.key_down_now(vk::RWin);
    if (alt && !ctrl && !shift && !win) {
        s.z_swallow = true;
        s.toggle_vietnamese();
        s.plan_.clear();
        // The application has seen Alt go down but will not see the Z. Alt pressed and released
        // with nothing between activates the window's menu on Windows, so a tap of another key is
        // sent in its place.
        s.plan_.push_back({.vk = VK_NONE_TAP, .scan = 0, .flags = 0});
        s.plan_.push_back({.vk = VK_NONE_TAP, .scan = 0, .flags = EVENT_KEYUP});
        return ChordStep::Tap;
    }
    // The system disagrees: the Z goes on as an ordinary key, and its release must
    // then pass too, or the application would see Z held down for ever.
    s.ctrl_down = ctrl;
    s.shift_down = shift;
    s.alt_down = alt;
    s.win_down = win;
    return ChordStep::Continue;
}

// The engine's part of a key-down: its answer as a decision.
[[gnu::always_inline]] inline KeyDecision engine_road(HookState& s, const KeyInput& key,
                                                      Desk& desk) {
    const WordBuf& old_word = s.old_word_;
    // The snapshot has to be taken before process, which may change the engine's word. In Unicode
    // only the count is copied, because plan_edit reads nothing else of the old word there; the
    // letters in old_word_ are then stale.
    s.old_word_.count = s.engine.out.count;
    if (s.charset != Charset::Unicode) {
        // Fixed-size copies, the rest only for a long word: most words are short.
        constexpr std::size_t SHORT = 4;
        char32_t* to = s.old_word_.chars.data();
        const char32_t* from = s.engine.out.chars.data();
        std::memcpy(to, from, SHORT * sizeof(char32_t));
        if (s.old_word_.count > SHORT)
            std::memcpy(to + SHORT, from + SHORT, (WordBuf::capacity - SHORT) * sizeof(char32_t));
    }
    const Input input = vk_to_input(key.vk, desk.keyboard_state());
    // Kept for suggesting_road, which needs the same input for its tracker once the engine has
    // run.
    s.last_input_ = input;
    const Outcome outcome = s.engine.process(input);
    const KeyDecision decision = outcome.code == Outcome::Pass
                                     ? KeyDecision{.action = Action::Pass, .engine = true}
                                     : decide_outcome(s, outcome, old_word, key);
    // Backspace where one engine character can be two on screen: the application's
    // own Backspace would delete half a letter, so it is replaced by as many as the
    // last character takes in the output set.
    if (decision.action == Action::Pass && input == Input::Backspace && !old_word.empty() &&
        (s.charset == Charset::UnicodeComposite || s.charset == Charset::VniWindows)) {
        // Measures only the last character: one that takes two characters in the set gives two
        // backspaces. A width of one is also sent from here rather than passed.
        const auto forms_width = letter_forms(s.charset).width(old_word.view(), 1);
        const std::uint64_t width =
            forms_width ? *forms_width : encode_edit(s.charset, old_word, 1, {}).backspaces;
        s.plan_.clear();
        // Empty text and no key to resend leave just the backspaces, and the autocomplete fix is
        // off whatever the setting.
        build_text_events(width, {}, NO_KEY, false, s.plan_);
        return send(s, Action::Backspaces);
    }
    return decision;
}

constexpr bool is_list_vk(std::uint16_t v) {
    return v == vk::Up || v == vk::Down || v == vk::Tab || v == vk::Return || v == vk::Escape;
}

// The list's keys, the engine, then the tracker: the road while suggestions are on.
[[gnu::noinline]] KeyDecision suggesting_road(HookState& s, const KeyInput& key, WindowId fg,
                                              Desk& desk) {
    // The list keys act only on a list the user sees: a popup that failed to
    // appear must not take the user's Tab or Enter.
    if (is_list_vk(key.vk) && !s.commands.items.empty() && !s.commands.dismissed &&
        desk.command_popup_visible()) {
        // No action from the list means the key is not the list's; it then goes to the engine like
        // any other, as it does for ListResult::Pass below.
        if (const auto action = s.commands.navigate(list_key(key.vk, desk.keyboard_state()))) {
            switch (s.apply_list_action(*action, desk)) {
                case HookState::ListResult::Used:
                    return SWALLOW;
                case HookState::ListResult::Typed: {
                    if (s.plan_.empty()) return SWALLOW;
                    KeyDecision typed = send(s, Action::Edit);
                    // The list answered this key, so it is no latency sample. It still counts as
                    // an edit once all its events are sent.
                    typed.engine = false;
                    return typed;
                }
                case HookState::ListResult::Pass:
                    break;
            }
        }
    }
    // The engine runs first because the tracker and the popup below work from the word as it
    // stands after this key. The decision may already point into plan_, so nothing between here
    // and the return may rebuild that buffer.
    const KeyDecision decision = engine_road(s, key, desk);
    const Input input = s.last_input_;
    auto tracked = static_cast<std::uint32_t>(input);
    // Inputs below 0x110000, the end of the Unicode range, are tracked by their own value, and so
    // is Backspace. The rest are folded into two marks: Tab, Enter and Space as a break, anything
    // else as other.
    if (input != Input::Backspace && tracked >= 0x110000) {
        tracked = key.vk == vk::Tab || key.vk == vk::Return || key.vk == vk::Space ? TRACK_BREAK
                                                                                   : TRACK_OTHER;
    }
    s.commands.track(tracked, s.engine.out.view(), s.app_macros.get());
    s.update_command_popup(fg, desk);
    return decision;
}

// Steps of a key-down that may reach the engine.
[[gnu::always_inline]] inline KeyDecision typing_road(HookState& s, const KeyInput& key,
                                                      Desk& desk) {
    const WindowId fg = desk.foreground_window();
    // Handled before the tests below, so that they judge the key by the state of the window it
    // goes to.
    if (fg != s.fg_window) s.on_foreground_change(desk, fg);
    if (!s.enabled) return PASS;

    const bool game_mode = s.config.behaviour.game_mode;
    // With game mode off this is true without asking the desktop about the window.
    const bool allowed = !game_mode || !desk.is_fullscreen_window(fg);

    bool skipped = !s.vietnamese;
    if (!skipped) {
        // Zero stands for no such process. The desktop is asked about passwords only while
        // Vietnamese is on.
        const std::uint32_t password = s.published.password_pid;
        skipped = desk.focused_password_edit(fg) ||
                  (password != 0 && desk.window_process(fg) == password);
    }
    if (skipped) {
        // The word is dropped once, on the way out; further skipped keys find active already
        // false. The next key that is not skipped resets the engine again before using it.
        if (s.active) {
            s.engine.reset();
            s.active = false;
        }
        if (s.commands.capturing) [[unlikely]]
            s.close_command_list(desk);
        return PASS;
    }
    if (game_mode) {
        // Acts on the change in either direction. When a window goes full screen, allowed is false
        // and active true: the engine is reset once, and later keys there simply pass.
        if (allowed != s.active) {
            s.engine.reset();
            s.active = allowed;
        }
        if (!allowed) {
            if (s.commands.capturing) s.close_command_list(desk);
            return PASS;
        }
    } else if (!s.active) {
        s.engine.reset();
        s.active = true;
    }
    // A trigger of -1 means there are no suggestions to serve, so the list, the tracker and the
    // popup are bypassed.
    if (s.trigger == -1) [[likely]]
        return engine_road(s, key, desk);
    return suggesting_road(s, key, fg, desk);
}

}  // namespace

namespace {

// The hook's own modifier flags and the held-modifier mask; out of line, as most
// keys are no modifier.
[[gnu::noinline]] void note_modifier(HookState& s, const KeyInput& key, Modifier modifier) {
    switch (modifier) {
        // Caps Lock takes part in no chord and has no flag here, but it is still reported to the
        // held-modifier mask below.
        case Modifier::None:
        case Modifier::Caps:
            break;
        case Modifier::Ctrl:
            s.ctrl_down = key.down;
            break;
        case Modifier::Shift:
            s.shift_down = key.down;
            break;
        case Modifier::Alt:
            s.alt_down = key.down;
            break;
        case Modifier::Win:
            s.win_down = key.down;
            break;
    }
    note_held_modifier(key.vk, key.down);
}

// The road up to the typing steps, written once for keyboard_road and handle_key
// and inlined into both: a key-up costs a few comparisons.
[[gnu::always_inline]] inline KeyDecision road(HookState& s, const KeyInput& key, Desk& desk) {
    // Events sent by act_on_key come back through the hook; without this test the engine would
    // take its own output as typing. It stands first, so that injected modifiers do not touch the
    // flags either.
    if (key.extra == MIRT || (key.flags & HOOK_FLAG_INJECTED)) return PASS;
    // An event already seen passes before it can alter the flags or the word a second time.
    if (s.key_repeats.watching()) [[unlikely]] {
        if (s.key_repeats.again({.time = key.time,
                                 .vk = key.vk,
                                 .scan = key.scan,
                                 .flags = key.flags,
                                 .down = key.down}))
            return PASS;
    }
    // Posted ahead of the chord and the engine, so the bar also hears of modifiers and of keys
    // that end up swallowed.
    if (s.published.bar_armed && key.down && s.published.bar_thread != 0)
        desk.post_to_bar(WM_BAR_KEYDOWN, key.vk, 0);

    const Modifier modifier = modifier_of(key.vk);
    // Must precede the chord step, which reads flags that already include this event.
    if (modifier != Modifier::None) note_modifier(s, key, modifier);

    const ChordStep chord =
        s.toggle_mode == 1 ? alt_z_chord(s, key, desk) : ctrl_shift_chord(s, key, modifier);
    if (chord == ChordStep::Pass) return PASS;
    if (chord == ChordStep::Swallow) return SWALLOW;
    if (chord == ChordStep::Tap) {
        KeyDecision tap = send(s, Action::Tap);
        tap.engine = false;
        return tap;
    }

    // From here on the key is a press and no modifier, which typing_road takes for granted.
    if (!key.down || modifier != Modifier::None) return PASS;
    return typing_road(s, key, desk);
}

}  // namespace

KeyDecision keyboard_road(HookState& s, const KeyInput& key, Desk& desk) {
    return road(s, key, desk);
}

// Sending is all or nothing as far as the engine is concerned: unless every event went out, its
// word no longer matches the screen and is reset.
KeyResult act_on_key(HookState& s, const KeyDecision& decision, Desk& desk) {
    switch (decision.action) {
        case Action::Pass:
            return {};
        case Action::Swallow:
            return {.verdict = Verdict::Swallow};
        case Action::Tap:
            // A failed tap is ignored: the toggle has happened either way.
            return {.verdict = Verdict::Swallow, .sent = desk.send_input(decision.events())};
        case Action::Edit:
        case Action::Backspaces:
            break;
    }
    const std::size_t sent = desk.send_input(decision.events());
    if (sent == decision.count) {
        if (decision.action == Action::Edit) ++s.edits;
        return {.verdict = Verdict::Swallow, .sent = sent};
    }
    s.engine.reset();
    // Nothing reached the application, so the user's own key can still go through unchanged. After
    // a partial send it cannot, or it would land in the middle of a half-made edit.
    if (sent == 0) return {};
    // If a press went out and its release did not, that key would stay down for the application.
    // These extra events are not included in the reported count.
    const std::vector<KeyEvent> releases = releases_after_partial_send(decision.events(), sent);
    if (!releases.empty()) desk.send_input(releases);
    return {.verdict = Verdict::Swallow, .sent = sent};
}

namespace {

[[gnu::noinline]] KeyResult handle_key_timed(HookState& s, const KeyInput& key, Desk& desk) {
    const auto started = std::chrono::steady_clock::now();
    const KeyDecision decision = keyboard_road(s, key, desk);
    const KeyResult result = act_on_key(s, decision, desk);
    // Whether the engine took part is known only after the decision, so the clock is started for
    // every key and the time dropped for the others. The sample includes the sending.
    if (decision.engine) s.samples.push_back(std::chrono::steady_clock::now() - started);
    return result;
}

}  // namespace

namespace {

[[gnu::noinline]] KeyResult handle_key_untimed(HookState& s, const KeyInput& key, Desk& desk) {
    const KeyDecision decision = road(s, key, desk);
    // The same result act_on_key gives for Pass, without the call.
    if (decision.action == Action::Pass) return {};
    return act_on_key(s, decision, desk);
}

}  // namespace

// Each test of the shortcut protects a step that needs releases: the repeat filter has to see
// them, Alt+Z mode must note the Z coming up, and a modifier's release changes the flags and may
// complete the chord.
KeyResult handle_key(HookState& s, const KeyInput& key, Desk& desk) {
    // The release of a key that is no modifier, in Ctrl+Shift mode, passes with
    // nothing to note: half of all events, answered here before any other work.
    if (!key.down && !s.stats && s.toggle_mode == 0 && !s.key_repeats.watching() &&
        modifier_of(key.vk) == Modifier::None)
        return {};
    if (s.stats) return handle_key_timed(s, key, desk);
    return handle_key_untimed(s, key, desk);
}

void mouse_road(HookState& s, MouseEvent event, std::int32_t x, std::int32_t y, std::uint32_t time,
                bool inside_popup, Desk& desk) {
    if (s.mouse_repeats.watching() &&
        s.mouse_repeats.again(
            {.time = time, .message = static_cast<std::uint32_t>(event), .x = x, .y = y}))
        return;
    const bool bar = s.published.bar_thread != 0;
    // Packs y into the upper 16 bits and x into the lower: x 10, y 20 gives 20 * 65536 + 10 =
    // 1310730. Masking x keeps the sign bits of a negative value out of y's half, so -1 becomes
    // 0xFFFF.
    const auto point =
        static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) << 16) | (x & 0xFFFF));
    switch (event) {
        case MouseEvent::LeftDown:
            if (bar) desk.post_to_bar(WM_BAR_LBUTTONDOWN, time, point);
            break;
        case MouseEvent::LeftUp:
            if (bar) desk.post_to_bar(WM_BAR_LBUTTONUP, time, point);
            // A release ends no word and spoils no chord; the press has already done both.
            return;
        case MouseEvent::RightDown:
        case MouseEvent::MiddleDown:
        case MouseEvent::Wheel:
        case MouseEvent::HorizontalWheel:
            if (bar && s.published.bar_armed) desk.post_to_bar(WM_BAR_OTHER_INPUT, 0, 0);
            break;
        case MouseEvent::Other:
            return;
    }
    const bool button = event == MouseEvent::LeftDown || event == MouseEvent::RightDown ||
                        event == MouseEvent::MiddleDown;
    // Placed after the posts, so the bar still hears of the click, but before the reset: the word
    // being completed must survive until pick_command replaces it.
    if (button && inside_popup) return;
    // Wheel turns count here as well, so Ctrl with the wheel does not lead to a toggle. They leave
    // the word and the list alone.
    if (s.ctrl_down || s.shift_down) s.chord_spoiled = true;
    if (button) {
        s.engine.reset();
        s.close_command_list(desk);
    }
}

void HookState::pick_command(std::size_t row, Desk& desk) {
    // A dismissed list or a row past its end is ignored before accept can change anything.
    if (commands.dismissed || row >= commands.items.size()) return;
    const ListAction action = commands.accept(row);
    if (apply_list_action(action, desk) != ListResult::Typed || plan_.empty()) return;
    // The result is dropped, since no key is waiting for a verdict. A complete send still counts
    // as an edit.
    act_on_key(*this, send(*this, Action::Edit), desk);
}

// Picks the largest unit that fits and writes the rest as exact decimals, not rounded. For
// 1,250,000 ns the unit is ms, the whole part 1 and the rest 250,000, which gives the digits 2 and
// 5: 1.25ms. Negative durations count as zero.
std::string compact_duration(std::chrono::nanoseconds d) {
    const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    constexpr Unit units[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}, {1, "ns"}};
    for (const Unit& u : units) {
        // The second test catches zero, which is smaller than every unit and comes out as 0ns.
        if (ns >= u.size || u.size == 1) {
            std::string text = std::to_string(ns / u.size);
            std::uint64_t rest = ns % u.size;
            if (rest != 0) {
                std::string frac;
                // Stops once the rest is used up, so there are no trailing zeros, while leading
                // ones are kept: a rest of 50,000 in ms gives 0, then 5, as in 1.05ms.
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
    // Without samples n - 1 would wrap round and back() would have no element to return.
    if (samples.empty()) return "Không có phím nào.\n";
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const auto at = [&](double q) {
        // The position is rounded down. With 10 samples p50 is index 4 (from 4.5) and p99 index 8
        // (from 8.91), so in a short run p99 can lie below the maximum.
        return samples[static_cast<std::size_t>(static_cast<double>(n - 1) * q)];
    };
    return "Phím: " + std::to_string(n) + "  sửa chữ: " + std::to_string(edits) +
           "  độ trễ xử lý p50 " + compact_duration(at(0.5)) + "  p99 " +
           compact_duration(at(0.99)) + "  max " + compact_duration(samples.back()) + "\n";
}

}  // namespace mirtel
