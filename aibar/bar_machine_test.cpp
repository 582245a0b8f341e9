/*
 * Drives a BarMachine with scripted inputs and checks the state, the globals and the exact order
 * of effects it leaves behind. A table row holds a start state and a list of Step values; run()
 * turns each step into the call the bar thread would make, or into a change of the fake world or
 * of the published globals, and FakeWorld logs what the machine asks for. Questions need a second
 * thread, because ask_bar_question blocks until the bar answers, so Asking runs it there and
 * delivers the posted message by hand. The last tests cover the free functions without a machine.
 */
#include "aibar/bar_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "aibar/bar_globals_test.h"
#include "hookcore/messages.h"
#include "hookcore/state.h"

namespace mirtel {
namespace {

// Records every effect as a short line; cursor, double-click time, monitor and the
// selection check are set per test. Text is 7 px per code point.
struct FakeWorld : BarWorld {
    // Compared as a whole with the expected list, so an extra, missing or reordered effect fails a
    // row.
    std::vector<std::string> log;
    std::vector<BarRect> placed;
    bool ibeam = false;
    // Far from the places where the tables put the bar, so the hide timer finds the pointer off
    // the bar unless a step moves it.
    std::optional<BarPoint> cursor = BarPoint{900, 900};
    std::uint32_t double_click_ms = 500;
    BarMonitor monitor{96, {0, 0, 1920, 1040}};
    bool shows = true;

    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). A Vietnamese letter
    // stored in three bytes has one lead byte and so adds 7 px, not 21.
    std::int32_t text_width(std::string_view text, std::int32_t) override {
        return 7 * static_cast<std::int32_t>(std::count_if(
                       text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    }
    // One fixed height whatever the text and width, so a long message does not change the height
    // the fake reports.
    std::int32_t wrapped_height(std::string_view, std::int32_t, std::int32_t) override {
        return 17;
    }
    bool cursor_is_ibeam() override { return ibeam; }
    std::optional<BarPoint> cursor_pos() override { return cursor; }
    std::uint32_t double_click_time() override { return double_click_ms; }
    BarMonitor monitor_near(BarPoint) override { return monitor; }
    // The log holds only the id; the delay is checked here instead, on each start. The selection
    // timer must ask for 80 ms and any other id for 6000 ms.
    void set_timer(std::uint32_t id, std::uint32_t ms) override {
        log.push_back("set " + std::to_string(id));
        EXPECT_EQ(ms, id == BAR_TIMER_SELECTION ? 80u : 6000u);
    }
    void kill_timer(std::uint32_t id) override { log.push_back("kill " + std::to_string(id)); }
    void place_window(const BarRect& window) override {
        log.push_back("place");
        placed.push_back(window);
    }
    void hide_window() override { log.push_back("hide"); }
    void invalidate() override { log.push_back("invalidate"); }
    // The log tells which flag the machine passed on, so a row can prove that the cursor shape
    // sampled at the press reached the check. The answer itself is fixed by `shows`.
    bool selection_shows(bool at_ibeam) override {
        log.push_back(at_ibeam ? "check ibeam" : "check");
        return shows;
    }
    // The text follows a space even when it is empty, which is why expected lines such as "spawn
    // 11 " end in a blank.
    void spawn_action(std::uint8_t action, std::string busy_text) override {
        log.push_back("spawn " + std::to_string(action) + " " + busy_text);
    }
    void open_settings_tab(std::string tab) override { log.push_back("tab " + tab); }
};

// Packs a point as the hooks do, the inverse of bar_point_from_lparam. Both values go through
// unsigned first, so the shift works on plain bits and the sign bits of a negative x do not spill
// into y: (-5, -10) becomes 0xFFF60000 | 0xFFFB = 0xFFF6FFFB.
std::int64_t lparam(std::int32_t x, std::int32_t y) {
    return static_cast<std::int64_t>((static_cast<std::uint32_t>(y) << 16) |
                                     (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// One input of a transition row.
struct Step {
    enum class Kind {
        Down,
        Up,
        Key,
        Other,
        Shortcut,
        Posted,
        Timer,
        Button,       // the window's own press on the middle of button `a`
        ClientPress,  // the window's own press at client point p
        Move,         // the pointer over the middle of button `a`, or at p when a < 0
        Leave,
        PointerOnBar,  // the cursor now rests on the bar
        NoPointer,     // the cursor position cannot be read
        Publish,       // another thread publishes `state`
        Anchor,        // another thread sets the one-shot anchor p
    };
    Kind kind;
    // Its meaning depends on the kind: the event time for Down and Up, the virtual key for Key,
    // the timer id for Timer, the button index for Button and Move. Being signed, it leaves
    // negative values free to mean "use p" in a Move.
    std::int64_t a = 0;
    BarPoint p{};
    // Read by Publish only.
    BarState state{};
};

Step down(std::uint32_t t, std::int32_t x, std::int32_t y) { return {Step::Kind::Down, t, {x, y}}; }
Step up(std::uint32_t t, std::int32_t x, std::int32_t y) { return {Step::Kind::Up, t, {x, y}}; }
Step key(std::uint32_t vk) { return {Step::Kind::Key, vk}; }
Step other() { return {Step::Kind::Other}; }
Step shortcut() { return {Step::Kind::Shortcut}; }
Step posted() { return {Step::Kind::Posted}; }
Step timer(std::uint32_t id) { return {Step::Kind::Timer, id}; }
Step button(std::int64_t i) { return {Step::Kind::Button, i}; }
Step client_press(std::int32_t x, std::int32_t y) { return {Step::Kind::ClientPress, 0, {x, y}}; }
Step move_to(std::int64_t i) { return {Step::Kind::Move, i}; }
// The -1 is what sends run() to the point instead of a button.
Step move_at(std::int32_t x, std::int32_t y) { return {Step::Kind::Move, -1, {x, y}}; }
Step leave() { return {Step::Kind::Leave}; }
Step pointer_on_bar() { return {Step::Kind::PointerOnBar}; }
Step no_pointer() { return {Step::Kind::NoPointer}; }
Step publish(BarState state) { return {Step::Kind::Publish, 0, {}, std::move(state)}; }
Step anchor_at(std::int32_t x, std::int32_t y) { return {Step::Kind::Anchor, 0, {x, y}}; }

// A client point inside button i, found from the layout so that the tables need no pixel numbers.
// edges holds the borders between buttons, so button i lies between entries i and i + 1;
// vertically the row sits at the bottom of the window, hence half a row up from the full height.
// at() throws on an index the current state has no button for, which fails the test instead of
// reading past the end.
BarPoint middle_of(const BarLayout& layout, std::size_t i) {
    return {(layout.edges.at(i) + layout.edges.at(i + 1)) / 2,
            layout.window.height() - layout.row_height / 2};
}

// Performs one step. Hook inputs take the on_thread_message route with the values packed as in a
// real message, while the window's own events call their handlers directly. Results are not
// checked here; the caller looks at the machine and the log afterwards.
void run(BarMachine& machine, FakeWorld& world, const Step& step) {
    switch (step.kind) {
        case Step::Kind::Down:
            machine.on_thread_message(WM_BAR_LBUTTONDOWN, static_cast<std::uint64_t>(step.a),
                                      lparam(step.p.x, step.p.y));
            break;
        case Step::Kind::Up:
            machine.on_thread_message(WM_BAR_LBUTTONUP, static_cast<std::uint64_t>(step.a),
                                      lparam(step.p.x, step.p.y));
            break;
        case Step::Kind::Key:
            machine.on_thread_message(WM_BAR_KEYDOWN, static_cast<std::uint64_t>(step.a), 0);
            break;
        case Step::Kind::Other:
            machine.on_thread_message(WM_BAR_OTHER_INPUT, 0, 0);
            break;
        case Step::Kind::Shortcut:
            machine.on_thread_message(WM_BAR_SHORTCUT, 0, 0);
            break;
        case Step::Kind::Posted:
            machine.on_thread_message(WM_BAR_STATE, 0, 0);
            break;
        case Step::Kind::Timer:
            machine.on_timer(static_cast<std::uint32_t>(step.a));
            break;
        case Step::Kind::Button:
            // The layout is read when the step runs, so the index refers to the buttons of the
            // state shown at that moment, not to those of the row's start state.
            machine.on_click(middle_of(machine.layout(), static_cast<std::size_t>(step.a)));
            break;
        case Step::Kind::ClientPress:
            machine.on_click(step.p);
            break;
        case Step::Kind::Move:
            machine.on_mouse_move(
                step.a < 0 ? step.p
                           : middle_of(machine.layout(), static_cast<std::size_t>(step.a)));
            break;
        case Step::Kind::Leave:
            machine.on_mouse_leave();
            break;
        case Step::Kind::PointerOnBar: {
            const BarRect& w = machine.layout().window;
            // One pixel in from the top left corner, in screen coordinates like the window
            // rectangle. It is computed once, so a later placement elsewhere would leave the
            // pointer behind.
            world.cursor = BarPoint{w.left + 1, w.top + 1};
            break;
        }
        case Step::Kind::NoPointer:
            world.cursor.reset();
            break;
        case Step::Kind::Publish:
            // Only fills the shared slot. The machine does not see the state until a Posted step
            // delivers WM_BAR_STATE, which lets a row publish twice before one delivery.
            set_bar_state(step.state);
            break;
        case Step::Kind::Anchor:
            // Waits beside the slot until a state is taken; with no state published, a Posted step
            // returns before it looks at the anchor.
            set_bar_anchor(step.p.x, step.p.y);
            break;
    }
}

class BarMachineTest : public BarGlobalsTest {};

// The strip of the start states sits at anchor (500, 500): an Offer covers screen
// (484, 518)–(862, 550). Presses at (100, 100) are elsewhere.
struct Row {
    // Printed with each failed expectation, since all rows run inside one test.
    const char* what;
    BarState start;
    std::vector<Step> steps;
    BarState end;
    std::vector<std::string> log;
    bool interrupted = false;
    bool cancelled = false;                            // the run's token
    // With room on the monitor at 96 DPI the strip lands 16 px left of the anchor and 18 px below
    // it: a drag released at (108, 100) is placed at (92, 118). Rows that leave this empty do not
    // check the position.
    std::optional<BarPoint> placed_at = std::nullopt;  // the last placement's top left
    std::optional<std::size_t> hover = std::nullopt;
    // This and `shows` are inputs for the fake world, not expectations.
    bool ibeam = false;
    bool shows = true;
};

TEST_F(BarMachineTest, Transitions) {
    // What hide() leaves in the log: apply() stops the hide timer before it looks at the new kind,
    // then hides the window. When the hide timer itself is the cause, on_timer has already killed
    // it once, so those rows list "kill 2" twice.
    const std::vector<std::string> hide = {"kill 2", "hide"};
    // The effects of any state that may time out, so notice rows share it. Busy and Answer lack
    // the "set 2".
    const std::vector<std::string> offer = {"kill 2", "set 2", "place"};
    const std::vector<std::string> show_selection = {"kill 1", "check", "kill 2", "set 2", "place"};
    const BarState idle = BarState::idle();
    const BarState busy = BarState::busy("Đang dịch…");
    // The limits are tested from both sides. (107, 93) is 7 px off on each axis and still a click,
    // because the axes are judged separately; 8 px on one is a drag. Double-click time runs from
    // the first release: 1510 - 1010 = 500 ms still counts, 1511 - 1010 = 501 ms does not. Across
    // the clock wrap, 0x10 - 0xFFFFFF10 = 256 ms counts. An empty log means the input had no
    // effect on the world, and a row without a Timer step stops at "set 1".
    const Row rows[] = {
        // Drags and clicks.
        {"7 px is a click", idle, {down(100, 100, 100), up(150, 107, 93)}, idle, {}},
        {"8 px right is a drag, shown 80 ms later",
         idle,
         {down(100, 100, 100), up(150, 108, 100), timer(BAR_TIMER_SELECTION)},
         BarState::offer(),
         {"set 1", "kill 1", "check", "kill 2", "set 2", "place"},
         false,
         false,
         BarPoint{92, 118}},
        {"8 px up is a drag", idle, {down(100, 100, 100), up(150, 100, 92)}, idle, {"set 1"}},
        {"a release without a press", idle, {up(150, 300, 300)}, idle, {}},
        {"double click within the time and 4 px",
         idle,
         {down(1000, 100, 100), up(1010, 100, 100), down(1510, 104, 96), up(1520, 104, 96),
          timer(BAR_TIMER_SELECTION)},
         BarState::offer(),
         {"set 1", "kill 1", "check", "kill 2", "set 2", "place"},
         false,
         false,
         BarPoint{88, 114}},
        {"double click 1 ms too slow",
         idle,
         {down(1000, 100, 100), up(1010, 100, 100), down(1511, 100, 100), up(1520, 100, 100)},
         idle,
         {}},
        {"double click 5 px down",
         idle,
         {down(1000, 100, 100), up(1010, 100, 100), down(1100, 100, 105), up(1110, 100, 105)},
         idle,
         {}},
        {"double click 5 px to the left",
         idle,
         {down(1000, 100, 100), up(1010, 100, 100), down(1100, 95, 100), up(1110, 95, 100)},
         idle,
         {}},
        {"double click across the wrap of the 32-bit clock",
         idle,
         {down(0xFFFFFF00u, 100, 100), up(0xFFFFFF10u, 100, 100), down(0x10, 100, 100),
          up(0x20, 100, 100)},
         idle,
         {"set 1"}},
        {"a drag forgets the click before it",
         idle,
         {down(1000, 100, 100), up(1010, 100, 100), down(1100, 100, 100), up(1110, 120, 100),
          down(1200, 120, 100), up(1210, 120, 100)},
         idle,
         {"set 1"}},
        {"the selection check says no",
         idle,
         {down(100, 100, 100), up(150, 108, 100), timer(BAR_TIMER_SELECTION)},
         idle,
         {"set 1", "kill 1", "check"},
         false,
         false,
         std::nullopt,
         std::nullopt,
         false,
         false},
        {"the I-beam at the press goes to the check",
         idle,
         {down(100, 100, 100), up(150, 108, 100), timer(BAR_TIMER_SELECTION)},
         BarState::offer(),
         {"set 1", "kill 1", "check ibeam", "kill 2", "set 2", "place"},
         false,
         false,
         std::nullopt,
         std::nullopt,
         true},
        // Busy.
        {"a press elsewhere while busy only marks the run",
         busy,
         {down(100, 100, 100), up(150, 108, 100), timer(BAR_TIMER_SELECTION)},
         busy,
         {"set 1", "kill 1"},
         true},
        {"a key while busy only marks the run", busy, {key('A')}, busy, {}, true},
        {"Escape while busy cancels and hides",
         busy,
         {key(BAR_VK_ESCAPE)},
         idle,
         hide,
         false,
         true},
        {"other input while busy", busy, {other()}, busy, {}},
        {"the shortcut while busy", busy, {shortcut()}, busy, {}},
        {"a press on the busy bar cancels", busy, {client_press(3, 3)}, idle, hide, false, true},
        // Other visible states.
        {"a key hides an offer", BarState::offer(), {key('A')}, idle, hide},
        {"a key while idle", idle, {key(BAR_VK_ESCAPE)}, idle, {}},
        {"other input hides an offer", BarState::offer(), {other()}, idle, hide},
        {"other input keeps an answer",
         BarState::answer("Hi"),
         {other()},
         BarState::answer("Hi"),
         {}},
        {"other input hides a notice", BarState::notice("n"), {other()}, idle, hide},
        {"a press elsewhere hides a notice",
         BarState::notice("n"),
         {down(100, 100, 100)},
         idle,
         hide},
        {"a press on the bar is the window's",
         BarState::offer(),
         {down(100, 600, 530), up(110, 620, 530)},
         BarState::offer(),
         {}},
        {"a press just outside the bar's right edge",
         BarState::offer(),
         {down(100, 862, 530)},
         idle,
         hide},
        {"the shortcut shows the offer at the pointer",
         idle,
         {shortcut()},
         BarState::offer(),
         offer,
         false,
         false,
         BarPoint{884, 918}},
        {"the shortcut without a pointer uses the last anchor",
         BarState::answer("Hi"),
         {no_pointer(), shortcut()},
         BarState::offer(),
         offer,
         false,
         false,
         BarPoint{484, 518}},
        // The hide timer.
        {"hide timer with the pointer on the bar",
         BarState::notice("n"),
         {pointer_on_bar(), timer(BAR_TIMER_HIDE)},
         BarState::notice("n"),
         {"kill 2", "set 2"}},
        {"hide timer with the pointer off the bar",
         BarState::notice("n"),
         {timer(BAR_TIMER_HIDE)},
         idle,
         {"kill 2", "kill 2", "hide"}},
        {"hide timer without a pointer position",
         BarState::replaced(true),
         {no_pointer(), timer(BAR_TIMER_HIDE)},
         idle,
         {"kill 2", "kill 2", "hide"}},
        {"busy and answer start no hide timer",
         idle,
         {publish(busy), posted(), publish(BarState::answer("a")), posted()},
         BarState::answer("a"),
         {"kill 2", "place", "kill 2", "place"}},
        // Published states.
        {"a posted message with an empty slot",
         BarState::offer(),
         {posted()},
         BarState::offer(),
         {}},
        {"the latest state wins",
         idle,
         {publish(busy), publish(BarState::notice("b")), posted(), posted()},
         BarState::notice("b"),
         offer},
        {"a one-shot anchor goes with the next state",
         BarState::offer(),
         {anchor_at(300, 200), publish(BarState::notice("b")), posted()},
         BarState::notice("b"),
         offer,
         false,
         false,
         BarPoint{284, 218}},
        {"without one the stored anchor holds",
         BarState::offer(),
         {anchor_at(300, 200), publish(BarState::notice("b")), posted(),
          publish(BarState::notice("c")), posted()},
         BarState::notice("c"),
         {"kill 2", "set 2", "place", "kill 2", "set 2", "place"},
         false,
         false,
         BarPoint{484, 518}},
        // The window's own presses.
        {"offer: translate",
         BarState::offer(),
         {button(1)},
         BarState::offer(),
         {"spawn 9 Đang dịch…"}},
        {"offer: fix",
         BarState::offer(),
         {button(0)},
         BarState::offer(),
         {"spawn 0 Đang sửa lỗi…"}},
        {"offer: the menu", BarState::offer(), {button(4)}, BarState::offer(), {"spawn 11 "}},
        {"offer: the icon cell", BarState::offer(), {client_press(5, 5)}, BarState::offer(), {}},
        {"question: cancel hides", BarState::question("q", 1), {button(1)}, idle, hide},
        {"answer: replace",
         BarState::answer("a"),
         {button(0)},
         idle,
         {"kill 2", "hide", "spawn 12 "}},
        {"answer: copy", BarState::answer("a"), {button(1)}, idle, {"kill 2", "hide", "spawn 13 "}},
        {"answer: close", BarState::answer("a"), {button(2)}, idle, hide},
        {"answer: the text",
         BarState::answer("a"),
         {client_press(5, 5)},
         BarState::answer("a"),
         {}},
        {"replaced: undo",
         BarState::replaced(false),
         {button(0)},
         BarState::replaced(false),
         {"spawn 14 Hoàn tác"}},
        {"replaced: retry",
         BarState::replaced(true),
         {button(1)},
         BarState::replaced(true),
         {"spawn 15 Thử lại"}},
        {"replaced without retry: the text part",
         BarState::replaced(false),
         {client_press(5, 5)},
         BarState::replaced(false),
         {}},
        {"notice with a tab opens it",
         BarState::notice("n", "account"),
         {client_press(3, 3)},
         idle,
         {"kill 2", "hide", "tab account"}},
        {"notice without a tab", BarState::notice("n"), {client_press(3, 3)}, idle, hide},
        // Hover.
        {"hover follows the buttons",
         BarState::offer(),
         {move_to(2), move_to(2)},
         BarState::offer(),
         {"invalidate"},
         false,
         false,
         std::nullopt,
         2},
        {"hover off the buttons",
         BarState::offer(),
         {move_to(2), move_at(5, 5)},
         BarState::offer(),
         {"invalidate", "invalidate"}},
        {"leaving the window",
         BarState::offer(),
         {move_to(3), leave()},
         BarState::offer(),
         {"invalidate", "invalidate"}},
        {"no hover without buttons",
         BarState::notice("n"),
         {move_at(5, 5)},
         BarState::notice("n"),
         {}},
        {"a new state drops the hover",
         BarState::offer(),
         {move_to(1), publish(BarState::replaced(true)), posted()},
         BarState::replaced(true),
         {"invalidate", "kill 2", "set 2", "place"}},
    };
    for (const Row& row : rows) {
        // The rows share process-wide globals such as BAR_INTERRUPTED, BAR_ARMED and the pending
        // state, so each one has to begin from their initial values or it would see what the row
        // before it left.
        reset();
        FakeWorld world;
        world.ibeam = row.ibeam;
        world.shows = row.shows;
        BarMachine machine(world);
        // The stored anchor comes from a real input: the shortcut with the pointer there.
        world.cursor = BarPoint{500, 500};
        // Passing a point to apply() would not do, since it places the window there without
        // storing it in the machine.
        machine.on_thread_message(WM_BAR_SHORTCUT, 0, 0);
        // Moved off the bar again, as a pointer at (900, 900) is outside the start strip. The
        // shortcut rows expect the offer here, at (884, 918).
        world.cursor = BarPoint{900, 900};
        // Without an anchor the start state lands at the stored (500, 500).
        machine.apply(row.start, std::nullopt);
        // The copy handed to BAR_CANCEL shares its cancelled flag with this one, so the test can
        // see whether the machine cancelled the run. A new token per row keeps an earlier cancel
        // from showing up here.
        const CancelToken token;
        {
            // Held for this block only. The steps run on the same thread, and a std::mutex must
            // not be locked twice by one thread.
            std::lock_guard lock(BAR_CANCEL.mutex);
            BAR_CANCEL.token = token;
        }
        // Drops the effects of the set-up, so the log and the placements hold only what the row's
        // steps caused.
        world.log.clear();
        world.placed.clear();
        for (const Step& step : row.steps) run(machine, world, step);

        // Kind and text are printed because the state itself has no readable form in a failure
        // message.
        EXPECT_TRUE(bar_state_eq(machine.state(), row.end))
            << row.what << ": " << bar_kind_name(machine.state().kind) << " "
            << machine.state().text;
        EXPECT_EQ(world.log, row.log) << row.what;
        EXPECT_EQ(BAR_INTERRUPTED.load(), row.interrupted) << row.what;
        EXPECT_EQ(token.cancelled(), row.cancelled) << row.what;
        // The flag must follow the final state in each row: set while anything is shown, clear
        // when Idle.
        EXPECT_EQ(BAR_ARMED.load(), row.end.kind != BarState::Kind::Idle) << row.what;
        EXPECT_EQ(machine.hover(), row.hover) << row.what;
        if (row.placed_at) {
            // A fatal check, because back() on an empty vector is undefined. Only the last
            // placement counts when a row causes several.
            ASSERT_FALSE(world.placed.empty()) << row.what;
            EXPECT_EQ(world.placed.back().left, row.placed_at->x) << row.what;
            EXPECT_EQ(world.placed.back().top, row.placed_at->y) << row.what;
        }
    }
}

// An action thread asking while the machine shows the bar.
struct Asking {
    // A future from std::async waits in its destructor until the thread is done, so a question
    // that nobody answers would hang the test at the end of the scope instead of failing it.
    std::future<bool> answer;
    explicit Asking(BarMachine& machine) {
        BAR_THREAD_ID.store(7);
        // Read before the thread starts. Read afterwards, it could already include the post, and
        // the wait below would then be for a second one that does not come.
        const std::size_t before = thread_posts().count();
        // launch::async forces a thread of its own. A deferred call would not start before get(),
        // and the wait for its post would never end.
        answer = std::async(std::launch::async,
                            [] { return ask_bar_question("Đoạn chữ có số điện thoại."); });
        // Once the post is recorded the question is ready to be taken, so the message can be
        // delivered from this thread. The machine is touched by the test thread alone.
        thread_posts().wait_for(before + 1);
        machine.on_thread_message(WM_BAR_STATE, 0, 0);
        // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot
        // be used in a constructor.
        EXPECT_EQ(machine.state().kind, BarState::Kind::Question);
    }
    bool still_waiting() {
        // A zero wait only polls: timeout means the asking thread has not returned an answer yet.
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    }
};

TEST_F(BarMachineTest, QuestionAnsweredFromTheBar) {
    struct Row {
        const char* what;
        std::vector<Step> steps;
        bool answer;
    };
    // Only the first button gives a yes. The other ways out leave the Question state, and apply()
    // answers no on the way, also when the action itself publishes Busy. In the last row the hide
    // timer finds the pointer on the bar and starts again, so the question is still there to be
    // answered.
    const Row rows[] = {
        {"Vẫn gửi", {button(0)}, true},
        {"Hủy", {button(1)}, false},
        {"a key", {key('A')}, false},
        {"a press elsewhere", {down(100, 100, 100)}, false},
        {"other input", {other()}, false},
        {"the hide timer off the bar", {timer(BAR_TIMER_HIDE)}, false},
        {"the action moves on to busy", {publish(BarState::busy("x")), posted()}, false},
        {"resting on the bar, then Vẫn gửi",
         {pointer_on_bar(), timer(BAR_TIMER_HIDE), button(0)},
         true},
    };
    for (const Row& row : rows) {
        reset();
        FakeWorld world;
        BarMachine machine(world);
        // The question then replaces a visible offer, as it does when an action started from the
        // bar asks something.
        machine.apply(BarState::offer(), BarPoint{500, 500});
        Asking asking(machine);
        for (const Step& step : row.steps) run(machine, world, step);
        // get() blocks until the answer has arrived, so it also ensures the asking call has
        // finished before the next row resets the globals.
        EXPECT_EQ(asking.answer.get(), row.answer) << row.what;
    }
}

TEST_F(BarMachineTest, OnlyTheShownQuestionIsAnswered) {
    FakeWorld world;
    BarMachine machine(world);
    Asking first(machine);
    // Kept now, because the second question overwrites the machine's state and its id.
    const std::uint64_t first_id = machine.state().question_id;
    Asking second(machine);  // replaces the first, which says no at once
    // The machine does not send this no: apply() skips its answer when one question follows
    // another. It comes from the asking side once the second question takes over.
    EXPECT_FALSE(first.answer.get());
    EXPECT_NE(machine.state().question_id, first_id);
    // A yes for the first question's id does not reach the second.
    answer_bar_question(true, first_id);
    // Still no value in the future, so the yes with the old id was dropped and not credited to the
    // question on screen.
    EXPECT_TRUE(second.still_waiting());
    // The click answers with the id of the state now shown, which is the second question's.
    run(machine, world, button(0));
    EXPECT_TRUE(second.answer.get());
}

TEST(BarLparam, SignedCoordinates) {
    struct Row {
        std::int32_t x, y;
    };
    // Covers points left of and above the origin and both ends of the signed 16-bit range. The
    // unequal pairs would also expose swapped halves.
    const Row rows[] = {{0, 0}, {1919, 1079}, {-5, -10}, {-1920, 300}, {32767, -32768}};
    for (const Row& row : rows) {
        // The parentheses round BarPoint are needed: the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        EXPECT_EQ(bar_point_from_lparam(lparam(row.x, row.y)), (BarPoint{row.x, row.y}))
            << row.x << "," << row.y;
    }
}

TEST(BarSelection, DecisionAndStatsLine) {
    // Yes and No are each paired with the opposite I-beam value, which shows that a definite
    // answer overrides the cursor. Only Unknown is tried with both, since there the result must
    // change with it.
    EXPECT_TRUE(bar_selection_decides(BarSelection::Yes, false));
    EXPECT_FALSE(bar_selection_decides(BarSelection::No, true));
    EXPECT_TRUE(bar_selection_decides(BarSelection::Unknown, true));
    EXPECT_FALSE(bar_selection_decides(BarSelection::Unknown, false));
    // The outcome is passed in and printed as given; the line does not work it out from the answer
    // and the I-beam. The two calls cover both words for each flag.
    EXPECT_EQ(bar_stats_line("notepad.exe", BarSelection::Unknown, true, true),
              "Thanh AI: notepad.exe chọn=unknown con trỏ chữ=true → hiện");
    EXPECT_EQ(bar_stats_line("winword.exe", BarSelection::No, false, false),
              "Thanh AI: winword.exe chọn=no con trỏ chữ=false → không");
}

}  // namespace
}  // namespace mirtel
