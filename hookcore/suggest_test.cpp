// The suggestion list, the caret search, the popup's layout and the relay's
// supervision: the decisions, on fakes.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "core/unicode.h"
#include "hookcore/caret.h"
#include "hookcore/command_list.h"
#include "hookcore/popup_layout.h"
#include "hookcore/quiet_desk.h"
#include "hookcore/relay.h"
#include "hookcore/road.h"

namespace mirtel {
namespace {

// Texts are compared as code points, so "việt" counts as four characters here although its UTF-8
// form is longer.
std::u32string u32(std::string_view s) { return unicode::decode_utf8_lossy(s); }

// The keys overlap on purpose of the rows below: "vn" begins "vna" and "vnd", "ng" begins "nga",
// and "dd" and "đi" can both match the same two d keys, one by the keys typed and one by the
// composed letter.
MacroMap sample_map() {
    MacroMap m;
    m.insert("vn", "Việt Nam");
    m.insert("vnd", "đồng");
    m.insert("vna", "Vietnam Airlines");
    m.insert("dd", "đi đâu");
    m.insert("đi", "go");
    m.insert("ng", "người");
    m.insert("nga", "Nga");
    return m;
}

// One tracker step: the input and the engine's word after it.
struct Step {
    // A code point, or one of the two markers BS and BREAK, which stand for keys that add no
    // character to the word.
    std::uint32_t input;
    // The composed word, not the keys: after d, d it is "đ". It is empty after a space or the
    // trigger, which end the word before them.
    std::string word;
};
constexpr std::uint32_t BS = TRACK_BACKSPACE;
constexpr std::uint32_t BREAK = TRACK_BREAK;

struct TrackRow {
    // Also becomes the name of the test instance, so it must be unique among the rows and hold
    // only characters that gtest accepts in a name.
    const char* name;
    std::vector<Step> steps;
    // This and the two fields below describe the list after the last step; the states in between
    // are not checked.
    bool capturing;
    // The keys typed since the trigger, uncomposed: "dd" even where the engine's word is "đ".
    std::string prefix;
    std::vector<std::string> keys;
};

class Tracker : public testing::TestWithParam<TrackRow> {};

// Plays one row's steps into a fresh tracker that starts without a boundary. A row that is to
// capture must therefore make its own boundary first, with a space or BREAK.
TEST_P(Tracker, FollowsTheKeys) {
    const TrackRow& row = GetParam();
    const MacroMap map = sample_map();
    CommandList list;
    list.trigger_char = U'/';
    list.reset(false);  // after a letter: no boundary
    for (const Step& step : row.steps) list.track(step.input, u32(step.word), &map);
    EXPECT_EQ(list.capturing, row.capturing);
    EXPECT_EQ(list.prefix, row.prefix);
    std::vector<std::string> keys;
    for (const CommandRow& r : list.items) keys.push_back(r.key);
    EXPECT_EQ(keys, row.keys);
}

// An exact match leads its row's keys, as "vn" does before "vna" and "vnd". Backspace over the
// trigger ends the capture but leaves the boundary before it standing: letters typed next are
// plain text, while a second trigger starts a new capture.
INSTANTIATE_TEST_SUITE_P(
    Rows, Tracker,
    testing::Values(
        TrackRow{"AfterSpace",
                 {{' ', ""}, {'/', ""}, {'v', "v"}, {'n', "vn"}},
                 true,
                 "vn",
                 {"vn", "vna", "vnd"}},
        TrackRow{"TriggerAloneShowsNothing", {{' ', ""}, {'/', ""}}, true, "", {}},
        TrackRow{"TriggerAfterALetter", {{'a', "a"}, {'/', ""}, {'v', "v"}}, false, "", {}},
        TrackRow{"AfterEnter",
                 {{BREAK, ""}, {'/', ""}, {'n', "n"}, {'g', "ng"}},
                 true,
                 "ng",
                 {"ng", "nga"}},
        TrackRow{"TelexWordAndPrefix",
                 {{' ', ""}, {'/', ""}, {'d', "d"}, {'d', "đ"}},
                 true,
                 "dd",
                 {"dd", "đi"}},
        TrackRow{
            "DigitEndsTheCapture", {{' ', ""}, {'/', ""}, {'n', "n"}, {'1', ""}}, false, "", {}},
        TrackRow{
            "TriggerAgainEndsIt", {{' ', ""}, {'/', ""}, {'n', "n"}, {'/', ""}}, false, "", {}},
        TrackRow{"BackspaceOverALetter",
                 {{' ', ""}, {'/', ""}, {'n', "n"}, {'g', "ng"}, {BS, "n"}},
                 true,
                 "n",
                 {"ng", "nga"}},
        TrackRow{
            "BackspaceOverTheTrigger", {{' ', ""}, {'/', ""}, {BS, ""}, {'n', "n"}}, false, "", {}},
        TrackRow{"BackspaceOverTheTriggerThenTriggerAgain",
                 {{' ', ""}, {'/', ""}, {BS, ""}, {'/', ""}, {'n', "n"}},
                 true,
                 "n",
                 {"ng", "nga"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One list goes through three captures: walked and then left with Enter, accepted with Enter, and
// dismissed with Escape. Each later capture opens with a space, which gives the trigger its
// boundary.
TEST(TrackerKeys, WalkWrapsEnterPassesUnlessWalkedEscDismisses) {
    const MacroMap map = sample_map();
    CommandList list;
    list.trigger_char = U'/';
    // Starts at a boundary, so the trigger can be the first key without a space before it.
    list.reset(true);
    for (const Step& s : std::vector<Step>{{'/', ""}, {'n', "n"}, {'g', "ng"}})
        list.track(s.input, u32(s.word), &map);
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.navigate(ListKey::Up)->kind, ListAction::Kind::Redraw);
    EXPECT_EQ(list.selected, 1u);  // Up on the first selects the last
    EXPECT_EQ(list.navigate(ListKey::Down)->kind, ListAction::Kind::Redraw);
    EXPECT_EQ(list.selected, 0u);  // Down on the last selects the first
    // Clears the mark left by the two arrow keys. Enter now meets a list in which nothing was
    // chosen, so it closes the list and still reaches the application.
    list.navigated = false;
    EXPECT_EQ(list.navigate(ListKey::Enter)->kind, ListAction::Kind::HidePass);
    EXPECT_FALSE(list.capturing);
    EXPECT_FALSE(list.navigate(ListKey::Tab));  // nothing left to act on

    for (const Step& s : std::vector<Step>{{' ', ""}, {'/', ""}, {'n', "n"}, {'g', "ng"}})
        list.track(s.input, u32(s.word), &map);
    // Moves from "ng" to "nga". This walk is what turns the following Enter from HidePass into
    // Accept.
    list.navigate(ListKey::Down);
    const std::optional<ListAction> accepted = list.navigate(ListKey::Enter);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->kind, ListAction::Kind::Accept);
    EXPECT_EQ(accepted->expansion, "Nga");
    // Counts the two characters of "ng" and leaves out the trigger, so whoever deletes the text
    // has to take one more.
    EXPECT_EQ(accepted->chars, 2u);

    for (const Step& s : std::vector<Step>{{' ', ""}, {'/', ""}, {'n', "n"}})
        list.track(s.input, u32(s.word), &map);
    // Hide, unlike HidePass, keeps the key from the application.
    EXPECT_EQ(list.navigate(ListKey::Escape)->kind, ListAction::Kind::Hide);
    EXPECT_TRUE(list.dismissed);
    EXPECT_FALSE(list.navigate(ListKey::Escape));  // the next Esc goes its usual way
    list.track('g', u32("ng"), &map);
    EXPECT_TRUE(list.dismissed);  // stays closed for the rest of the capture
}

// Accepts the last row and types the same prefix again to see the order change.
TEST(TrackerKeys, AcceptedKeysComeFirstAfterExactMatches) {
    const MacroMap map = sample_map();
    CommandList list;
    list.trigger_char = U'/';
    // The leading space makes each call a new capture, whatever the previous one left behind.
    const auto type_vn = [&] {
        for (const Step& s : std::vector<Step>{{' ', ""}, {'/', ""}, {'v', "v"}, {'n', "vn"}})
            list.track(s.input, u32(s.word), &map);
    };
    type_vn();
    // The rows are vn, vna, vnd at this point, so index 2 is the last.
    list.selected = 2;  // vnd
    EXPECT_EQ(list.accept(list.selected).expansion, "đồng");
    // The macro's key is remembered, not its expansion.
    EXPECT_EQ(list.recent, std::vector<std::string>{"vnd"});
    type_vn();
    std::vector<std::string> keys;
    for (const CommandRow& r : list.items) keys.push_back(r.key);
    // "vnd" overtakes "vna" because it was accepted, but not "vn", which equals the typed prefix.
    EXPECT_EQ(keys, (std::vector<std::string>{"vn", "vnd", "vna"}));
}

// The result is the last chars + 1 characters of the trigger and word taken together. With 4, that
// is five characters, "/việt"; with 2, it is three, "iệt", and the trigger is no longer among
// them.
TEST(TrackerKeys, ReplacedTextIsTheTriggerAndTheWordsTail) {
    EXPECT_EQ(replaced_text(U'/', u32("việt"), 4), u32("/việt"));
    EXPECT_EQ(replaced_text(U'/', u32("việt"), 2), u32("iệt"));
    // The composite form writes "ệ" as "ê" and a separate dot below, so five characters become six
    // units. A deletion has to count these units, not the letters seen on screen.
    EXPECT_EQ(encode_charset(replaced_text(U'/', u32("việt"), 4), Charset::UnicodeComposite).size(),
              6u);
}

// The desk of a road with a popup: shows and hides as the real one would.
class PopupDesk : public QuietDesk {
  public:
    WindowId foreground_window() override { return foreground; }
    // The window's own number serves as its process id, so the two windows below belong to
    // different processes.
    std::uint32_t window_process(WindowId w) override { return static_cast<std::uint32_t>(w); }
    bool focused_password_edit(WindowId w) override { return w == PASSWORD; }
    // Keeps each call as a batch of its own, so a test can tell one send from several. Returning
    // the full count reports that every event was accepted.
    std::size_t send_input(std::span<const KeyEvent> events) override {
        sends.emplace_back(events.begin(), events.end());
        return events.size();
    }
    // Rows alone do not make the popup visible: some call since the last hide must have brought a
    // position. Later calls with CARET_NONE then redraw it where it is. With can_show false the
    // position is still noted, but the popup stays unseen.
    void show_command_popup(std::span<const CommandRow> rows, std::size_t, CaretPos pos) override {
        if (pos.from_caret != CARET_NONE) placed = true;
        if (placed && !rows.empty() && can_show) visible = true;
    }
    // Forgets the position as well, so the next capture stays invisible until a new caret answer
    // arrives.
    void hide_command_popup() override {
        visible = false;
        placed = false;
    }
    bool command_popup_visible() override { return visible; }
    // Only records the id. Nothing answers by itself, which lets a test choose when, or whether,
    // the position comes.
    void request_caret(WindowId, std::uint32_t id) override { requests.push_back(id); }

    static constexpr WindowId NOTEPAD = 0x100;
    static constexpr WindowId PASSWORD = 0x300;
    WindowId foreground = NOTEPAD;
    bool can_show = true;  // false: the popup failed to appear
    bool placed = false, visible = false;
    std::vector<std::uint32_t> requests;
    std::vector<std::vector<KeyEvent>> sends;
};

class SuggestRoad : public testing::Test {
  protected:
    // Can be called again on the same state. The charset or the autocomplete setting has to differ
    // for a later call to have an effect, because equal settings are left in force untouched.
    void apply(Charset charset, bool fix_autocomplete = false) {
        LoadedConfig loaded;
        loaded.config.commands.enabled = true;
        loaded.config.typing.macros = true;
        loaded.config.typing.charset = charset;
        loaded.config.apps["notepad.exe"].fix_autocomplete = fix_autocomplete;
        loaded.macros.emplace();
        loaded.macros->insert("", "việt", "Việt Nam");
        loaded.macros->insert("", "vn", "Việt Nam");
        loaded.macros->insert("", "vnd", "đồng");
        state.apply_config(loaded, desk);
    }
    // Sends a full press but returns the verdict on the key-down alone. The clock advances for
    // both events, so no two of them carry the same time stamp.
    KeyResult key(std::uint16_t v) {
        const KeyResult r = handle_key(state, {.vk = v, .down = true, .time = ++clock_}, desk);
        handle_key(state, {.vk = v, .down = false, .time = ++clock_}, desk);
        return r;
    }
    // Takes lower-case ASCII letters, space and '/': upper-casing a letter gives its virtual-key
    // code, and a space is its own code.
    void type(std::string_view keys) {
        for (char c : keys) key(c == '/' ? 0xBF : static_cast<std::uint16_t>(std::toupper(c)));
    }
    // The caret worker's answer to the latest request.
    void answer() {
        // Calls the state directly, on the test's thread, with a position that counts as a real
        // caret.
        state.show_command_popup_at({.x = 100, .top = 200, .bottom = 216, .from_caret = 1}, desk);
    }
    // Counts key-downs only, so a press and its release make one.
    static std::size_t backspaces(const std::vector<KeyEvent>& events) {
        std::size_t n = 0;
        for (const KeyEvent& e : events) n += e.vk == vk::Back && !(e.flags & EVENT_KEYUP);
        return n;
    }
    // Collects the characters of the Unicode key-downs. Events with scan 0xB7 are left out, so the
    // same text can be expected with and without the autocomplete fix.
    static std::u32string typed(const std::vector<KeyEvent>& events) {
        std::u32string text;
        for (const KeyEvent& e : events)
            if ((e.flags & EVENT_UNICODE) && !(e.flags & EVENT_KEYUP) && e.scan != 0xB7)
                text.push_back(e.scan);
        return text;
    }

    std::uint32_t clock_ = 0;
    PopupDesk desk;
    HookState state;
};

// Telex turns "vieetj" into "việt", and it is this composed word that matches the macro key.
// Accepting it must delete the trigger too.
TEST_F(SuggestRoad, AcceptInCompositeDeletesTriggerAndEveryCharacter) {
    // Both passes share one state and desk, so what the first leaves behind has to be cleared
    // before the second.
    for (const bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "autocomplete fix" : "no fix");
        apply(Charset::UnicodeComposite, fix);
        type(" /vieetj");
        ASSERT_TRUE(state.commands.capturing);
        ASSERT_FALSE(state.commands.items.empty());
        EXPECT_FALSE(desk.requests.empty());
        answer();
        ASSERT_TRUE(desk.visible);
        // Drops the edits sent while the word was being composed, leaving only what Tab causes.
        desk.sends.clear();
        EXPECT_EQ(key(vk::Tab).verdict, Verdict::Swallow);
        // The Backspaces and the expansion go out in one batch.
        ASSERT_EQ(desk.sends.size(), 1u);
        // "/việt" is six units in this charset, since "ệ" takes two. The autocomplete fix costs
        // one Backspace more.
        EXPECT_EQ(backspaces(desk.sends[0]), fix ? 7u : 6u);
        EXPECT_EQ(typed(desk.sends[0]), encode_charset(u32("Việt Nam"), Charset::UnicodeComposite));
        EXPECT_FALSE(desk.visible);
        EXPECT_EQ(state.engine.out.count, 0);
        // Without this the second pass would start with "việt" already among the accepted keys.
        state.commands.recent.clear();
    }
}

// Having rows is not enough for the list to take Tab, the arrows or Escape: the popup must be
// visible. The first half has rows and no popup, the second has both.
TEST_F(SuggestRoad, ListKeysActOnlyOnAVisibleList) {
    apply(Charset::Unicode);
    desk.can_show = false;
    type(" /v");
    answer();
    ASSERT_FALSE(state.commands.items.empty());
    desk.sends.clear();
    // An unseen list takes no key ("v" is no macro, so the engine passes the Tab too).
    EXPECT_EQ(key(vk::Tab).verdict, Verdict::Pass);
    EXPECT_TRUE(desk.sends.empty());

    desk.can_show = true;
    // The leading space ends the earlier capture, so this one starts afresh and the popup gets new
    // calls to show itself.
    type(" /v");
    answer();
    ASSERT_TRUE(desk.visible);
    EXPECT_EQ(key(vk::Down).verdict, Verdict::Swallow);
    EXPECT_EQ(state.commands.selected, 1u);
    EXPECT_EQ(key(vk::Escape).verdict, Verdict::Swallow);
    EXPECT_FALSE(desk.visible);
    // The first Escape dismissed the list, so the second belongs to the application again.
    EXPECT_EQ(key(vk::Escape).verdict, Verdict::Pass);
}

// Three ways out of a capture: a key in a password field, a click outside the popup and a click on
// a row.
TEST_F(SuggestRoad, SkipsClicksAndStaleAnswersCloseOrIgnore) {
    apply(Charset::Unicode);
    type(" /vn");
    answer();
    ASSERT_TRUE(desk.visible);
    desk.foreground = PopupDesk::PASSWORD;  // a skipped key closes the list
    key('A');
    EXPECT_FALSE(state.commands.capturing);
    EXPECT_FALSE(desk.visible);

    desk.foreground = PopupDesk::NOTEPAD;
    type(" /vn");
    answer();
    mouse_road(state, MouseEvent::LeftDown, 5, 5, ++clock_, true, desk);  // on the popup
    EXPECT_TRUE(desk.visible);
    mouse_road(state, MouseEvent::LeftDown, 5, 5, ++clock_, false, desk);  // elsewhere
    EXPECT_FALSE(desk.visible);
    EXPECT_FALSE(state.commands.capturing);

    // No caret answer is given this time: picking a row works from the tracker's rows. Row 0 is
    // "vn" and row 1 is "vnd".
    type(" /vn");
    state.pick_command(1, desk);
    ASSERT_FALSE(desk.sends.empty());
    EXPECT_EQ(typed(desk.sends.back()), u32("đồng"));
    // "/vn" is deleted: the two letters and the trigger.
    EXPECT_EQ(backspaces(desk.sends.back()), 3u);
}

// The slot holds one answer, and a take empties it even when the id does not match. That is why
// asking for 4 after the failed take of 5 finds nothing.
TEST(CaretReplySlot, OnlyTheLatestRequestIsShown) {
    CaretReply reply;
    const CaretPos pos{.x = 1, .top = 2, .bottom = 3, .from_caret = 1};
    reply.store(4, pos);
    EXPECT_FALSE(reply.take(5));  // stale: dropped
    EXPECT_FALSE(reply.take(4));  // and gone
    reply.store(5, pos);
    EXPECT_EQ(reply.take(5), pos);
}

// Holds the worker inside the lookup for window 1 while three more requests queue up, then lets it
// go. Requests 2 and 3 are passed over without an answer.
TEST(CaretWorker, BusyWorkerAnswersOnlyTheNewestWaitingRequest) {
    Channel<CaretRequest> requests;
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false, release = false;
    std::vector<std::uint32_t> answered;
    std::thread worker([&] {
        caret_worker_loop(
            requests,
            [&](WindowId w) {
                std::unique_lock lock(mutex);
                if (w == 1) {
                    busy = true;
                    changed.notify_all();
                    // The wait gives up the mutex while it sleeps; otherwise the test thread could
                    // not set release.
                    changed.wait(lock, [&] { return release; });
                }
                return CaretPos{.x = static_cast<std::int32_t>(w), .from_caret = 1};
            },
            [&](const CaretRequest& r, CaretPos) {
                std::lock_guard lock(mutex);
                answered.push_back(r.id);
            });
    });
    requests.send({.window = 1, .id = 1});
    {
        std::unique_lock lock(mutex);
        // Request 1 must already be in the lookup before the others are sent. If it were still
        // queued, it could be passed over as well.
        changed.wait(lock, [&] { return busy; });
    }
    for (std::uint32_t id : {2u, 3u, 4u}) requests.send({.window = 2, .id = id});
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The worker may not have fetched the waiting requests yet. Answer 4 is still expected, so a
    // closed channel has to hand over what it holds before the loop ends.
    requests.close();
    // Once the thread has ended, answered can be read without the mutex.
    worker.join();
    EXPECT_EQ(answered, (std::vector<std::uint32_t>{1, 4}));
}

// An empty optional means that the source has no answer. Only the cursor has one from the start,
// so a fresh fake ends the search at the mouse.
class FakeSources : public CaretSources {
  public:
    std::optional<GuiCaret> gui;
    std::optional<std::vector<double>> uia, previous;
    std::optional<CaretBox> msaa;
    std::optional<ScreenPoint> cursor{ScreenPoint{.x = 50, .y = 60}};
    std::optional<GuiCaret> gui_caret(WindowId) override { return gui; }
    std::optional<std::vector<double>> uia_caret_bounds() override { return uia; }
    std::optional<std::vector<double>> uia_previous_char_bounds() override { return previous; }
    std::optional<CaretBox> msaa_caret(WindowId) override { return msaa; }
    std::optional<ScreenPoint> cursor_pos() override { return cursor; }
};

// Sources are added from the weakest to the strongest, and earlier ones stay set, so each new
// result also proves precedence: GUI caret, then automation, then MSAA, then the mouse.
TEST(CaretSearch, SourcesInOrderAndWhatCounts) {
    // Around the cursor's y of 60 the box runs from 8 above to 16 below, 52 to 76. The from_caret
    // of 0 marks it as no real caret.
    const CaretPos mouse{.x = 50, .top = 52, .bottom = 76, .from_caret = 0};
    FakeSources f;
    EXPECT_EQ(caret_rect(1, f, true), mouse);
    f.cursor.reset();  // GetCursorPos failed: (0, 0)
    EXPECT_EQ(caret_rect(1, f, true), (CaretPos{.x = 0, .top = -8, .bottom = 16, .from_caret = 0}));
    f.cursor = ScreenPoint{.x = 50, .y = 60};

    f.msaa = CaretBox{.left = 30, .top = 40, .width = 1, .height = 0};  // height 0: no caret
    EXPECT_EQ(caret_rect(1, f, true), mouse);
    // The bottom is top plus height, 40 + 18 = 58.
    f.msaa->height = 18;
    EXPECT_EQ(caret_rect(1, f, true),
              (CaretPos{.x = 30, .top = 40, .bottom = 58, .from_caret = 1}));

    f.uia = std::vector<double>{};  // empty caret range: the previous character's right edge
    // The numbers are left, top, width and height. The right edge is 10.5 + 7.0 = 17.5, which
    // gives x = 18, and 20.4 + 15.6 puts the bottom at 36.
    f.previous = std::vector<double>{10.5, 20.4, 7.0, 15.6};
    EXPECT_EQ(caret_rect(1, f, true),
              (CaretPos{.x = 18, .top = 20, .bottom = 36, .from_caret = 1}));
    EXPECT_EQ(caret_rect(1, f, false).x, 30);  // without automation MSAA answers
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values that fit no 32-bit integer are pinned: NaN gives 0 and 1e300 the largest value. The
    // bottom has to stop there too, as adding the height to that top would overflow.
    f.uia = std::vector<double>{nan, 1e300, 2, 5};
    EXPECT_EQ(caret_rect(1, f, true),
              (CaretPos{.x = 0, .top = INT32_MAX, .bottom = INT32_MAX, .from_caret = 1}));
    // Halves round away from zero: -2.5 gives -3, 3.5 gives 4, and the bottom of 7.5 gives 8. With
    // a caret range of its own, x is the left edge, not the right.
    f.uia = std::vector<double>{-2.5, 3.5, 1, 4};
    EXPECT_EQ(caret_rect(1, f, true), (CaretPos{.x = -3, .top = 4, .bottom = 8, .from_caret = 1}));

    f.gui = GuiCaret{.caret_window = true, .top = 0, .bottom = 16, .screen = ScreenPoint{0, 0}};
    EXPECT_EQ(caret_rect(1, f, true).x, -3);  // a GUI caret at (0, 0) is no caret
    // The caret's own top and bottom only supply the height, 16 - 0, which is added to the screen
    // y of 400.
    f.gui->screen = ScreenPoint{.x = 300, .y = 400};
    EXPECT_EQ(caret_rect(1, f, true),
              (CaretPos{.x = 300, .top = 400, .bottom = 416, .from_caret = 1}));
}

// Two rows are measured at both scales. The second expansion has a line break but still takes the
// height of one row.
TEST(PopupLayout, SizesAtOneHundredAndOneHundredFiftyPercent) {
    const std::vector<CommandRow> rows{{"vn", "Việt Nam"}, {"vnd", "đồng\r\nmore"}};
    // Every character 8 pixels wide in every font.
    const TextWidth width = [](PopupFont, std::string_view t) {
        return static_cast<std::int32_t>(unicode::decode_utf8_lossy(t).size()) * 8;
    };
    const PopupSize at100 = measure_popup(rows, 100, width);
    // One character more than the longest key: (3 + 1) * 8. The single "x" further down gives 16
    // in the same way.
    EXPECT_EQ(at100.key_width, 32);
    EXPECT_EQ(at100.width, 240);  // 32 + 46 + 80 is under the minimum
    // 36 pixels besides the rows, and 30 for each row. At 150 percent these become 54 and 45, and
    // the minimum width of 240 becomes 360.
    EXPECT_EQ(at100.height, 36 + 2 * 30);
    const PopupSize at150 = measure_popup(rows, 150, width);
    EXPECT_EQ(at150.width, 360);
    EXPECT_EQ(at150.height, 54 + 2 * 45);
    EXPECT_EQ(popup_font(PopupFont::Key, 150).height, 22);
    const std::vector<CommandRow> long_row{{"x", std::string(100, 'a')}};
    // A hundred characters would need 800 pixels.
    EXPECT_EQ(measure_popup(long_row, 100, width).width, 16 + 46 + 340);  // the column stops at 340
    // 72 dpi would work out at 75 percent, but the scale does not go below 100; 144 / 96 gives
    // 150.
    EXPECT_EQ(scale_of_dpi(72), 100);
    EXPECT_EQ(scale_of_dpi(144), 150);
}

// The popup goes above the caret where it fits, otherwise below, and is pushed sideways to stay
// inside the work area.
TEST(PopupLayout, PlacementRowsAndFirstLine) {
    const PopupRect work{.left = 0, .top = 0, .right = 1000, .bottom = 800};
    const PopupSize size{.width = 240, .height = 96, .key_width = 32};
    const CaretPos mid{.x = 100, .top = 400, .bottom = 416, .from_caret = 1};
    // Bottom edge 6 pixels above the caret's top, so y = 298.
    EXPECT_EQ(place_popup(mid, size, work, 100).y, 400 - 6 - 96);
    // Above this caret y would be 20 - 6 - 96 = -82, outside the work area, so the popup goes
    // below. Its right edge would be 990 + 240 = 1230, so x moves back to 760.
    const CaretPos top{.x = 990, .top = 20, .bottom = 36, .from_caret = 1};
    const ScreenPoint below = place_popup(top, size, work, 100);
    EXPECT_EQ(below.y, 36 + 6);
    EXPECT_EQ(below.x, 1000 - 240);
    EXPECT_EQ(place_popup({.x = -50, .top = 400, .bottom = 416}, size, work, 100).x, 0);

    EXPECT_FALSE(popup_row_at(5, 100, 2));  // top margin
    // Rows are 30 pixels high below a margin of 6: row 0 covers 6 to 35 and row 1 covers 36 to 65.
    EXPECT_EQ(popup_row_at(6, 100, 2), 0u);
    EXPECT_EQ(popup_row_at(65, 100, 2), 1u);
    EXPECT_FALSE(popup_row_at(66, 100, 2));  // the hint line
    // The margin scales too, to 9, so row 0 reaches from 9 to 53 and 51 is still inside it. An
    // unscaled margin would already give row 1.
    EXPECT_EQ(popup_row_at(6 + 45, 150, 2), 0u);

    // The ellipsis tells that text follows the break; a break at the very end has nothing after it
    // and leaves no mark.
    EXPECT_EQ(first_line("a\r\nb"), "a …");
    EXPECT_EQ(first_line("a\n"), "a");
    EXPECT_EQ(first_line("abc"), "abc");
    // Row 1 starts at 6 + 30 = 36. The expansion begins 30 pixels after the key column, 32 + 30 =
    // 62, and stops 16 before the right edge, 240 - 16 = 224.
    EXPECT_EQ(popup_row_boxes(1, 100, 32, 240).expansion,
              (PopupRect{.left = 62, .top = 36, .right = 224, .bottom = 66}));
    EXPECT_EQ(popup_palette(true).background, 0x23252Bu);
}

class FakeSpawner : public RelaySpawner {
  public:
    // A child stays here until it is closed, even after it has ended, so a missing entry shows
    // that its handles were released.
    std::map<Child, Alive> children;
    // Moves on only when a start succeeds, so next - 1 is the number of children started.
    Child next = 1;
    bool start_fails = false, terminate_fails = false;
    std::vector<std::string> calls;
    std::optional<Child> start() override {
        calls.push_back("start");
        if (start_fails) return std::nullopt;
        children[next] = Alive::Running;
        return next++;
    }
    Alive alive(Child c) override { return children[c]; }
    // A failed terminate leaves the child running, so a later wait for it reports false.
    bool terminate(Child c) override {
        calls.push_back("terminate");
        if (terminate_fails) return false;
        children[c] = Alive::Ended;
        return true;
    }
    // Returns at once with the child's present state. The limit only goes into the call log, where
    // a wait without one is a bare "wait".
    bool wait(Child c, std::optional<std::chrono::milliseconds> limit) override {
        calls.push_back(limit ? "wait " + std::to_string(limit->count()) : "wait");
        return children[c] == Alive::Ended;
    }
    void close(Child c) override {
        calls.push_back("close");
        children.erase(c);
    }
    std::size_t running() const {
        std::size_t n = 0;
        for (const auto& [c, a] : children) n += a == Alive::Running;
        return n;
    }
};

// Drives one supervisor through repeated values, a child that dies by itself, a terminate that
// fails and a start that fails.
TEST(RelaySupervision, FollowsTheForegroundWithOneChildAtMost) {
    FakeSpawner spawner;
    RelaySupervisor supervisor(spawner);
    // A repeated value changes nothing while the child lives. The first, fifth and seventh values
    // turn to true, and each starts one child.
    for (bool v : {true, true, false, false, true, false, true}) supervisor.own_window_in_front(v);
    EXPECT_EQ(spawner.running(), 1u);
    EXPECT_EQ(spawner.next, 4u);  // three starts for three changes to true

    // Child 3 is the one running. The next true repeats the last value, yet the supervisor finds
    // the child ended, closes it and starts another.
    spawner.children[3] = RelaySpawner::Alive::Ended;  // killed from outside
    supervisor.own_window_in_front(true);
    EXPECT_EQ(spawner.running(), 1u);
    EXPECT_EQ(spawner.children.count(3), 0u);  // its handles closed

    spawner.terminate_fails = true;
    spawner.calls.clear();
    supervisor.own_window_in_front(false);
    // Even when terminate fails, the wait is bounded at 2000 milliseconds and the handles are
    // closed, so a stubborn child cannot hold up the supervisor for good.
    EXPECT_EQ(spawner.calls, (std::vector<std::string>{"terminate", "wait 2000", "close"}));
    EXPECT_FALSE(supervisor.running());

    spawner.start_fails = true;
    supervisor.own_window_in_front(true);
    EXPECT_FALSE(supervisor.running());
    spawner.start_fails = false;
    supervisor.own_window_in_front(true);  // the next true tries again
    EXPECT_TRUE(supervisor.running());
}

// The path contains a space, so without the quotes it would be split into two arguments. The
// option and its number stay outside them.
TEST(RelaySupervision, CommandLineQuotesThePath) {
    EXPECT_EQ(relay_command_line(u"C:\\Program Files\\Mirtel\\mirtel.exe", 4321),
              u"\"C:\\Program Files\\Mirtel\\mirtel.exe\" --hook-relay 4321");
}

}  // namespace
}  // namespace mirtel
