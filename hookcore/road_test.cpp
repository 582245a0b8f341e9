/*
 * Drives the keyboard and mouse road with made-up events and checks the text an application would
 * end up showing. The fixture feeds each key to handle_key, which sees a fake desktop in place of
 * the system; whatever the desktop records as sent, and then the key itself when it passes, is
 * replayed on a small screen model. Tests change the shared config and must apply it before it
 * counts, then compare the screen, the recorded sends, the mode notices or the hook state. Later
 * tests call the statistics, macro-map and edit-encoding functions directly, or split a key into
 * its decision and its act step.
 */
#include "hookcore/road.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/unicode.h"
#include "hookcore/messages.h"

namespace mirtel {
namespace {

// The ids only need to be distinct, non-zero and small enough for 32 bits, because FakeDesk hands
// the same number back as the window's process id.
constexpr WindowId NOTEPAD = 0x100;
constexpr WindowId GAME = 0x200;
constexpr WindowId PASSWORD_BOX = 0x300;

// The desktop as the road sees it: keys held, windows, and what was sent.
class FakeDesk : public Desk {
  public:
    // Holds left and right modifier codes only, since event() inserts nothing else. The
    // side-neutral codes are worked out from these in key_down_now, so tests insert LShift, never
    // Shift.
    std::set<std::uint16_t> held;
    bool caps = false;
    WindowId foreground = NOTEPAD;
    std::map<WindowId, std::string> exe{
        {NOTEPAD, "notepad.exe"}, {GAME, "game.exe"}, {PASSWORD_BOX, "login.exe"}};
    std::set<WindowId> fullscreen{GAME};
    std::set<WindowId> password{PASSWORD_BOX};
    std::size_t accept = SIZE_MAX;  // how many events each send_input takes
    std::vector<std::vector<KeyEvent>> sends;
    std::vector<std::string> reports;
    std::vector<std::uint32_t> bar_posts;

    bool key_down_now(std::uint16_t v) override {
        if (v == vk::Control) return held.count(vk::LControl) || held.count(vk::RControl);
        if (v == vk::Shift) return held.count(vk::LShift) || held.count(vk::RShift);
        if (v == vk::Menu) return held.count(vk::LMenu) || held.count(vk::RMenu);
        return held.count(v) > 0;
    }
    bool caps_lock_on() override { return caps; }
    WindowId foreground_window() override { return foreground; }
    // Window and process share one number, so a test can name a window's process by casting the
    // window id, as the password watcher row does.
    std::uint32_t window_process(WindowId w) override { return static_cast<std::uint32_t>(w); }
    bool is_fullscreen_window(WindowId w) override { return fullscreen.count(w) > 0; }
    bool focused_password_edit(WindowId w) override { return password.count(w) > 0; }
    // Indexing the map adds an empty name for a window it does not know, so a test that uses a new
    // id has to set its exe name first.
    std::string process_image_name(WindowId w) override { return exe[w]; }
    std::size_t send_input(std::span<const KeyEvent> events) override {
        // Takes the first n events and drops the rest. A refused call is still recorded, as an
        // empty entry, so the size of sends counts calls and not successful ones: with accept at 0
        // each call adds one empty vector.
        const std::size_t n = std::min(accept, events.size());
        sends.emplace_back(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    // Keeps the message number alone, in posting order; the two parameters are dropped, so tests
    // can check which messages went out but not what they carried.
    void post_to_bar(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        bar_posts.push_back(message);
    }
    void unregister_hotkey(int) override {}
    bool register_hotkey(int, Hotkey) override { return true; }
    void report(std::string_view text) override { reports.emplace_back(text); }
};

// Replays the application's view of the keys: what passes is typed by the key
// itself, what the agent sends is applied as the application would.
class Screen {
  public:
    // Only key-downs type. Shift and Ctrl are read from the desktop's left-hand keys, so the
    // caller must update held first; a right Shift held during a letter would still give a small
    // one here.
    void apply_pass(const KeyInput& key, const FakeDesk& desk) {
        if (!key.down) return;
        KeyboardState kb{.shift = desk.held.count(vk::LShift) > 0, .caps_lock = desk.caps};
        kb.ctrl = desk.held.count(vk::LControl) > 0;
        const Input in = vk_to_input(key.vk, kb);
        if (in == Input::Backspace) {
            if (!text.empty()) text.pop_back();
        } else if (key.vk == vk::Space) {
            // Space is matched by its key code before the character branch, so it is typed even
            // while Ctrl is held, unlike letters.
            text.push_back(U' ');
        } else if (static_cast<std::uint32_t>(in) < 0x110000 && !kb.ctrl) {
            text.push_back(static_cast<char32_t>(in));
        }
    }
    // Backspace removes one code point, so a base letter followed by a combining mark needs two.
    // That is what lets the charset tests catch an edit that deletes too little.
    void apply_sent(const std::vector<KeyEvent>& events) {
        for (const KeyEvent& e : events) {
            if (e.flags & EVENT_KEYUP) continue;
            if (e.flags & EVENT_UNICODE) {
                const bool low = e.scan >= 0xDC00 && e.scan < 0xE000;
                if (low && !text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) {
                    // Joins a surrogate pair into one code point, so a single Backspace removes it
                    // whole. For 𝕍 the halves are D835 and DD4D: 0x10000 + (0x35 << 10) + 0x14D =
                    // 0x1D54D.
                    text.back() = 0x10000 + ((text.back() - 0xD800) << 10) + (e.scan - 0xDC00);
                } else {
                    text.push_back(e.scan);
                }
            } else if (e.vk == vk::Back) {
                if (!text.empty()) text.pop_back();
            } else if (e.vk == vk::Space) {
                text.push_back(U' ');
            } else if (e.vk >= 'A' && e.vk <= 'Z') {
                // A letter sent by key code always becomes a small one; Shift among the sent
                // events is not tracked.
                text.push_back(static_cast<char32_t>(e.vk - 'A' + 'a'));
            }
        }
    }
    std::u32string text;
};

std::string utf8(std::u32string_view s) { return unicode::encode_utf8(s); }

// Each test gets a new fixture, starting in Notepad with a default config already applied and
// Vietnamese typing on. The notices channel is shared with the state, so the test can read what
// the state sends.
class Road : public testing::Test {
  protected:
    Road() {
        state.notice_sender = notices;
        apply();
    }
    // Builds a new LoadedConfig without a macro table from config, so edits to config have no
    // effect until this runs. Tests that need macros fill a LoadedConfig themselves and call
    // apply_config directly.
    void apply() {
        LoadedConfig loaded;
        loaded.config = config;
        state.apply_config(loaded, desk);
    }

    // One key event; the screen follows what the application would get.
    Verdict event(std::uint16_t v, bool down, std::uint64_t extra = 0, std::uint32_t flags = 0) {
        const KeyInput key{.vk = v,
                           .scan = static_cast<std::uint16_t>(v + 1000),
                           .flags = flags,
                           .extra = extra,
                           .down = down,
                           .time = ++clock_};
        // The held set changes before the key is handled, so key_down_now already agrees with the
        // event. A test that wants the system to disagree has to edit desk.held afterwards.
        if (modifier_bit(v)) {
            if (down) {
                desk.held.insert(v);
            } else {
                desk.held.erase(v);
            }
        }
        // Remembers where this key's sends begin, since one key can cause more than one send. They
        // are replayed before the key itself, because they go out while the key is still being
        // decided.
        const std::size_t before = desk.sends.size();
        const Verdict verdict = handle_key(state, key, desk).verdict;
        for (std::size_t i = before; i < desk.sends.size(); ++i) screen.apply_sent(desk.sends[i]);
        if (verdict == Verdict::Pass) screen.apply_pass(key, desk);
        return verdict;
    }
    void tap(std::uint16_t v) {
        event(v, true);
        event(v, false);
    }
    // Letters, digits and space typed as keys; '<' is Backspace.
    void type(std::string_view keys) {
        for (char c : keys) {
            if (c == '<') {
                tap(vk::Back);
            } else if (c == ' ') {
                tap(vk::Space);
            } else if (c >= 'a' && c <= 'z') {
                tap(static_cast<std::uint16_t>(c - 'a' + 'A'));
            } else if (c >= 'A' && c <= 'Z') {
                event(vk::LShift, true);
                tap(static_cast<std::uint16_t>(c));
                event(vk::LShift, false);
            } else {
                tap(static_cast<std::uint16_t>(c));
            }
        }
    }
    std::string shown() const { return utf8(screen.text); }
    // Empties the channel, so a later call returns only the notices sent since this one.
    std::vector<bool> drain_notices() {
        std::vector<bool> out;
        while (auto v = notices->try_receive()) out.push_back(*v);
        return out;
    }

    Config config;
    std::uint32_t clock_ = 0;  // every event a new time, as the system stamps them
    FakeDesk desk;
    Screen screen;
    std::shared_ptr<Channel<bool>> notices = std::make_shared<Channel<bool>>();
    HookState state;
};

// The tone key comes after the whole syllable, as in "tieengs": the s must go back and mark the ê,
// not the last letter.
TEST_F(Road, TelexSentenceArrivesInUnicode) {
    type("tieengs Vieetj ");
    EXPECT_EQ(shown(), "tiếng Việt ");
}

// Two Backspaces take the t and the ệ off "việt" and leave "vi"; typing the rest again must
// compose on top of what is left.
TEST_F(Road, BackspaceInsideAWord) {
    type("vieetj<<");
    EXPECT_EQ(shown(), "vi");
    type("eetj");
    EXPECT_EQ(shown(), "việt");
}

TEST_F(Road, OwnAndInjectedInputNeverReachesTheEngine) {
    // The agent's own events are recognised by the MIRT mark in extra, other programs' by the
    // injected flag. Both pass without adding a letter to the word, so the engine's count stays 0;
    // handling its own output would make the agent edit its own edits.
    EXPECT_EQ(event('A', true, MIRT), Verdict::Pass);
    EXPECT_EQ(event('S', true, 0, HOOK_FLAG_INJECTED), Verdict::Pass);
    EXPECT_EQ(state.engine.out.count, 0);
    EXPECT_TRUE(desk.sends.empty());
}

struct CharsetRow {
    Charset charset;
    const char* keys;
    std::u32string expected;
};

class RoadCharset : public Road, public testing::WithParamInterface<CharsetRow> {};

// The screen is compared as stored, code point by code point, so a precomposed ế and ê plus a mark
// count as different even though they look alike.
TEST_P(RoadCharset, OutputAndBackspaceInTheCharset) {
    const CharsetRow& row = GetParam();
    config.typing.charset = row.charset;
    apply();
    type(row.keys);
    EXPECT_EQ(utf8(screen.text), utf8(row.expected))
        << "keys " << row.keys << " charset " << int(row.charset);
}

// In the composite set only the tone is split off, and ê stays one character. "tiees<<x" puts t,
// i, ê and the mark on screen; the first Backspace removes two of them, the second removes the i,
// and x then gives "tx". In "tieens<" only the n goes, so the mark must survive.
INSTANTIATE_TEST_SUITE_P(
    Sets, RoadCharset,
    testing::Values(CharsetRow{Charset::Unicode, "tieengs ", U"tiếng "},
                    CharsetRow{Charset::UnicodeComposite, "tieengs ", U"tiê\u0301ng "},
                    // Backspace after the toned letter deletes both of its characters.
                    CharsetRow{Charset::UnicodeComposite, "tiees<", U"ti"},
                    CharsetRow{Charset::UnicodeComposite, "tiees<<x", U"tx"},
                    CharsetRow{Charset::UnicodeComposite, "tieens<", U"tiê\u0301"}));

TEST_F(Road, FailedSendLetsTheKeyThroughAndStartsAFreshWord) {
    type("tiee");  // "tiê" shown; the second e was replaced
    // Nothing of the tone edit goes out, so the s has to pass and appear as typed, otherwise the
    // user's key would be lost. The engine's word no longer matches the screen after that, which
    // is why it is dropped.
    desk.accept = 0;
    EXPECT_EQ(event('S', true), Verdict::Pass);
    event('S', false);
    EXPECT_EQ(shown(), "tiês");
    EXPECT_EQ(state.engine.out.count, 0);  // the word was reset
    desk.accept = SIZE_MAX;
    // The space and a new "aa" show that composing works again once sending succeeds, and that the
    // old word is not touched.
    type(" aa");
    EXPECT_EQ(shown(), "tiês â");
}

TEST_F(Road, PartlySentEditReleasesWhatWentDown) {
    // These three letters pass without any send, so both recorded sends below come from the E
    // alone.
    type("tie");
    desk.accept = 1;  // only the Backspace down of the next edit goes out
    // The key is swallowed even though the edit was cut short: part of it has already reached the
    // application, and letting the E through would add to a half-done edit. The second send
    // releases the Back key, which would otherwise stay down.
    EXPECT_EQ(event('E', true), Verdict::Swallow);
    ASSERT_EQ(desk.sends.size(), 2u);
    EXPECT_EQ(desk.sends[1].size(), 1u);
    EXPECT_EQ(desk.sends[1][0].vk, vk::Back);
    EXPECT_TRUE(desk.sends[1][0].flags & EVENT_KEYUP);
    EXPECT_EQ(state.engine.out.count, 0);
}

// The notice carries the new mode: false when Vietnamese goes off, true when it comes back.
// Letting go of Shift alone sends nothing; the toggle waits until Ctrl is up too. The second round
// uses the right-hand keys in the opposite order, so neither side nor order matters.
TEST_F(Road, CtrlShiftTogglesOnceOnTheLastRelease) {
    event(vk::LControl, true);
    event(vk::LShift, true);
    event(vk::LShift, false);
    EXPECT_TRUE(drain_notices().empty());
    event(vk::LControl, false);
    EXPECT_EQ(drain_notices(), std::vector<bool>{false});
    EXPECT_FALSE(state.vietnamese);
    type("tieengs ");
    EXPECT_EQ(shown(), "tieengs ");
    event(vk::RShift, true);
    event(vk::RControl, true);
    event(vk::RControl, false);
    event(vk::RShift, false);
    EXPECT_EQ(drain_notices(), std::vector<bool>{true});
    type("dd");
    EXPECT_EQ(shown(), "tieengs đ");
}

// A shortcut such as Ctrl+Shift+A, or a click with both keys held, uses the modifiers for
// something else, so letting go of them afterwards must not change the mode.
TEST_F(Road, CtrlShiftSpoiledByAKeyOrAClick) {
    event(vk::LControl, true);
    event(vk::LShift, true);
    event('A', true);
    event('A', false);
    event(vk::LShift, false);
    event(vk::LControl, false);
    EXPECT_TRUE(drain_notices().empty());

    event(vk::LControl, true);
    event(vk::LShift, true);
    mouse_road(state, MouseEvent::LeftDown, 10, 10, 0, false, desk);
    event(vk::LShift, false);
    event(vk::LControl, false);
    EXPECT_TRUE(drain_notices().empty());
    EXPECT_TRUE(state.vietnamese);
}

class RoadAltZ : public Road {
  protected:
    // The base constructor has already applied the default toggle, so the new one needs a second
    // apply(). Its capitals and trailing space are deliberate input: the tests below expect it to
    // be read as the Alt+Z mode.
    RoadAltZ() {
        config.keys.toggle = "Alt+Z ";
        apply();
    }
};

// Three Z events are swallowed but only one notice is sent, so holding Z does not flip the mode
// back and forth. As the application sees no Z, the Alt release would look like a lone Alt and
// open the menu bar; the single down-and-up tap of VK_NONE_TAP prevents that.
TEST_F(RoadAltZ, AltZTogglesAndSwallowsPressRepeatsAndRelease) {
    EXPECT_EQ(state.toggle_mode, 1);
    event(vk::LMenu, true);
    EXPECT_EQ(event(vk::Z, true), Verdict::Swallow);
    EXPECT_EQ(event(vk::Z, true), Verdict::Swallow);  // auto-repeat
    EXPECT_EQ(event(vk::Z, false), Verdict::Swallow);
    event(vk::LMenu, false);
    EXPECT_EQ(drain_notices(), std::vector<bool>{false});
    ASSERT_EQ(desk.sends.size(), 1u);
    ASSERT_EQ(desk.sends[0].size(), 2u);
    EXPECT_EQ(desk.sends[0][0].vk, VK_NONE_TAP);
    EXPECT_EQ(desk.sends[0][1].flags, EVENT_KEYUP);
}

// The state has seen Alt go down but key_down_now says it is up, and the system's answer wins. The
// release must pass like the press, or the application would see Z go down and never come up.
TEST_F(RoadAltZ, SystemDisagreeingLetsPressAndReleaseThrough) {
    event(vk::LMenu, true);
    desk.held.erase(vk::LMenu);  // the system never saw Alt go down
    EXPECT_EQ(event(vk::Z, true), Verdict::Pass);
    EXPECT_EQ(event(vk::Z, false), Verdict::Pass);
    EXPECT_TRUE(drain_notices().empty());
    EXPECT_TRUE(state.vietnamese);
}

// An extra Ctrl makes it a different shortcut, which belongs to the application. The Ctrl+Shift
// part checks that the default chord is off while Alt+Z is chosen.
TEST_F(RoadAltZ, CtrlAltZAndCtrlShiftDoNothing) {
    event(vk::LControl, true);
    event(vk::LMenu, true);
    EXPECT_EQ(event(vk::Z, true), Verdict::Pass);
    EXPECT_EQ(event(vk::Z, false), Verdict::Pass);
    event(vk::LMenu, false);
    event(vk::LShift, true);
    event(vk::LShift, false);
    event(vk::LControl, false);
    EXPECT_TRUE(drain_notices().empty());
}

// A chord begun under the old toggle must not finish under the new one, so changing the mode
// clears ctrl_down. The second apply() has the same toggle, and the flag set by hand survives it.
TEST_F(Road, ToggleModeChangeClearsTheChordFlags) {
    event(vk::LControl, true);
    EXPECT_TRUE(state.ctrl_down);
    config.keys.toggle = "alt+z";
    apply();
    EXPECT_FALSE(state.ctrl_down);
    state.ctrl_down = true;
    apply();  // unchanged: flags left alone
    EXPECT_TRUE(state.ctrl_down);
}

// Each row types "vie" normally, "es" while keys are skipped, then "s " normally again. The screen
// must read "vieess ": had the engine kept "vie" across the gap, the last s would have put a tone
// on it, at a place the screen no longer matches.
TEST_F(Road, SkippedKeysPassAndTheNextWordStartsFresh) {
    struct Row {
        const char* name;
        WindowId window;
        bool game_mode;
        std::uint32_t password_pid;
    };
    const Row rows[] = {
        {"password edit", PASSWORD_BOX, false, 0},
        {"password watcher", NOTEPAD, false, static_cast<std::uint32_t>(NOTEPAD)},
        {"full-screen in game mode", GAME, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        config.behaviour.game_mode = row.game_mode;
        apply();
        screen.text.clear();
        desk.foreground = NOTEPAD;
        type("vie");
        desk.foreground = row.window;
        // In the watcher row the window stays Notepad and only this process id makes the keys
        // skip; it must go back to 0 before the last keys are typed.
        state.published.password_pid = row.password_pid;
        type("es");
        state.published.password_pid = 0;
        desk.foreground = NOTEPAD;
        type("s ");
        EXPECT_EQ(shown(), "vieess ");
    }
}

// Game mode alone does not stop typing: Notepad is not in the fullscreen set, so "ddi" still
// composes.
TEST_F(Road, GameModeLeavesOtherWindowsTyping) {
    config.behaviour.game_mode = true;
    apply();
    type("ddi ");
    EXPECT_EQ(shown(), "đi ");
}

// Besides the text, the empty sends show that the engine did not compose and undo, but left every
// key alone.
TEST_F(Road, DisabledApplicationKeepsTheWordUntouched) {
    config.apps["notepad.exe"].enabled = false;
    apply();
    type("tieengs ");
    EXPECT_EQ(shown(), "tieengs ");
    EXPECT_TRUE(desk.sends.empty());
}

TEST_F(Road, PerApplicationRules) {
    config.apps["game.exe"].method = Method::Vni;
    config.apps["game.exe"].charset = Charset::UnicodeComposite;
    config.apps["game.exe"].vietnamese = false;
    config.apps["chrome.exe"].fix_autocomplete = false;
    config.apps["notepad.exe"].fix_autocomplete = true;
    desk.exe[GAME] = "game.exe";
    desk.exe[0x400] = "chrome.exe";
    desk.exe[0x500] = "msedge.exe";
    apply();

    // The game rule sets method, charset and mode together. Moving on to Notepad, whose rule names
    // none of them, brings method and charset back to the global values, while the mode stays as
    // the game left it.
    state.on_foreground_change(desk, GAME);
    EXPECT_EQ(state.engine.options.method, Method::Vni);
    EXPECT_EQ(state.charset, Charset::UnicodeComposite);
    EXPECT_FALSE(state.vietnamese);

    state.on_foreground_change(desk, NOTEPAD);  // no vietnamese value: mode unchanged
    EXPECT_EQ(state.engine.options.method, Method::Telex);
    EXPECT_EQ(state.charset, Charset::Unicode);
    EXPECT_FALSE(state.vietnamese);
    EXPECT_TRUE(state.fix_autocomplete);

    state.on_foreground_change(desk, 0x400);
    EXPECT_FALSE(state.fix_autocomplete);
    // This program has no rule of its own, so the fix is on here without being asked for, and the
    // global switch below turns it off. Chrome's rule had already turned it off for Chrome alone.
    state.on_foreground_change(desk, 0x500);
    EXPECT_TRUE(state.fix_autocomplete);
    config.behaviour.fix_autocomplete = false;
    apply();
    state.on_foreground_change(desk, 0x500);
    EXPECT_FALSE(state.fix_autocomplete);
}

// The dot is typed after the first e, so the edit has to delete two characters, the dot and the e,
// before it types ê. A Backspace count that forgot the dot would leave "eê" on screen.
TEST_F(Road, AutocompleteFixSendsAMiddleDotFirst) {
    desk.exe[NOTEPAD] = "chrome.exe";
    apply();
    state.on_foreground_change(desk, NOTEPAD);
    type("ee");
    ASSERT_EQ(desk.sends.size(), 1u);
    EXPECT_EQ(desk.sends[0][0].scan, 0xB7);
    EXPECT_EQ(shown(), "ê");
}

// After a click the caret may be anywhere, so the s must not reach back to put a tone on "viet"
// but simply be typed.
TEST_F(Road, ClickEndsTheWord) {
    type("viet");
    mouse_road(state, MouseEvent::LeftDown, 5, 5, 0, false, desk);
    type("s");
    EXPECT_EQ(shown(), "viets");
}

TEST_F(Road, CapsLockAndShiftGiveSmallLetters) {
    desk.caps = true;
    // Shift goes straight into held, with no key event. The letters passed to type() are small, so
    // it never presses or releases Shift itself and the key stays held for both.
    desk.held.insert(vk::LShift);
    type("ab");
    desk.held.clear();
    EXPECT_EQ(shown(), "ab");
}

TEST(Stats, ReportPicksTruncatedIndices) {
    EXPECT_EQ(stats_report({}, 0), "Không có phím nào.\n");
    using std::chrono::nanoseconds;
    EXPECT_EQ(stats_report({nanoseconds(850'000)}, 1),
              "Phím: 1  sửa chữ: 1  độ trễ xử lý p50 850µs  p99 850µs  max 850µs\n");
    std::vector<nanoseconds> hundred;
    // The samples go in from longest to shortest, so the report has to sort them. With 100 values,
    // 99 * 0.5 = 49.5 is cut to index 49, which is 50µs, and 99 * 0.99 = 98.01 to index 98, which
    // is 99µs; rounding up would give 51 and 100.
    for (int i = 100; i >= 1; --i) hundred.push_back(nanoseconds(i * 1000));
    EXPECT_EQ(stats_report(hundred, 7),
              "Phím: 100  sửa chữ: 7  độ trễ xử lý p50 50µs  p99 99µs  max 100µs\n");
    EXPECT_EQ(compact_duration(nanoseconds(1'250'000)), "1.25ms");
    EXPECT_EQ(compact_duration(nanoseconds(2'000'000'000)), "2s");
    EXPECT_EQ(compact_duration(nanoseconds(17)), "17ns");
}

}  // namespace
}  // namespace mirtel

namespace mirtel {
namespace {

// The section is stored as "zalo.exe" and asked for as "Zalo.exe", so the lookup ignores case. Its
// "ko" hides the global one, while "dc", which it lacks, still comes from the global entries.
TEST(MacroMapFor, ApplicationSectionLaidOverTheGlobalEntries) {
    auto table = std::make_shared<MacroTable>();
    table->insert("", "ko", "không");
    table->insert("", "dc", "được");
    table->insert("zalo.exe", "ko", "khong co");
    const std::shared_ptr<const MacroTable> shared = table;
    const auto zalo = macro_map_for(shared, "Zalo.exe");
    ASSERT_NE(zalo->find("ko"), nullptr);
    EXPECT_EQ(*zalo->find("ko"), "khong co");
    EXPECT_EQ(*zalo->find("dc"), "được");
    const auto other = macro_map_for(shared, "notepad.exe");
    EXPECT_EQ(*other->find("ko"), "không");

    auto global_only = std::make_shared<MacroTable>();
    global_only->insert("", "ko", "không");
    const std::shared_ptr<const MacroTable> g = global_only;
    // Compares addresses: with no section to lay over them, the global entries are handed out as
    // they are, so nothing is built for programs without macros of their own.
    EXPECT_EQ(macro_map_for(g, "x.exe").get(), &g->global);  // shared, not copied
}

}  // namespace
}  // namespace mirtel

namespace mirtel {
namespace {

// The engine counts letters from the end of the old word, but the application deletes stored
// characters. In the composite set ế is ê plus a mark, so one letter becomes two Backspaces;
// asking for five from the single letter ấ is cut to that letter, again two.
TEST(EncodeEdit, BackspacesCountCharactersOfTheOutputSet) {
    struct Row {
        Charset charset;
        std::u32string_view old_word;
        std::uint64_t backspaces;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {Charset::Unicode, U"tiế", 1, 1},
        {Charset::UnicodeComposite, U"tiế", 1, 2},
        {Charset::UnicodeComposite, U"tiê", 1, 1},
        {Charset::VniWindows, U"tiế", 2, 3},  // i, then e + two marks
        {Charset::VniWindows, U"đi", 2, 2},
        {Charset::Tcvn3, U"tiế", 1, 1},
        {Charset::UnicodeComposite, U"ấ", 5, 2},  // more than the word: the whole word
    };
    for (const Row& row : rows) {
        const EncodedEdit edit =
            encode_edit(row.charset, WordBuf::from(row.old_word), row.backspaces, U"");
        EXPECT_EQ(edit.backspaces, row.expected)
            << "charset " << int(row.charset) << " backspaces " << row.backspaces;
    }
    // ệ becomes ê with a dot below, so the circumflex stays in the base letter and only the tone
    // is split off.
    EXPECT_EQ(encode_edit(Charset::UnicodeComposite, {}, 0, U"Việt").text, U"Viê\u0323t");
}

}  // namespace
}  // namespace mirtel

namespace mirtel {
namespace {

// The engine and the state must point at the same map, and both become null together. An
// application's macros rule waits for a foreground change, while turning macros off globally drops
// the whole table at once, even though the loaded file still has entries.
TEST_F(Road, MacrosFollowTheSettingAndTheRule) {
    LoadedConfig loaded;
    loaded.config = config;
    loaded.macros.emplace();
    loaded.macros->insert("", "ko", "không");
    state.apply_config(loaded, desk);
    ASSERT_NE(state.app_macros, nullptr);
    EXPECT_EQ(state.engine.macros, state.app_macros);

    loaded.config.apps["notepad.exe"].macros = false;
    state.apply_config(loaded, desk);
    EXPECT_NE(state.app_macros, nullptr);  // no window in front yet
    state.on_foreground_change(desk, NOTEPAD);
    EXPECT_EQ(state.app_macros, nullptr);
    EXPECT_EQ(state.engine.macros, nullptr);

    loaded.config.apps.clear();
    loaded.config.typing.macros = false;
    state.apply_config(loaded, desk);
    EXPECT_EQ(state.macro_table, nullptr);
    EXPECT_EQ(state.app_macros, nullptr);
}

struct WordListRow {
    std::vector<std::string> always_english;
    std::vector<std::string> always_vietnamese;
    const char* keys;
    const char* expected;
};

class RoadWordLists : public Road, public testing::WithParamInterface<WordListRow> {};

// The lists are taken as the file writes them: entries trimmed and lower-cased.
TEST_P(RoadWordLists, UserListsDecideTheWordEnd) {
    const WordListRow& row = GetParam();
    config.english.always_english = row.always_english;
    config.english.always_vietnamese = row.always_vietnamese;
    apply();
    type(row.keys);
    EXPECT_EQ(shown(), row.expected)
        << "keys '" << row.keys << "' always_english " << testing::PrintToString(row.always_english)
        << " always_vietnamese " << testing::PrintToString(row.always_vietnamese);
}

// Entries are matched against the keys as typed, not the composed word: " Vieetj " keeps "vieetj"
// from becoming "việt". Without a list "boom" stays as typed, and listing it as Vietnamese turns
// it into "bôm".
INSTANTIATE_TEST_SUITE_P(Lists, RoadWordLists,
                         testing::Values(WordListRow{.always_english = {},
                                                     .always_vietnamese = {},
                                                     .keys = "vieetj ",
                                                     .expected = "việt "},
                                         WordListRow{.always_english = {" Vieetj "},
                                                     .always_vietnamese = {},
                                                     .keys = "vieetj ",
                                                     .expected = "vieetj "},
                                         WordListRow{.always_english = {},
                                                     .always_vietnamese = {},
                                                     .keys = "boom ",
                                                     .expected = "boom "},
                                         WordListRow{.always_english = {},
                                                     .always_vietnamese = {"BOOM"},
                                                     .keys = "boom ",
                                                     .expected = "bôm "}));

TEST_F(Road, SuggestionTriggerNeedsOnePunctuationAndMacros) {
    LoadedConfig loaded;
    loaded.config = config;
    loaded.config.commands.enabled = true;
    loaded.macros.emplace();
    loaded.macros->insert("", "ko", "không");
    state.apply_config(loaded, desk);
    EXPECT_EQ(state.trigger, '/');
    // Two characters, a letter and an empty value are each refused, and -1 stands for no trigger.
    for (const char* trigger : {"//", "a", ""}) {
        loaded.config.commands.trigger = trigger;
        state.apply_config(loaded, desk);
        EXPECT_EQ(state.trigger, -1) << "trigger '" << trigger << "'";
    }
    // A valid trigger is put back first, so the last -1 can only come from macros being off.
    loaded.config.commands.trigger = "/";
    loaded.config.typing.macros = false;
    state.apply_config(loaded, desk);
    EXPECT_EQ(state.trigger, -1);
}

}  // namespace
}  // namespace mirtel

namespace mirtel {
namespace {

TEST_F(Road, VietnameseMacroTypedThroughTheRoad) {
    LoadedConfig loaded;
    loaded.config = config;
    loaded.macros.emplace();
    loaded.macros->insert("", "vn", "Việt Nam");
    loaded.macros->insert("", "ck", "chuyển khoản 𝕍");  // beyond the BMP: a surrogate pair
    state.apply_config(loaded, desk);
    type("vn ck ");
    EXPECT_EQ(shown(), "Việt Nam chuyển khoản 𝕍 ");
    // The capital in the typed abbreviation does not stop the match, and the expansion keeps its
    // own letter case.
    type("Vn ");
    EXPECT_EQ(shown(), "Việt Nam chuyển khoản 𝕍 Việt Nam ");
}

// The decision sends nothing: every event leaves through the act step.
TEST_F(Road, TheRoadDecidesAndOnlyTheActStepSends) {
    type("tie");
    const std::size_t sends = desk.sends.size();
    // Calls the decision step directly, so the screen model is not updated and the clock is
    // advanced by hand. The recorded sends must not grow until act_on_key runs.
    const KeyDecision decision =
        keyboard_road(state, {.vk = 'E', .scan = 18, .down = true, .time = ++clock_}, desk);
    EXPECT_EQ(desk.sends.size(), sends);
    ASSERT_EQ(decision.action, Action::Edit) << action_name(decision.action);
    ASSERT_FALSE(decision.events().empty());
    EXPECT_EQ(decision.events()[0].vk, vk::Back);
    desk.accept = 1;
    const KeyResult result = act_on_key(state, decision, desk);
    EXPECT_EQ(result.verdict, Verdict::Swallow);
    EXPECT_EQ(result.sent, 1u);
}

TEST_F(Road, PublishedValuesComeWithTheState) {
    // Only the press of A posts a message, not its release, so the tap and two mouse events give
    // exactly three messages in order. With bar_armed off, the same tap posts none.
    state.published = {.password_pid = 0, .bar_thread = 42, .bar_armed = true};
    tap('A');
    mouse_road(state, MouseEvent::RightDown, 1, 1, 5, false, desk);
    mouse_road(state, MouseEvent::LeftUp, 1, 1, 6, false, desk);
    EXPECT_EQ(desk.bar_posts,
              (std::vector<std::uint32_t>{WM_BAR_KEYDOWN, WM_BAR_OTHER_INPUT, WM_BAR_LBUTTONUP}));
    state.published.bar_armed = false;
    desk.bar_posts.clear();
    tap('A');
    EXPECT_TRUE(desk.bar_posts.empty());
}

// While a renewal has two hooks installed, the event the first let through comes
// again through the second; it passes untouched, and the word goes on.
TEST_F(Road, AnEventDeliveredTwiceIsHandledOnce) {
    type("vie");
    state.hooks_renewed(clock_);
    // The same object is passed twice and so keeps its time, unlike event(), which stamps a new
    // one on every key. The first pass edits the word and swallows the E; the copy must neither
    // add a letter nor send anything.
    const KeyInput e{.vk = 'E', .scan = 18, .down = true, .time = ++clock_};
    EXPECT_EQ(handle_key(state, e, desk).verdict, Verdict::Swallow);
    const std::size_t sends = desk.sends.size();
    EXPECT_EQ(handle_key(state, e, desk).verdict, Verdict::Pass);
    EXPECT_EQ(desk.sends.size(), sends);
    const KeyInput space{.vk = vk::Space, .scan = 57, .down = true, .time = ++clock_};
    handle_key(state, space, desk);
    const std::size_t after_space = desk.sends.size();
    EXPECT_EQ(handle_key(state, space, desk).verdict, Verdict::Pass);
    EXPECT_EQ(desk.sends.size(), after_space);  // the word ended once; nothing was typed twice
    EXPECT_EQ(state.engine.out.count, 0);
}

struct ReloadRow {
    // The expected outcome of one reload: whether the word and the table survive, and how many
    // global macros there are afterwards.
    const char* name;
    std::function<void(LoadedConfig&)> change;
    bool untouched;  // same word, same table
    std::size_t entries;
};

// A reload that finds the same configuration and macros leaves the word being typed.
TEST_F(Road, ReloadDecision) {
    const ReloadRow rows[] = {
        {"equal configuration and macros", [](LoadedConfig&) {}, true, 1},
        {"changed typing options", [](LoadedConfig& l) { l.config.typing.method = Method::Vni; },
         false, 1},
        {"changed macros", [](LoadedConfig& l) { l.macros->insert("", "dc", "được"); }, false, 2},
    };
    for (const ReloadRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedConfig loaded;
        loaded.config = config;
        loaded.macros.emplace();
        loaded.macros->insert("", "ko", "không");
        state.apply_config(loaded, desk);
        const auto table = state.macro_table;
        type("vieet");
        const WordBuf before = state.engine.out;
        LoadedConfig next = loaded;
        row.change(next);
        // Must be asked before apply_config, which makes next the current settings, after which
        // the answer would no longer tell the rows apart.
        EXPECT_EQ(same_settings(state, next), row.untouched);
        state.apply_config(next, desk);
        EXPECT_EQ(state.engine.out == before, row.untouched);
        // Compares identity, not content: the row that changes the typing method has equal macros
        // and still expects a new table.
        EXPECT_EQ(state.macro_table == table, row.untouched);
        ASSERT_NE(state.macro_table, nullptr);
        EXPECT_EQ(state.macro_table->global.size(), row.entries);
        // Ends the word, so the next row starts typing with nothing left over.
        type(" ");
    }
}

}  // namespace
}  // namespace mirtel
