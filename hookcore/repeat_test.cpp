/*
 * Feeds keyboard and mouse stamps to RepeatRecogniser and checks which ones count as the same
 * event coming back. The recogniser keeps only the last event, so the order of calls in each test
 * is part of what is tested.
 */
#include "hookcore/repeat.h"

#include <gtest/gtest.h>

namespace mirtel {
namespace {

TEST(RepeatRecogniser, OnlyTheSameEventComingBackIsARepeat) {
    const KeyStamp a_down{.time = 100, .vk = 'A', .scan = 30, .flags = 0, .down = true};
    KeyStamp held = a_down;
    held.time = 130;  // the keyboard's auto-repeat of a held key: a new time
    KeyStamp a_up = held;
    a_up.down = false;  // a release in the same millisecond as the press
    struct Row {
        const char* name;
        KeyStamp event;
        bool repeat;
    };
    // One recogniser takes the rows in order, so each answer depends on the row before. The last
    // row is not a repeat, though A was seen earlier, because B has replaced it.
    const Row rows[] = {
        {"first delivery", a_down, false},
        {"the same event through the second hook", a_down, true},
        {"auto-repeat of the held key", held, false},
        {"its key-up at the same time", a_up, false},
        {"the key-up through the second hook", a_up, true},
        {"another key at the same time", {.time = 130, .vk = 'B', .scan = 48, .down = true}, false},
        {"the first key again after another", a_down, false},
    };
    RepeatRecogniser<KeyStamp> recogniser;
    recogniser.watch_until(1000);
    for (const Row& row : rows) EXPECT_EQ(recogniser.again(row.event), row.repeat) << row.name;
}

TEST(RepeatRecogniser, WatchesOnlyUntilTheEndOfTheWatch) {
    RepeatRecogniser<KeyStamp> recogniser;
    const KeyStamp early{.time = 10, .vk = 'A', .down = true};
    EXPECT_FALSE(recogniser.again(early));  // not watching: nothing is compared
    EXPECT_FALSE(recogniser.again(early));
    // The sum wraps to 1984. The signed difference from the late stamp is -2000, so that event
    // still falls inside the watch, where a plain comparison would call it past the end.
    recogniser.watch_until(0xFFFFFFF0u + 2000);  // across the wrap of the millisecond clock
    const KeyStamp late{.time = 0xFFFFFFF0u, .vk = 'A', .down = true};
    EXPECT_FALSE(recogniser.again(late));
    EXPECT_TRUE(recogniser.again(late));
    EXPECT_TRUE(recogniser.watching());
    // This stamp is 1985 after the wrap, one millisecond past the end, and it is the event itself
    // that switches the watch off.
    EXPECT_FALSE(recogniser.again({.time = 0xFFFFFFF0u + 2001, .vk = 'A', .down = true}));
    EXPECT_FALSE(recogniser.watching());
}

TEST(RepeatRecogniser, MouseEventsByTimeMessageAndPoint) {
    RepeatRecogniser<MouseStamp> recogniser;
    recogniser.watch_until(100);
    // Each later event differs from this one in a single field, the message or the time, and that
    // is enough to make it new.
    const MouseStamp click{.time = 7, .message = 1, .x = 10, .y = 20};
    EXPECT_FALSE(recogniser.again(click));
    EXPECT_TRUE(recogniser.again(click));
    EXPECT_FALSE(recogniser.again({.time = 7, .message = 2, .x = 10, .y = 20}));  // its release
    EXPECT_FALSE(recogniser.again({.time = 9, .message = 1, .x = 10, .y = 20}));  // a second click
}

}  // namespace
}  // namespace mirtel
