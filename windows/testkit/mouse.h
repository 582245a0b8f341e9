#pragma once
// Real mouse input for desktop tests: xdotool moves the X pointer and presses the
// buttons, so Wine delivers them as hardware input (a WH_MOUSE_LL hook sees them
// without LLMHF_INJECTED). Points are screen pixels, which under Wine on Xvfb are
// the X screen's. Each call returns once xdotool has handed every event to the X
// server; wait on a condition for what follows, never sleep.
//
//     ASSERT_TRUE(mirtel::testkit::drag({100, 120}, {180, 120}));  // selects a word
//     ASSERT_TRUE(mirtel::testkit::double_click({140, 120}));
//
// Like the rest of the test kit: the test's main thread, DESKTOP tests only.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

namespace mirtel::testkit {

// Moves the pointer to the point.
::testing::AssertionResult move_mouse(POINT to);
// Left button: pressed at `from`, moved to `to` in a few steps while held, released there.
::testing::AssertionResult drag(POINT from, POINT to);
// The same, for a program that answers the press a moment later (a window that
// starts its own move loop): after the press it waits until `started` holds, then
// moves and releases; when it never holds the button is released where it was
// pressed and the result is a failure.
::testing::AssertionResult drag_when(POINT from, POINT to, const std::function<bool()>& started);
// Left button: one click, or two within the double-click time, at the point.
::testing::AssertionResult click(POINT at);
::testing::AssertionResult double_click(POINT at);
// The pointer's position as Windows reports it.
POINT cursor_position();

}  // namespace mirtel::testkit
