// The AI bar under a real desktop: the agent's hook thread reports the mouse to
// the bar thread, a drag over a word in another process's edit control shows the
// bar beside the release point without taking the focus, a single click shows
// nothing, and Escape or a click elsewhere hides it. The show time (release to
// visible, the 80 ms selection delay included) is printed, not asserted.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/bar/bar.h"
#include "agent/bar/bar_desktop_kit.h"
#include "aibar/bar.h"
#include "hookcore/state.h"
#include "testkit/editwin.h"
#include "testkit/mouse.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bar_desktop::bar_visible;
using bar_desktop::bar_window;

// The actions' side records what a click starts.
std::mutex spawned_mutex;
std::vector<std::pair<int, std::string>> spawned;  // guarded by spawned_mutex

void record_spawn(std::uint8_t action, std::string busy_text) {
    const std::lock_guard lock(spawned_mutex);
    spawned.emplace_back(action, std::move(busy_text));
}

// The agent's side: the hook thread (which posts the mouse to the bar thread) and
// the bar thread, over an empty profile (no config.toml: the bar is allowed
// everywhere but in terminals).
class BarDesktop : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto profile =
            std::filesystem::temp_directory_path() / ("mirtel-bar-" + testkit::unique_suffix());
        std::filesystem::create_directories(profile);
        _wputenv_s(L"APPDATA", profile.wstring().c_str());

        BarHost host{
            .overrides = []() -> std::optional<Overrides> { return Overrides{}; },
            .open_settings_tab =
                [](std::string tab) {
                    const std::lock_guard lock(tabs_mutex_);
                    tabs_.push_back(std::move(tab));
                },
            .spawn_action = record_spawn,
            .stats = true,
            // The I-beam of an edit control: the pointer is over one.
            .cursor_is_ibeam = bar_desktop::pointer_over_edit,
        };
        ASSERT_TRUE(threads_.start(Config::defaults(), std::move(host)));
    }

    static void TearDownTestSuite() { threads_.stop(); }

    void SetUp() override {
        ASSERT_TRUE(edit_.open());
        edit_.set_text(L"xin chào Tiếng Việt hello world");
        ASSERT_TRUE(testkit::wait_until([] { return !bar_visible(); }));
    }

    // The screen point of the middle of character `index`'s left edge on line 1.
    POINT char_point(int index) const { return bar_desktop::char_point(edit_.edit(), index); }

    testing::AssertionResult edit_keeps_focus() const {
        const HWND top = GetAncestor(edit_.edit(), GA_ROOT);
        if (GetForegroundWindow() != top)
            return testing::AssertionFailure() << "the edit window lost the foreground";
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ||
            info.hwndFocus != edit_.edit())
            return testing::AssertionFailure() << "the edit control lost the focus";
        return testing::AssertionSuccess();
    }

    // Drags over "hello" and waits for the bar; returns the release point.
    POINT drag_over_word() {
        const int hello = static_cast<int>(std::wstring(L"xin chào Tiếng Việt ").size());
        const POINT from = char_point(hello);
        POINT to = char_point(hello + 5);
        EXPECT_GT(to.x - from.x, 7);
        EXPECT_TRUE(testkit::drag(from, to));
        const auto released = Clock::now();
        EXPECT_TRUE(testkit::wait_until(bar_visible)) << "no bar after the drag";
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - released).count();
        std::printf("bar show time after the release: %.1f ms (the 80 ms delay included)\n", ms);
        return to;
    }

    static std::vector<std::string> tabs() {
        const std::lock_guard lock(tabs_mutex_);
        return tabs_;
    }

    testkit::EditWindow edit_;
    static inline bar_desktop::AgentThreads threads_;
    static inline std::mutex tabs_mutex_;
    static inline std::vector<std::string> tabs_;
};

TEST_F(BarDesktop, DragOverAWordShowsTheBarBesideTheReleaseWithoutTakingTheFocus) {
    const POINT release = drag_over_word();
    const testkit::EditSelection selected = edit_.selection();
    EXPECT_LT(selected.start, selected.end) << "the drag selected nothing";

    const HWND bar = bar_window();
    ASSERT_NE(bar, nullptr);
    RECT r{};
    GetWindowRect(bar, &r);
    // 16 px left of the pointer and 18 px below it, unless an edge pushed it.
    EXPECT_EQ(r.left, release.x - 16);
    EXPECT_EQ(r.top, release.y + 18);
    EXPECT_GT(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 32);  // one row at 96 DPI
    const LONG_PTR ex = GetWindowLongPtrW(bar, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(edit_keeps_focus());

    // Escape hides it; the key still reaches the application.
    ASSERT_TRUE(testkit::press_keys({"Escape"}));
    EXPECT_TRUE(testkit::wait_until([] { return !bar_visible(); })) << "Escape left the bar";
    EXPECT_TRUE(edit_keeps_focus());
}

TEST_F(BarDesktop, AClickElsewhereHidesTheBar) {
    const POINT release = drag_over_word();
    ASSERT_TRUE(testkit::click(POINT{release.x + 60, release.y}));
    EXPECT_TRUE(testkit::wait_until([] { return !bar_visible(); })) << "the click left the bar";
    EXPECT_TRUE(edit_keeps_focus());
}

TEST_F(BarDesktop, ADoubleClickOnAWordShowsTheBar) {
    ASSERT_TRUE(testkit::double_click(char_point(2)));
    EXPECT_TRUE(testkit::wait_until(bar_visible)) << "no bar after the double click";
    EXPECT_TRUE(edit_keeps_focus());
    ASSERT_TRUE(testkit::press_keys({"Escape"}));
    EXPECT_TRUE(testkit::wait_until([] { return !bar_visible(); }));
}

TEST_F(BarDesktop, AClickOnAButtonStartsItsActionAndANoticeOpensItsTab) {
    {
        const std::lock_guard lock(spawned_mutex);
        spawned.clear();
    }
    drag_over_word();
    RECT r{};
    GetWindowRect(bar_window(), &r);
    // Past the 34 px icon cell: the first button, "Sửa lỗi".
    ASSERT_TRUE(testkit::click(POINT{r.left + 34 + 12, (r.top + r.bottom) / 2}));
    EXPECT_TRUE(testkit::wait_until([] {
        const std::lock_guard lock(spawned_mutex);
        return !spawned.empty();
    })) << "the click started nothing";
    {
        const std::lock_guard lock(spawned_mutex);
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0].first, BAR_ACTION_FIX);
        EXPECT_EQ(spawned[0].second, "Đang sửa lỗi…");
    }
    EXPECT_TRUE(bar_visible()) << "the bar stays until the action shows a state";
    EXPECT_TRUE(edit_keeps_focus());

    // A notice from another thread, at the anchor given with it.
    const POINT at = char_point(2);
    set_bar_anchor(at.x, at.y);
    bar_notice_with_tab("Không phát hiện lỗi nào.", "ai");
    ASSERT_TRUE(testkit::wait_until([&] {
        RECT now{};
        return bar_visible() && GetWindowRect(bar_window(), &now) && now.top == at.y + 18;
    })) << "the notice did not move to its anchor";
    GetWindowRect(bar_window(), &r);
    ASSERT_TRUE(testkit::click(POINT{r.left + 20, (r.top + r.bottom) / 2}));
    EXPECT_TRUE(testkit::wait_until([] { return !bar_visible(); }));
    EXPECT_TRUE(testkit::wait_until([] { return tabs() == std::vector<std::string>{"ai"}; }));
    EXPECT_TRUE(edit_keeps_focus());
}

TEST_F(BarDesktop, ASingleClickShowsNothing) {
    ASSERT_TRUE(testkit::click(char_point(3)));
    // Absence needs a bound: six times the selection delay.
    EXPECT_FALSE(testkit::wait_until(bar_visible, testkit::Millis{500}))
        << "a single click showed the bar";
}

}  // namespace
}  // namespace mirtel
