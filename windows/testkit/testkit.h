#pragma once
// Desktop input test kit: real key presses into a recording window under Wine.
//
// A desktop test links mirtel_testkit and is declared DESKTOP, so that it has the
// display, the focus and the global hook chain to itself:
//
//     mirtel_test(my_test SOURCES my_test.cpp LIBS mirtel_testkit DESKTOP)
//
//     mirtel::testkit::TestWindow win;
//     ASSERT_TRUE(win.open());                  // starts mirtel-testwin.exe, focuses it
//     ASSERT_TRUE(mirtel::testkit::type_text("viet"));       // real X key presses
//     ASSERT_TRUE(mirtel::testkit::press_keys({"BackSpace", "ctrl+shift"}));
//     EXPECT_TRUE(win.wait_for_text(L"vie"));   // waits, then prints expected and actual
//     win.clear();
//
// Any other test that shows or activates a window must be DESKTOP too: it would take
// the focus away from the test window in the middle of someone's typing.
//
// Keys typed with type_text/press_keys/key_down/key_up go through xdotool to the X
// server, so Wine delivers them as hardware input: a WH_KEYBOARD_LL hook sees them
// without LLKHF_INJECTED and with dwExtraInfo 0. send_unicode() uses SendInput
// (KEYEVENTF_UNICODE); the hook sees VK_PACKET with the UTF-16 unit as scan code,
// LLKHF_INJECTED and the given dwExtraInfo. The window records WM_CHAR/WM_UNICHAR
// with backspaces applied (see testwin.h).
//
// Each call that types returns only after xdotool has handed every event to the X
// server; the window gets them a little later, so always wait on a condition
// (wait_for_text, KeyHookThread::wait_for) and never sleep. To check that nothing
// more arrives, type a last marker key and wait for it. type_text takes ASCII only:
// xdotool types other letters by remapping a spare keycode, which Wine does not
// follow; send Vietnamese text with send_unicode.
//
// Timing seen under Wine 8 on Xvfb: opening the window takes 0.2-0.5 s (seconds on
// a fresh prefix); typed keys arrive within a few ms of xdotool finishing, in order,
// even with no delay between keys (440 keys in 0.2 s); 500 units of send_unicode
// arrive within 0.4 s. Wine waits for a slow low-level hook however long it takes
// (no LowLevelHooksTimeout as on Windows), so a hook that is too slow for Windows
// still passes here.
//
// Every function here blocks and belongs to the test's main thread, never to a
// hook thread.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/unique_win.h"

namespace mirtel::testkit {

using Millis = std::chrono::milliseconds;

// Long enough for a loaded machine; a passing test never waits this long.
inline constexpr Millis kWaitTimeout{10000};

// Starting a program can take seconds when Wine sets itself up on first use.
inline constexpr Millis kStartTimeout{60000};

// The tag the agent puts in dwExtraInfo of everything it injects.
inline constexpr ULONG_PTR kInjectedTag = 0x4D495254;

// Checks `done` every millisecond or so until it holds or `timeout` passes; returns
// its last value.
bool wait_until(const std::function<bool()>& done, Millis timeout = kWaitTimeout);

// UTF-16 to UTF-8, for failure messages.
std::string to_utf8(std::wstring_view text);

// The recording window in its own process. Closed (and its process waited for) by
// the destructor.
class TestWindow {
  public:
    TestWindow() = default;
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Releases held modifiers, starts the window and focuses it (see focus()).
    ::testing::AssertionResult open();
    // Gives the window X input focus and Win32 foreground and focus, and waits until
    // its own thread reports both.
    ::testing::AssertionResult focus();
    bool focused() const;

    HWND hwnd() const { return hwnd_; }
    DWORD thread_id() const { return thread_id_; }

    std::wstring text() const;
    // Character messages seen since the last clear(), backspaces included.
    std::size_t char_count() const;
    void clear();
    // Waits until the text is `expected`; the failure shows both texts.
    ::testing::AssertionResult wait_for_text(std::wstring_view expected,
                                             Millis timeout = kWaitTimeout) const;

  private:
    LRESULT ask(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
    void close();

    UniqueHandle process_;
    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    std::wstring title_;
};

// UTF-8 as UTF-16 for Windows calls.
std::wstring widen(std::string_view text);
// One argument quoted so that the usual Windows command-line rules give it back
// unchanged (Wine splits a Unix program's command line with the same rules).
std::wstring quote_argument(std::wstring_view arg);
// A text no other call in this process or another gives: for file and window names.
std::string unique_suffix();

// Runs xdotool with the arguments (no shell between) and waits for it to finish;
// fails on a non-zero exit status.
::testing::AssertionResult xdotool(const std::vector<std::string>& args);

// Types ASCII text as real key presses, `delay` between keys; '<' is Backspace, as
// in mirtel-type.
::testing::AssertionResult type_text(std::string_view ascii, Millis delay = Millis{12});
// Presses and releases each key or chord in turn: X keysym names joined by '+',
// e.g. "BackSpace", "Return", "a", "ctrl+shift", "shift+F10".
::testing::AssertionResult press_keys(std::initializer_list<std::string_view> keys,
                                      Millis delay = Millis{12});
// Holds down or releases one key or chord.
::testing::AssertionResult key_down(std::string_view key);
::testing::AssertionResult key_up(std::string_view key);
// Releases every modifier key, so that a test that failed while holding one cannot
// leave it down for the next; the X server drops releases of keys that are up, so
// this sends nothing a hook would see. TestWindow::open() calls it.
::testing::AssertionResult release_modifiers();

// Sends text with SendInput as KEYEVENTF_UNICODE key down/up pairs, one pair per
// UTF-16 unit, all in one call; fails unless every event was accepted.
::testing::AssertionResult send_unicode(std::wstring_view text, ULONG_PTR extra = kInjectedTag);

// One key event as a WH_KEYBOARD_LL hook saw it.
struct KeyEvent {
    DWORD vk = 0;
    DWORD scan = 0;
    DWORD flags = 0;  // LLKHF_*
    ULONG_PTR extra = 0;
    bool down = false;
    bool swallowed = false;

    bool injected() const { return (flags & LLKHF_INJECTED) != 0; }
};

// A WH_KEYBOARD_LL hook on its own thread that records every key event and swallows
// those `swallow` picks (it runs on the hook thread and must be quick).
class KeyHookThread {
  public:
    using Swallow = std::function<bool(const KeyEvent&)>;

    explicit KeyHookThread(Swallow swallow = {});
    ~KeyHookThread();  // removes the hook and joins the thread
    KeyHookThread(const KeyHookThread&) = delete;
    KeyHookThread& operator=(const KeyHookThread&) = delete;

    // Installs the hook; returns once it is in place.
    ::testing::AssertionResult start();
    std::vector<KeyEvent> events() const;
    void clear();
    // Waits until `done` holds for the events recorded so far.
    ::testing::AssertionResult wait_for(
        const std::function<bool(const std::vector<KeyEvent>&)>& done,
        Millis timeout = kWaitTimeout) const;

  private:
    static LRESULT CALLBACK hook_proc(int code, WPARAM wp, LPARAM lp);
    void run(std::promise<bool>* installed);

    Swallow swallow_;
    std::thread thread_;
    DWORD thread_id_ = 0;
    mutable std::mutex mutex_;
    std::vector<KeyEvent> events_;  // guarded by mutex_; written on the hook thread
};

// Prints events for failure messages, one per line.
std::string describe(const std::vector<KeyEvent>& events);

}  // namespace mirtel::testkit
