/*
 * Pins the decision functions behind the clipboard sequences: which keys lift and restore held
 * modifiers, which formats a snapshot keeps, how many caret moves cover a text, and when a wait
 * for a copy or a toolbar ends. No desk or real clock takes part; elapsed times and sequence
 * numbers are passed in as plain values, so each limit can be hit exactly. CopyWait keeps state
 * between calls: it is built with the sequence number seen before the copy keys and is then fed
 * observations in rising time order.
 */
#include "hookcore/selection_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace mirtel {
namespace {

// A press of key 160 becomes "160v " and its release "160^ "; the space after the last key is part
// of the expected strings too.
std::string show(const std::vector<KeyStroke>& keys) {
    std::string out;
    for (const KeyStroke& k : keys) out += std::to_string(k.vk) + (k.up ? "^" : "v") + " ";
    return out;
}

TEST(SelectionPlan, ModifierListsInBitOrder) {
    struct Row {
        std::uint8_t mask;
        const char* held;
        const char* release;
        const char* repress;
    };
    // In these rows bits 0, 2, 4 and 5 give keys 160, 162, 164 and 165, and bits 6 and 7 give 91
    // and 92. The 232 tap precedes the releases in the two rows that hold an Alt key (0x14 and
    // 0x20), because Windows takes an Alt pressed and released alone as a call for the menu bar.
    const Row rows[] = {
        {.mask = 0, .held = "", .release = "", .repress = ""},
        {.mask = 0x01, .held = "160 ", .release = "160^ ", .repress = "160v "},
        // Ctrl+Alt: the tap comes first, Ctrl before Alt.
        {.mask = 0x14,
         .held = "162 164 ",
         .release = "232v 232^ 162^ 164^ ",
         .repress = "162v 164v "},
        {.mask = 0x20, .held = "165 ", .release = "232v 232^ 165^ ", .repress = "165v "},
        {.mask = 0xC0, .held = "91 92 ", .release = "91^ 92^ ", .repress = "91v 92v "},
    };
    for (const Row& row : rows) {
        std::string held;
        for (const auto v : held_modifier_keys(row.mask)) held += std::to_string(v) + " ";
        EXPECT_EQ(held, row.held) << int(row.mask);
        EXPECT_EQ(show(release_keys(row.mask)), row.release) << int(row.mask);
        EXPECT_EQ(show(repress_keys(row.mask)), row.repress) << int(row.mask);
    }
}

TEST(SelectionPlan, FormatFilter) {
    for (const std::uint32_t f : {2u, 3u, 9u, 14u, 0x80u, 0x82u, 0x83u, 0x8Eu})
        EXPECT_FALSE(snapshot_keeps_format(f)) << f;
    // 0x81 is kept although its neighbours 0x80, 0x82 and 0x83 are refused, so the filter cannot
    // be a plain range test.
    for (const std::uint32_t f : {1u, 7u, 8u, 13u, 15u, 16u, 0x81u, 0xC000u, 0xC123u})
        EXPECT_TRUE(snapshot_keeps_format(f)) << f;
}

TEST(SelectionPlan, CaretSteps) {
    struct Row {
        const char* text;
        std::size_t steps;
    };
    // A step is what one Left press crosses. "ab\r\ncd" is 2 + 1 + 2 = 5 because the \r\n pair
    // counts once, while a lone \r or \n is a step of its own.
    const Row rows[] = {
        {.text = "", .steps = 0},
        {.text = "Tieng Viet", .steps = 10},
        {.text = "ab\r\ncd", .steps = 5},
        {.text = "a\rb\nc", .steps = 5},
        {.text = "vie\u0323\u0302t", .steps = 4},       // a base with two marks
        {.text = "\U0001F1FB\U0001F1F3!", .steps = 2},  // a flag pair
        {.text = "\U0001F468\u200D\U0001F469\u200D\U0001F467", .steps = 1},  // ZWJ family
        {.text = "\U0001F44D\U0001F3FD", .steps = 1},  // emoji with a skin tone
        {.text = "\u2764\uFE0F", .steps = 1},          // variation selector
    };
    for (const Row& row : rows) EXPECT_EQ(caret_steps(row.text), row.steps) << row.text;
}

TEST(SelectionPlan, ReselectKeys) {
    EXPECT_TRUE(reselect_keys("").empty());
    // Shift goes down once, stays down over one Left press and release for each of the five steps,
    // and comes up last.
    EXPECT_EQ(show(reselect_keys("ab\r\ncd")),
              "160v 37v 37^ 37v 37^ 37v 37^ 37v 37^ 37v 37^ 160^ ");
    // 5000 steps make 10000 strokes plus the two of Shift. One step more gives an empty list, so a
    // longer text stays unselected instead of partly selected.
    EXPECT_EQ(reselect_keys(std::string(5000, 'x')).size(), 2u * 5000 + 2);
    EXPECT_TRUE(reselect_keys(std::string(5001, 'x')).empty());
}

TEST(SelectionPlan, CopyWaitNoChangeFailsPast600) {
    CopyWait wait(7);
    // The limit is strict: 600 ms without a new number still waits, 601 fails.
    for (int t = 0; t <= 600; t += 5)
        ASSERT_EQ(wait.observe(Millis{t}, 7), CopyVerdict::Waiting) << t;
    EXPECT_EQ(wait.observe(Millis{601}, 7), CopyVerdict::Failed);
}

TEST(SelectionPlan, CopyWaitEndsAfterQuietOrLongest) {
    {
        CopyWait wait(1);
        EXPECT_EQ(wait.observe(Millis{20}, 2), CopyVerdict::Waiting);
        EXPECT_EQ(wait.observe(Millis{100}, 2), CopyVerdict::Waiting);  // 80 exactly: not more
        EXPECT_EQ(wait.observe(Millis{101}, 2), CopyVerdict::Copied);
    }
    {
        // A change that comes late (after 600 ms would have failed) still counts once seen.
        CopyWait wait(1);
        EXPECT_EQ(wait.observe(Millis{590}, 2), CopyVerdict::Waiting);
        // 671 - 590 = 81 ms of quiet, one more than the limit.
        EXPECT_EQ(wait.observe(Millis{671}, 2), CopyVerdict::Copied);
    }
    {
        // Repeated writes: 80 ms after the last one...
        CopyWait wait(1);
        std::uint32_t n = 1;
        // The writes fall at 10, 60, ... 260, so 340 is exactly 80 ms after the last one and 341
        // is the first time past it.
        for (int t = 10; t <= 300; t += 50)
            ASSERT_EQ(wait.observe(Millis{t}, ++n), CopyVerdict::Waiting);
        EXPECT_EQ(wait.observe(Millis{340}, n), CopyVerdict::Waiting);
        EXPECT_EQ(wait.observe(Millis{341}, n), CopyVerdict::Copied);
    }
    {
        // ...but never past 1.5 s.
        CopyWait wait(1);
        std::uint32_t n = 1;
        // Writes 40 ms apart, the last at 1490, never leave 80 ms of quiet, so the total limit has
        // to end the wait, even with a new number at 1500.
        for (int t = 10; t < 1500; t += 40)
            ASSERT_EQ(wait.observe(Millis{t}, ++n), CopyVerdict::Waiting);
        EXPECT_EQ(wait.observe(Millis{1500}, ++n), CopyVerdict::Copied);
    }
}

TEST(SelectionPlan, ToolbarWait) {
    // No value means keep polling. With the toolbar still there, 395 ms goes on and 400 gives up.
    EXPECT_FALSE(toolbar_after_tap(Millis{5}, true).has_value());
    EXPECT_FALSE(toolbar_after_tap(Millis{395}, true).has_value());
    const auto closed = toolbar_after_tap(Millis{35}, false);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->state, Toolbar::Closed);
    EXPECT_EQ(closed->closed_after, Millis{35});
    const auto open = toolbar_after_tap(Millis{400}, true);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->state, Toolbar::StillOpen);
}

TEST(SelectionPlan, StatsTexts) {
    // A default ToolbarState prints as no toolbar, the same value close_office_toolbar returns
    // when it had nothing to close.
    EXPECT_EQ(copy_stats_line(true, Millis{123}, {}),
              "Lấy chữ bằng Ctrl+C: được (123 ms; thanh công cụ nổi: không có)");
    EXPECT_EQ(copy_stats_line(false, Millis{1030}, {.state = Toolbar::StillOpen}),
              "Lấy chữ bằng Ctrl+C: không (1030 ms; thanh công cụ nổi: chưa đóng)");
    EXPECT_EQ(
        copy_stats_line(true, Millis{200}, {.state = Toolbar::Closed, .closed_after = Millis{40}}),
        "Lấy chữ bằng Ctrl+C: được (200 ms; thanh công cụ nổi: đóng sau 40 ms)");
    EXPECT_EQ(password_stats_line(true), "Ô mật khẩu: có");
    EXPECT_EQ(password_stats_line(false), "Ô mật khẩu: không");
}

}  // namespace
}  // namespace mirtel
