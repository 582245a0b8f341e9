/*
 * Turns each mouse gesture into one xdotool argument list, chaining several commands so that a
 * whole gesture normally runs in a single process. Only a drag that must wait for the application
 * is split into two runs, with the button held down in between.
 */
#include "testkit/mouse.h"

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace mirtel::testkit {
namespace {

std::vector<std::string> move_to(POINT p) {
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

void append(std::vector<std::string>& args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
}

}  // namespace

testing::AssertionResult move_mouse(POINT to) { return xdotool(move_to(to)); }

// The moves from `from` to `to` in a few steps, so that the application follows
// the drag as it would a hand's, and the release there.
std::vector<std::string> moves_and_release(POINT from, POINT to) {
    std::vector<std::string> args;
    // Multiplying before dividing makes the last step land exactly on `to`: from x 100 to 180 the
    // stops are 120, 140, 160 and 180.
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        const POINT p{from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps};
        append(args, move_to(p));
    }
    append(args, {"mouseup", "1"});
    return args;
}

testing::AssertionResult drag(POINT from, POINT to) {
    std::vector<std::string> args = move_to(from);
    append(args, {"mousedown", "1"});
    append(args, moves_and_release(from, to));
    return xdotool(args);
}

testing::AssertionResult drag_when(POINT from, POINT to, const std::function<bool()>& started) {
    std::vector<std::string> press = move_to(from);
    append(press, {"mousedown", "1"});
    // The press needs its own run, since `started` can only be polled after xdotool has exited.
    if (auto pressed = xdotool(press); !pressed) return pressed;
    if (!wait_until(started)) {
        // Without this the button would stay down on the X server and spoil later input.
        xdotool({"mouseup", "1"});
        return testing::AssertionFailure() << "nothing answered the press";
    }
    return xdotool(moves_and_release(from, to));
}

testing::AssertionResult click(POINT at) {
    std::vector<std::string> args = move_to(at);
    append(args, {"click", "1"});
    return xdotool(args);
}

testing::AssertionResult double_click(POINT at) {
    std::vector<std::string> args = move_to(at);
    append(args, {"click", "--repeat", "2", "--delay", "60", "1"});
    return xdotool(args);
}

POINT cursor_position() {
    POINT p{};
    GetCursorPos(&p);
    return p;
}

}  // namespace mirtel::testkit
