/*
 * Runs the selection scripts against FakeSelectionDesk, which is desk, clipboard, application and
 * clock in one, and compares its log of calls with the expected order. Time moves only in sleep,
 * so waits come out exact: copy keys queue writes in due_, and the script's own polling of
 * sequence() puts them on the board once the clock has reached them. Paste keys make the fake
 * application read the board at that moment. Comparing the board with ORIGINAL shows whether the
 * user's content came back.
 */
#include "hookcore/selection_script.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hookcore/state.h"

namespace mirtel {
namespace {

constexpr std::uint32_t TEXT = 13;            // CF_UNICODETEXT (bytes here: UTF-8)
constexpr std::uint32_t REGISTERED = 0xC101;  // some application's own format

// The clipboard, the application in front and the clock. The clock moves only
// when the script sleeps; the application copies its selection `copy_delay`
// after the copy keys (each entry of `writes` is one more write, as programs that
// put several formats one by one do).
class FakeSelectionDesk final : public SelectionDesk, public Clipboard {
  public:
    // Two formats, one of them not text: a restore that brought back only the text would not equal
    // ORIGINAL.
    ClipboardSnapshot board{
        {{.format = TEXT, .bytes = {'o', 'l', 'd'}}, {.format = REGISTERED, .bytes = {1, 2, 3}}}};
    std::uint32_t sequence_number = 100;
    std::string selection;                   // empty: nothing selected
    bool selection_is_text = true;           // false: the copy puts only another format
    std::vector<Millis> writes{Millis{30}};  // after the copy keys
    bool busy = false;                       // the clipboard cannot be opened
    std::uint8_t held = 0;
    std::uint8_t held_at_end = 0xFF;  // 0xFF: same as `held`
    std::uint32_t bar = 0;
    std::vector<Millis> toolbar_gone;  // empty: no toolbar; else {time it closes}
    bool stats = false;

    std::vector<std::string> log;
    std::string pasted;  // what the application received by Shift+Insert
    Millis clock{1000};

    Clipboard& clipboard() override { return *this; }
    // The system's clipboard lock, as the agent's clipboard takes it.
    void lock() override { CLIPBOARD_LOCK.lock(); }
    void unlock() override { CLIPBOARD_LOCK.unlock(); }
    std::optional<ClipboardSnapshot> snapshot() override {
        log.push_back(busy ? "snapshot busy" : "snapshot");
        if (busy) return std::nullopt;
        return board;
    }
    void restore(const ClipboardSnapshot& s) override {
        log.push_back("restore");
        if (busy) return;
        board = s;
        ++sequence_number;
    }
    std::optional<std::string> read_text() override {
        log.push_back("read");
        for (const auto& e : board.entries)
            if (e.format == TEXT) return std::string(e.bytes.begin(), e.bytes.end());
        return std::nullopt;
    }
    bool set_text(std::string_view text) override {
        log.push_back("set");
        put_text(text);
        return true;
    }
    // Delivers the copies that have come due, then answers. With keys sent at 1000 and a write
    // after 30 ms, polls up to 1025 see 100 and the one at 1030 sees 101. Only the front of due_
    // is looked at, so writes must be in ascending order.
    std::uint32_t sequence() override {
        while (!due_.empty() && due_.front() <= clock) {
            due_.erase(due_.begin());
            if (selection_is_text) {
                put_text(selection);
            } else {
                board = {{{.format = REGISTERED, .bytes = {9}}}};
                ++sequence_number;
            }
        }
        return sequence_number;
    }
    void send_keys(std::span<const KeyStroke> keys) override {
        locked_while_sending = locked_while_sending && !CLIPBOARD_LOCK.try_lock();
        if (!locked_while_sending) CLIPBOARD_LOCK.unlock();
        std::string line = "keys";
        for (const KeyStroke& k : keys) line += " " + std::to_string(k.vk) + (k.up ? "^" : "v");
        log.push_back(line);
        const std::vector<KeyStroke> got(keys.begin(), keys.end());
        // With nothing selected no write is queued, so the number does not move and the script's
        // wait has to run out.
        if (same(got, COPY_KEYS) && !selection.empty()) {
            for (const Millis w : writes) due_.push_back(clock + w);
        }
        if (same(got, PASTE_KEYS)) {
            // The application reads as the keys arrive, so pasted holds the new text only if the
            // script set it before sending them.
            pasted = read_text().value_or("");
            log.pop_back();  // the application's read, not the script's
        }
        // Exactly two keys: release_keys also begins with this tap when an Alt is held, but
        // key-ups follow it there, so that list does not close the toolbar. Only the first tap
        // sets the closing time.
        if (keys.size() == 2 && keys[0].vk == VK_NONE_TAP && !toolbar_gone.empty() && !tapped_) {
            tapped_ = true;
            toolbar_until_ = clock + toolbar_gone.front();
        }
    }
    // The first call, made to release, answers held; later ones, made to press again, answer
    // held_at_end. A test can so let the user release keys in the middle of a sequence.
    std::uint8_t held_modifiers() override {
        const bool first = !asked_held_;
        asked_held_ = true;
        return first || held_at_end == 0xFF ? held : held_at_end;
    }
    void post_hook_reset() override { log.push_back("reset"); }
    WindowId foreground_window() override { return 42; }
    std::uint32_t window_process(WindowId) override { return 7; }
    bool office_toolbar_shown(std::uint32_t) override {
        return !toolbar_gone.empty() && (!tapped_ || clock < toolbar_until_);
    }
    std::uint32_t bar_thread() override { return bar; }
    void post_bar_shortcut(std::uint32_t thread) override {
        log.push_back("bar " + std::to_string(thread));
    }
    void open_ai_menu() override { log.push_back("menu"); }
    bool stats_enabled() override { return stats; }
    void print_stats(std::string_view line) override { log.push_back(std::string(line)); }
    Millis now() override { return clock; }
    void sleep(Millis d) override {
        clock += d;
        // Polls go unlogged, so the expected lists do not depend on how many a wait took;
        // PASTE_HOLD and TOOLBAR_SETTLE appear as "sleep 300" and "sleep 30".
        if (d != COPY_POLL && d != TOOLBAR_POLL)
            log.push_back("sleep " + std::to_string(d.count()));
    }

    bool locked_while_sending = true;

  private:
    template <std::size_t N>
    static bool same(const std::vector<KeyStroke>& a, const KeyStroke (&b)[N]) {
        if (a.size() != N) return false;
        for (std::size_t i = 0; i < N; ++i)
            if (a[i].vk != b[i].vk || a[i].up != b[i].up) return false;
        return true;
    }
    // Replaces the whole board, so the REGISTERED entry is gone until a restore brings it back.
    void put_text(std::string_view text) {
        board = {{{.format = TEXT, .bytes = {text.begin(), text.end()}}}};
        ++sequence_number;
    }
    std::vector<Millis> due_;
    bool asked_held_ = false;
    bool tapped_ = false;
    Millis toolbar_until_{0};
};

// 162 is left Ctrl, 160 left Shift and 45 Insert; v marks a key-down and ^ a key-up.
const std::string COPY = "keys 162v 45v 45^ 162^";
const std::string PASTE = "keys 160v 45v 45^ 160^";

std::string left_presses(int n) {
    std::string s = "keys 160v";
    for (int i = 0; i < n; ++i) s += " 37v 37^";
    return s + " 160^";
}

const ClipboardSnapshot ORIGINAL{
    {{.format = TEXT, .bytes = {'o', 'l', 'd'}}, {.format = REGISTERED, .bytes = {1, 2, 3}}}};

TEST(HotkeyAction, RewritesReselectsAndRestores) {
    FakeSelectionDesk d;
    d.selection = "Tiếng Việt";
    hotkey_action(d, HOTKEY_REMOVE_DIACRITICS);
    EXPECT_EQ(d.pasted, "Tieng Viet");
    // Ten Left presses for the ten characters of "Tieng Viet". Nothing is held, so the release and
    // repress lists are empty and leave no entry.
    const std::vector<std::string> expected{
        "snapshot", COPY, "read", "set", PASTE, "reset", left_presses(10), "sleep 300", "restore"};
    EXPECT_EQ(d.log, expected);
    EXPECT_EQ(d.board, ORIGINAL);
    EXPECT_TRUE(d.locked_while_sending);
    // The lock is free again.
    ASSERT_TRUE(CLIPBOARD_LOCK.try_lock());
    CLIPBOARD_LOCK.unlock();
}

TEST(HotkeyAction, NothingSelectedLeavesClipboardAlone) {
    FakeSelectionDesk d;
    const std::uint32_t before = d.sequence_number;
    hotkey_action(d, HOTKEY_CHANGE_CASE);
    const std::vector<std::string> expected{"snapshot", COPY};
    EXPECT_EQ(d.log, expected);
    EXPECT_EQ(d.sequence_number, before);
    // The wait fails at the first poll past 600 ms, which is 605 in steps of 5. No restore
    // follows, because no change was seen.
    EXPECT_GT(d.clock - Millis{1000}, Millis{600});
    EXPECT_LT(d.clock - Millis{1000}, Millis{620});
}

TEST(HotkeyAction, NoTextOrNoChangeRestoresWithoutPaste) {
    FakeSelectionDesk no_text;
    no_text.selection = "picture";
    no_text.selection_is_text = false;
    hotkey_action(no_text, HOTKEY_REMOVE_DIACRITICS);
    // The same four calls fit all three cases: no text to read, digits that a change of case
    // leaves equal, and ASCII that the charset conversion leaves equal. The copy replaced the
    // board, so a restore is due even without a paste.
    const std::vector<std::string> expected{"snapshot", COPY, "read", "restore"};
    EXPECT_EQ(no_text.log, expected);
    EXPECT_EQ(no_text.board, ORIGINAL);

    FakeSelectionDesk no_change;
    no_change.selection = "123";
    hotkey_action(no_change, HOTKEY_CHANGE_CASE);
    EXPECT_EQ(no_change.log, expected);
    EXPECT_TRUE(no_change.pasted.empty());

    FakeSelectionDesk ascii;
    ascii.selection = "plain text";
    hotkey_action(ascii, HOTKEY_CONVERT_CHARSET);
    EXPECT_EQ(ascii.log, expected);
}

TEST(HotkeyAction, ReleasesAndPressesAgainWhatTheUserHolds) {
    FakeSelectionDesk d;
    d.selection = "việt nam";
    d.held = 0x14;  // left Ctrl and left Alt
    hotkey_action(d, HOTKEY_CHANGE_CASE);
    EXPECT_EQ(d.pasted, "Việt Nam");
    ASSERT_GE(d.log.size(), 3u);
    // 232 is VK_NONE_TAP, sent first because an Alt is held; bits 2 and 4 of 0x14 then give the
    // key-ups 162 and 164.
    EXPECT_EQ(d.log.front(), "keys 232v 232^ 162^ 164^");
    const std::vector<std::string> tail{left_presses(8), "keys 162v 164v", "sleep 300", "restore"};
    EXPECT_EQ(std::vector<std::string>(d.log.end() - 4, d.log.end()), tail);

    // Let go meanwhile: nothing is pressed again.
    FakeSelectionDesk released;
    released.selection = "x";
    released.held = 0x14;
    released.held_at_end = 0;
    hotkey_action(released, HOTKEY_CHANGE_CASE);
    // Third from the end is the reselect, directly before the sleep and the restore; a repress
    // would have stood in that place.
    EXPECT_EQ(released.log[released.log.size() - 3], left_presses(1));
}

TEST(HotkeyAction, BusyClipboardSendsNoCopy) {
    FakeSelectionDesk d;
    d.selection = "Tiếng Việt";
    d.busy = true;
    hotkey_action(d, HOTKEY_REMOVE_DIACRITICS);
    // The script stops before the copy keys, although the fake has a selection to offer.
    const std::vector<std::string> expected{"snapshot busy"};
    EXPECT_EQ(d.log, expected);
    EXPECT_EQ(d.board, ORIGINAL);
}

TEST(HotkeyAction, LongTextIsPastedUnselected) {
    FakeSelectionDesk d;
    // One character over MAX_RESELECT: reselect_keys gives an empty list, which is not sent, so
    // the sleep follows the reset directly.
    d.selection = std::string(5001, 'a');
    hotkey_action(d, HOTKEY_CHANGE_CASE);
    EXPECT_EQ(d.pasted, "A" + std::string(5000, 'a'));
    const std::vector<std::string> tail{PASTE, "reset", "sleep 300", "restore"};
    EXPECT_EQ(std::vector<std::string>(d.log.end() - 4, d.log.end()), tail);
}

TEST(HotkeyAction, AiHotkeyChoosesBarOrMenu) {
    FakeSelectionDesk with_bar;
    with_bar.bar = 77;
    hotkey_action(with_bar, HOTKEY_AI);
    EXPECT_EQ(with_bar.log, std::vector<std::string>{"bar 77"});
    FakeSelectionDesk without;
    hotkey_action(without, HOTKEY_AI);
    EXPECT_EQ(without.log, std::vector<std::string>{"menu"});
    FakeSelectionDesk other;
    // An id that is neither the AI one nor a selection one must not even take a snapshot.
    hotkey_action(other, 0x4D03);
    EXPECT_TRUE(other.log.empty());
    EXPECT_EQ(hotkey_task_name(HOTKEY_AI), "mở menu AI");
    EXPECT_EQ(hotkey_task_name(HOTKEY_CHANGE_CASE), "phím tắt đoạn chọn");
}

TEST(CopySelection, ReturnsTextAndRestores) {
    FakeSelectionDesk d;
    d.selection = "  chào  ";
    d.stats = true;
    // The gaps of 50 and 60 ms are shorter than COPY_QUIET, so each write restarts the quiet time.
    // The last is seen at 120, and 205 is the first poll more than 80 ms after it.
    d.writes = {Millis{10}, Millis{60}, Millis{120}};
    EXPECT_EQ(copy_selection(d), "  chào  ");
    EXPECT_EQ(d.board, ORIGINAL);
    // 80 ms after the last of the three writes (polled every 5 ms).
    ASSERT_GE(d.log.size(), 3u);
    EXPECT_EQ(d.log[2], "Lấy chữ bằng Ctrl+C: được (205 ms; thanh công cụ nổi: không có)");

    FakeSelectionDesk blank;
    // White space counts as no text, but the copy has taken place, so the clipboard is still
    // restored.
    blank.selection = " \r\n ";
    EXPECT_FALSE(copy_selection(blank));
    EXPECT_EQ(blank.log.back(), "restore");

    FakeSelectionDesk busy;
    busy.selection = "x";
    busy.busy = true;
    EXPECT_FALSE(copy_selection(busy));
    EXPECT_EQ(busy.log, std::vector<std::string>{"snapshot busy"});
}

TEST(CopySelection, OfficeToolbar) {
    struct Row {
        std::vector<Millis> toolbar;
        const char* shown;
        Millis before_snapshot;
    };
    // before_snapshot is what the toolbar costs: closing at 12 ms is seen by the poll at 15, and
    // 30 ms of settling make 45. One that outlasts TOOLBAR_LONGEST costs 400 plus 30.
    const Row rows[] = {
        {.toolbar = {}, .shown = "không có", .before_snapshot = Millis{0}},
        {.toolbar = {Millis{12}}, .shown = "đóng sau 15 ms", .before_snapshot = Millis{45}},
        {.toolbar = {Millis{5000}}, .shown = "chưa đóng", .before_snapshot = Millis{430}},
    };
    for (const Row& row : rows) {
        FakeSelectionDesk d;
        d.stats = true;
        d.toolbar_gone = row.toolbar;
        EXPECT_FALSE(copy_selection(d));
        const std::size_t taps = row.toolbar.empty() ? 0 : 1;
        // The three fixed entries are the snapshot, the copy keys and the stats line. Nothing is
        // selected, so the copy fails and neither a read nor a restore is logged.
        EXPECT_EQ(d.log.size(), 3 + taps + (taps ? 1 : 0)) << row.shown;  // + settle sleep
        if (taps) {
            EXPECT_EQ(d.log[0], "keys 232v 232^");
        }
        EXPECT_EQ(d.log.back().find(row.shown) != std::string::npos, true) << d.log.back();
        // The copy's 600 ms wait comes after the toolbar wait.
        EXPECT_GE(d.clock - Millis{1000}, row.before_snapshot + Millis{600}) << row.shown;
        EXPECT_LT(d.clock - Millis{1000}, row.before_snapshot + Millis{615}) << row.shown;
    }
}

TEST(PasteText, PastesAndRestores) {
    FakeSelectionDesk d;
    paste_text(d, "xin chào");
    EXPECT_EQ(d.pasted, "xin chào");
    const std::vector<std::string> expected{"snapshot", "set",       PASTE,
                                            "reset",    "sleep 300", "restore"};
    EXPECT_EQ(d.log, expected);
    EXPECT_EQ(d.board, ORIGINAL);

    FakeSelectionDesk busy;
    busy.busy = true;
    paste_text(busy, "xin chào");
    // Unlike copying, pasting goes ahead without a snapshot; with nothing saved there is no
    // restore, and the pasted text stays on the board.
    const std::vector<std::string> no_restore{"snapshot busy", "set", PASTE, "reset", "sleep 300"};
    EXPECT_EQ(busy.log, no_restore);
}

}  // namespace
}  // namespace mirtel
