// The suggestion list under Wine with real key presses: the hook thread in this
// process, an edit control with a system caret in another; and the relay copy of
// the built mirtel.exe, started and stopped as this process's windows come and go.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/compat/command.h"
#include "agent/compat/hook.h"
#include "agent/relay.h"
#include "testkit/caret_edit.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::CaretEditWindow;

// Keeps the trailing separator, so a file name can be appended directly: C:\t\tests.exe gives
// C:\t\.
std::wstring folder_of_this_program() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}
const std::wstring AGENT_EXE = folder_of_this_program() + L"mirtel.exe";

// Searched by class name because the popup's state is local to the hook thread:
// command_popup_window would return null on the test's thread.
HWND popup() { return FindWindowW(COMMAND_LIST_CLASS.data(), nullptr); }
bool popup_visible() {
    HWND p = popup();
    return p != nullptr && IsWindowVisible(p);
}

// The relays this process started, by process id.
std::vector<DWORD> relays() {
    std::vector<DWORD> found;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // The parent id keeps out an agent running on the same desktop that this process did not
        // start.
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            _wcsicmp(entry.szExeFile, L"mirtel.exe") == 0)
            found.push_back(entry.th32ProcessID);
    }
    return found;
}

// A window of this process, on a thread of its own that pumps its messages.
class OwnWindow {
  public:
    // The thread stores its id before its window. The constructor waits for the window, so
    // thread_id_ is valid by the time focus or the destructor posts to it.
    OwnWindow() {
        thread_ = std::thread([this] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"Mirtel.OwnTestWindow";
            RegisterClassW(&wc);
            HWND w = CreateWindowExW(0, wc.lpszClassName, L"Mirtel own test window",
                                     WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                                     nullptr, wc.hInstance, nullptr);
            thread_id_ = GetCurrentThreadId();
            window_ = w;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                // A posted thread message has no window, so DispatchMessageW would drop it; it is
                // handled here, on the thread that owns the window.
                if (msg.message == WM_APP) SetForegroundWindow(w);
                DispatchMessageW(&msg);
            }
            // A window can be destroyed only by the thread that created it, hence after the loop
            // and not in the destructor.
            DestroyWindow(w);
        });
        testkit::wait_until([&] { return window_.load() != nullptr; });
    }
    ~OwnWindow() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    // Asks twice, once through Windows and once through the X server, which decides where real key
    // presses go. It then waits until Windows also reports the window in front, as the hook looks
    // at that.
    testing::AssertionResult focus() {
        PostThreadMessageW(thread_id_, WM_APP, 0, 0);
        if (auto x = testkit::xdotool({"search", "--sync", "--limit", "1", "--name",
                                       "^Mirtel own test window$", "windowfocus", "--sync"});
            !x)
            return x;
        if (!testkit::wait_until([&] { return GetForegroundWindow() == window_.load(); }))
            return testing::AssertionFailure() << "the own window did not come to the front";
        return testing::AssertionSuccess();
    }

  private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<HWND> window_{nullptr};
};

// Runs the real hook thread with two macros that share a prefix, vn and vnd, so typing /vn always
// lists two rows. The edit control is in another process, so the keys pass through the hook as
// they would for any application.
class CommandDesktop : public testing::Test {
  protected:
    void SetUp() override {
        // Set before the hook thread starts, so that the thread never looks for the relay without
        // a path.
        set_relay_program(std::u16string(reinterpret_cast<const char16_t*>(AGENT_EXE.c_str())));
        LoadedConfig loaded;
        loaded.config = Config::defaults();
        loaded.config.commands.enabled = true;
        loaded.config.commands.trigger = "/";
        loaded.config.typing.macros = true;
        loaded.macros.emplace();
        loaded.macros->insert("", "vn", "Việt Nam");
        loaded.macros->insert("", "vnd", "đồng");
        HookRenewal renewal{.interval = std::chrono::milliseconds(300), .renewed = {}};
        thread_ =
            std::thread([this, loaded, renewal, receiver = std::move(channel_.receiver)]() mutable {
                // Written when the hook's loop returns, which for a normal run is after WM_QUIT;
                // TearDown therefore reads it only after the join.
                failed_ =
                    !run_hook_thread(std::move(receiver), loaded, {}, {}, false, renewal).ok();
            });
        const std::u16string cls = to_wide(AGENT_WINDOW_CLASS);
        // The agent window is message-only, so it is searched under HWND_MESSAGE. Once it exists
        // the hook thread has got far enough for the edit control to be opened and typed into.
        ASSERT_TRUE(testkit::wait_until([&] {
            return FindWindowExW(HWND_MESSAGE, nullptr,
                                 reinterpret_cast<const wchar_t*>(cls.c_str()), nullptr) != nullptr;
        }));
        ASSERT_TRUE(edit_.open());
    }
    void TearDown() override {
        const std::uint32_t id = HOOK_THREAD_ID.load();
        // An id of 0 means the hook thread never got going or has already cleared it, so there is
        // no queue to post to and the join alone is enough.
        if (id != 0) PostThreadMessageW(id, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
        // Cleared so that the next test cannot take the finished thread's id for its own.
        HOOK_THREAD_ID = 0;
        EXPECT_FALSE(failed_);
    }

    // Types the trigger and letters after a space and waits for the list.
    testing::AssertionResult open_list() {
        // Emptied first, because some tests open the list several times and wait_for_text compares
        // with the text of this round alone.
        edit_.clear();
        if (auto typed = testkit::type_text(" /vn"); !typed) return typed;
        if (auto seen = edit_.wait_for_text(L" /vn"); !seen) return seen;
        if (!testkit::wait_until(popup_visible))
            return testing::AssertionFailure() << "the list did not appear";
        return testing::AssertionSuccess();
    }

    ConfigChannel channel_ = make_config_channel();
    std::thread thread_;
    std::atomic<bool> failed_{false};
    CaretEditWindow edit_;
};

TEST_F(CommandDesktop, OpensAtTheCaretWithoutTakingTheFocus) {
    ASSERT_TRUE(open_list());
    // Checked on both sides: Windows still has the edit control in front, and the control itself
    // still has the focus.
    EXPECT_EQ(GetForegroundWindow(), edit_.hwnd());
    EXPECT_TRUE(edit_.focused());
    const std::optional<RECT> caret = edit_.caret();
    ASSERT_TRUE(caret);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(popup(), &r));
    // Above the caret's line, 6 pixels apart at 100 %, starting at the caret. The
    // caret is asked while the hook still holds the last key, so the popup may
    // start where the caret was one character earlier.
    EXPECT_EQ(r.bottom, caret->top - 6);
    EXPECT_LE(r.left, caret->left);
    EXPECT_GT(r.left, caret->left - 16);
    EXPECT_EQ(r.right - r.left, 240);
    // Two rows of 30 pixels and 36 for the margins and the hint line make 96.
    EXPECT_EQ(r.bottom - r.top, 36 + 2 * 30);
    const LONG_PTR ex = GetWindowLongPtrW(popup(), GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
}

// The rounds share one hook thread and build on each other: the macro accepted in the first one
// influences which row is selected in the next.
TEST_F(CommandDesktop, KeysAndClicksTypeTheChosenMacro) {
    ASSERT_TRUE(open_list());
    // Tab takes the selected row, vn, and its expansion replaces the typed trigger and letters.
    ASSERT_TRUE(testkit::press_keys({"Tab"}));
    EXPECT_TRUE(edit_.wait_for_text(L" Việt Nam"));
    EXPECT_TRUE(testkit::wait_until([] { return !popup_visible(); }));

    // "vn" was accepted: it leads after "v" too, and stays selected after "n".
    ASSERT_TRUE(open_list());
    // Down moves from vn to vnd, so Return must type the other expansion and not a line break.
    ASSERT_TRUE(testkit::press_keys({"Down", "Return"}));
    EXPECT_TRUE(edit_.wait_for_text(L" đồng"));

    ASSERT_TRUE(open_list());
    ASSERT_TRUE(testkit::press_keys({"Escape"}));
    EXPECT_TRUE(testkit::wait_until([] { return !popup_visible(); }));
    ASSERT_TRUE(testkit::type_text("x"));
    EXPECT_TRUE(edit_.wait_for_text(L" /vnx"));  // Esc went no further

    ASSERT_TRUE(open_list());
    RECT r{};
    // The click lands 6 + 30 + 15 = 51 pixels below the top, the middle of the vnd row, 40 pixels
    // in from the left edge.
    ASSERT_TRUE(GetWindowRect(popup(), &r));
    // The second row: 6 pixels of margin, then 30 per row.
    ASSERT_TRUE(testkit::xdotool({"mousemove", std::to_string(r.left + 40),
                                  std::to_string(r.top + 6 + 30 + 15), "click", "1"}));
    EXPECT_TRUE(edit_.wait_for_text(L" đồng"));
    // The click must not have activated the popup, or the expansion would have had no edit control
    // to go to.
    EXPECT_TRUE(edit_.focused());
}

// Reads the screen rather than the popup's own context, so it sees what really reached the
// display.
COLORREF screen_pixel(LONG x, LONG y) {
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

// The theme value the popup reads; removed again by the destructor.
struct DarkTheme {
    // Zero means dark to dark_theme; once the value is deleted again, its absence counts as light.
    DarkTheme() {
        const DWORD zero = 0;
        RegSetKeyValueW(HKEY_CURRENT_USER, KEY, L"AppsUseLightTheme", REG_DWORD, &zero,
                        sizeof zero);
    }
    ~DarkTheme() { RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, L"AppsUseLightTheme"); }
    static constexpr const wchar_t* KEY =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
};

TEST_F(CommandDesktop, PaintsTheLightAndTheDarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Lives for one pass of the loop, so the destructor removes the value even when an
        // assertion leaves the test early.
        std::optional<DarkTheme> theme;
        if (dark) theme.emplace();
        ASSERT_TRUE(open_list());
        RECT r{};
        ASSERT_TRUE(GetWindowRect(popup(), &r));
        // The top margin is background; the selected row's right end is accent.
        const COLORREF background = dark ? RGB(0x23, 0x25, 0x2B) : RGB(0xFF, 0xFF, 0xFF);
        // The window can be visible before its first WM_PAINT has run, so the colour is waited
        // for.
        EXPECT_TRUE(testkit::wait_until([&] {
            return screen_pixel((r.left + r.right) / 2, r.top + 3) == background;
        })) << std::hex
            << screen_pixel((r.left + r.right) / 2, r.top + 3);
        // No wait is needed here: the popup is copied to the screen in one piece, so the accent is
        // there once the background is. The point lies 2 pixels inside the first row, and both
        // palettes share this accent.
        EXPECT_EQ(screen_pixel(r.right - 10, r.top + 8), RGB(0xC4, 0x40, 0x1F));
        ASSERT_TRUE(testkit::press_keys({"Escape"}));
        ASSERT_TRUE(testkit::wait_until([] { return !popup_visible(); }));
        // The word "vn" would expand at the next space as a macro: spoil it.
        ASSERT_TRUE(testkit::type_text("x"));
        ASSERT_TRUE(edit_.wait_for_text(L" /vnx"));
    }
}

// A window without a caret: the list goes to the mouse pointer.
TEST(CommandDesktopNoCaret, GoesToTheMousePointer) {
    ConfigChannel channel = make_config_channel();
    LoadedConfig loaded;
    loaded.config = Config::defaults();
    // The trigger is not set here, unlike in the fixture, so the typing below depends on the
    // default configuration's trigger.
    loaded.config.commands.enabled = true;
    loaded.config.typing.macros = true;
    loaded.macros.emplace();
    loaded.macros->insert("", "vn", "Việt Nam");
    std::thread hook([loaded, receiver = std::move(channel.receiver)]() mutable {
        (void)run_hook_thread(std::move(receiver), loaded, {}, {}, false);
    });
    // Stops the hook thread however the test ends; a joinable std::thread that is destroyed would
    // terminate the program. It waits for the id first, because after an early failure the thread
    // may not have published it, and a WM_QUIT posted to thread 0 would be lost and leave the join
    // waiting.
    struct Stop {
        std::thread& t;
        ~Stop() {
            testkit::wait_until([] { return HOOK_THREAD_ID.load() != 0; });
            PostThreadMessageW(HOOK_THREAD_ID.load(), WM_QUIT, 0, 0);
            t.join();
            HOOK_THREAD_ID = 0;
        }
    } stop{hook};
    testkit::TestWindow window;
    ASSERT_TRUE(window.open());
    // Moved before typing, because the pointer's position is read when the list opens.
    ASSERT_TRUE(testkit::xdotool({"mousemove", "400", "500"}));
    ASSERT_TRUE(testkit::type_text(" /vn"));
    ASSERT_TRUE(window.wait_for_text(L" /vn"));
    ASSERT_TRUE(testkit::wait_until(popup_visible));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(popup(), &r));
    EXPECT_EQ(r.left, 400);
    // The list ends at 478: the same 6 pixel gap as above a caret, and 8 more to stay clear of the
    // pointer.
    EXPECT_EQ(r.bottom, 500 - 8 - 6);
    EXPECT_TRUE(window.focused());
}

TEST_F(CommandDesktop, RelayFollowsOwnWindows) {
    OwnWindow own;
    ASSERT_TRUE(own.focus());
    // Exactly one relay is expected, so a second one started by mistake fails the test too.
    ASSERT_TRUE(testkit::wait_until([] { return relays().size() == 1; }));
    const DWORD first = relays().front();

    // Killed from outside: the next tick starts another.
    {
        const UniqueHandle relay(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
        ASSERT_TRUE(relay);
        TerminateProcess(relay.get(), 3);
        WaitForSingleObject(relay.get(), 5000);
    }
    ASSERT_TRUE(testkit::wait_until([&] {
        const std::vector<DWORD> now = relays();
        // Comparing ids matters, as the killed relay alone would also make a list of one.
        return now.size() == 1 && now.front() != first;
    }));

    // The edit control belongs to another process, so with it in front the relay has no reason to
    // stay.
    ASSERT_TRUE(edit_.focus());
    EXPECT_TRUE(testkit::wait_until([] { return relays().empty(); }));
}

// Starts the agent as a relay and returns its process id, or 0 if it did not start, in which case
// process is left untouched. The caller owns the handle and must close it.
DWORD run_relay(const std::wstring& argument, HANDLE* process) {
    // CreateProcessW may write to the command line, so it is a local string passed through data().
    // The quotes keep a path with spaces together as one argument.
    std::wstring line = L"\"" + AGENT_EXE + L"\" --hook-relay " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(AGENT_EXE.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return 0;
    CloseHandle(info.hThread);
    *process = info.hProcess;
    return info.dwProcessId;
}

TEST(RelayProcess, EndsWithItsParentAndAtOnceWithoutOne) {
    CaretEditWindow parent;
    ASSERT_TRUE(parent.open());
    HANDLE raw = nullptr;
    ASSERT_NE(run_relay(std::to_wstring(parent.process_id()), &raw), 0u);
    const UniqueHandle relay(raw);
    // The timeout is the expected result: while the parent lives, the relay must still be running
    // after 300 ms.
    EXPECT_EQ(WaitForSingleObject(relay.get(), 300), static_cast<DWORD>(WAIT_TIMEOUT));
    PostMessageW(parent.hwnd(), WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(relay.get(), 10000), WAIT_OBJECT_0);
    // Starts at a value the relay is not expected to return, so a failed GetExitCodeProcess cannot
    // pass for an exit code of 0.
    DWORD code = 99;
    GetExitCodeProcess(relay.get(), &code);
    EXPECT_EQ(code, 0u);

    // The argument is no process id, so there is no parent to watch; the relay must end by itself,
    // again with code 0. Reusing raw is fine, as the first handle already belongs to relay.
    ASSERT_NE(run_relay(L"abc", &raw), 0u);
    const UniqueHandle bad(raw);
    ASSERT_EQ(WaitForSingleObject(bad.get(), 10000), WAIT_OBJECT_0);
    GetExitCodeProcess(bad.get(), &code);
    EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace mirtel
