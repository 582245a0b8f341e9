// Real key presses reach a low-level keyboard hook as hardware input, the hook can
// swallow them, and text sent with SendInput arrives whole and marked as injected.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testkit/testkit.h"

namespace mirtel::testkit {
namespace {

// The hook starts before the window opens, so it is in place for whatever the window's setup
// sends. Both starts are fatal assertions in SetUp, so a test body does not run without a working
// hook and a focused window.
class KeyboardHookTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(hook_.start());
        ASSERT_TRUE(window_.open());
        // Opening the window also sends releases of the modifier keys, which the hook may have
        // recorded. Dropping what has been seen so far keeps them out of the event counts below.
        hook_.clear();
    }

    // Waits until the hook has seen `n` key releases, so that nothing is still on the way.
    testing::AssertionResult wait_for_releases(std::size_t n) {
        // Accepts more than n releases: a surplus event then fails the test's own checks, with the
        // events listed, rather than timing out here.
        return hook_.wait_for([n](const std::vector<KeyEvent>& events) {
            return static_cast<std::size_t>(std::count_if(
                       events.begin(), events.end(), [](const KeyEvent& e) { return !e.down; })) >=
                   n;
        });
    }

    // Swallows the typed 'b', pressed and released; everything else goes on.
    KeyHookThread hook_{[](const KeyEvent& e) { return e.vk == 'B' && !e.injected(); }};
    // Declared after the hook, so it is destroyed first: the window closes while the hook thread
    // still runs.
    TestWindow window_;
};

TEST_F(KeyboardHookTest, TypedKeysAreHardwareInputAndASwallowedKeyNeverArrives) {
    ASSERT_TRUE(type_text("abc"));
    ASSERT_TRUE(window_.wait_for_text(L"ac"));
    // The window shows "ac" as soon as 'c' goes down, while its release may still be on the way;
    // without this wait the count of six could come up short.
    ASSERT_TRUE(wait_for_releases(3));

    const std::vector<KeyEvent> events = hook_.events();
    ASSERT_EQ(events.size(), 6u) << describe(events);
    // Letter keys have the virtual-key code of the capital, whatever the case typed. Even indexes
    // are presses and odd ones releases, so events 2 and 3 are the two halves of the swallowed
    // 'b'.
    const DWORD order[] = {'A', 'A', 'B', 'B', 'C', 'C'};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const KeyEvent& e = events[i];
        EXPECT_EQ(e.vk, order[i]) << "event " << i << "\n" << describe(events);
        EXPECT_EQ(e.down, i % 2 == 0) << "event " << i << "\n" << describe(events);
        EXPECT_FALSE(e.injected()) << "event " << i << "\n" << describe(events);
        EXPECT_EQ(e.extra, 0u) << "event " << i << "\n" << describe(events);
        EXPECT_EQ(e.swallowed, e.vk == 'B') << "event " << i << "\n" << describe(events);
    }
}

TEST_F(KeyboardHookTest, NamedKeysAndChordsArrive) {
    ASSERT_TRUE(type_text("xyz"));
    ASSERT_TRUE(press_keys({"BackSpace", "ctrl+shift", "Return", "q"}));
    // The shift key stays down between separate xdotool runs, because the X server holds its
    // state; that is why the 'w' comes out as "W".
    ASSERT_TRUE(key_down("shift"));
    ASSERT_TRUE(type_text("w"));
    ASSERT_TRUE(key_up("shift"));
    // BackSpace takes the 'z' off "xyz", the chord adds no text, Return adds the line break, then
    // come 'q' and the shifted 'w'.
    ASSERT_TRUE(window_.wait_for_text(L"xy\nqW"));
    ASSERT_TRUE(wait_for_releases(10));  // x y z, BackSpace, ctrl, shift, Return, q, w, shift

    const std::vector<KeyEvent> events = hook_.events();
    const auto seen = [&](DWORD vk) {
        return std::any_of(events.begin(), events.end(),
                           [vk](const KeyEvent& e) { return e.vk == vk && e.down; });
    };
    EXPECT_TRUE(seen(VK_BACK)) << describe(events);
    // A low-level hook reports the left or right key, not the general VK_CONTROL or VK_SHIFT.
    EXPECT_TRUE(seen(VK_LCONTROL)) << describe(events);
    EXPECT_TRUE(seen(VK_LSHIFT)) << describe(events);
    EXPECT_TRUE(seen(VK_RETURN)) << describe(events);
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const KeyEvent& e) {
        return e.injected();
    })) << describe(events);
}

TEST_F(KeyboardHookTest, LessThanInTypedTextIsBackspace) {
    ASSERT_TRUE(type_text("xyz<<w<q"));
    // The text goes "xyz", "x", "xw", "x", "xq" as the five runs are typed.
    ASSERT_TRUE(window_.wait_for_text(L"xq"));
    ASSERT_TRUE(wait_for_releases(8));  // x y z, two BackSpaces, w, BackSpace, q

    const std::vector<KeyEvent> events = hook_.events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const KeyEvent& e) { return e.vk == VK_BACK && e.down; }),
              3)
        << describe(events);
    // On a US layout '<' is shift with the comma key, so a comma event would mean that the
    // character itself had been typed.
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const KeyEvent& e) {
        return e.vk == VK_OEM_COMMA;
    })) << describe(events);
}

TEST_F(KeyboardHookTest, UnicodeTextSentWithSendInputArrivesWholeAndTagged) {
    std::wstring text = L"Tiếng Việt: ệ ";
    // Adds the 64 characters from U+00C0 to U+00FF, each one UTF-16 unit.
    for (wchar_t c = 0xC0; c <= 0xFF; ++c) text.push_back(c);

    ASSERT_TRUE(send_unicode(text));
    ASSERT_TRUE(window_.wait_for_text(text));
    ASSERT_TRUE(wait_for_releases(text.size()));

    const std::vector<KeyEvent> events = hook_.events();
    ASSERT_EQ(events.size(), text.size() * 2) << describe(events);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const KeyEvent& e = events[i];
        EXPECT_EQ(e.vk, static_cast<DWORD>(VK_PACKET)) << "event " << i;
        // For Unicode input the scan code carries the UTF-16 unit. Press and release both have it,
        // so events 4 and 5 belong to text[2].
        EXPECT_EQ(e.scan, static_cast<DWORD>(text[i / 2])) << "event " << i;
        EXPECT_TRUE(e.injected()) << "event " << i;
        EXPECT_EQ(e.extra, kInjectedTag) << "event " << i;
        EXPECT_FALSE(e.swallowed) << "event " << i;
    }
}

}  // namespace
}  // namespace mirtel::testkit
