// The shell's event loop, the web windows without a web view (as under Wine: the
// DLL loads but finds no WebView2 runtime) and the settings page opened outside,
// against a fake page server and a fake browser.
#include "agent/shell.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "agent/app.h"
#include "agent/startup_os.h"
#include "agent/updates_folder.h"
#include "agent/web_window.h"
#include "agent/window.h"
#include "bridge/pending_tab.h"
#include "shellcore/shell_config.h"

namespace mirtel {
namespace {

// Records what the shell asks of the bridge; its streams are what the test says.
class FakePageServer final : public bridge::PageServer {
  public:
    std::uint16_t port() const override { return 4711; }
    std::string issue_token(std::string_view label) override {
        std::lock_guard lock(mutex_);
        // The number is the count issued so far, so the first token for "settings" is
        // settings-token-0 and the next one issued ends in 1; no two are equal.
        std::string token = std::string(label) + "-token-" + std::to_string(issued.size());
        issued.emplace_back(std::string(label), token);
        return token;
    }
    void revoke_token(std::string_view token) override {
        std::lock_guard lock(mutex_);
        revoked.emplace_back(token);
    }
    void emit(std::string_view label, std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        emitted.emplace_back(std::string(label), std::string(event), std::string(payload));
    }
    void emit_all(std::string_view, std::string_view) override {}
    // Only the settings page can appear open, and only while the test says so; other labels never
    // have a stream.
    bool has_stream(std::string_view label) const override {
        return label == "settings" && settings_stream;
    }

    // The lists keep the order of the calls, so tests can compare entries by index.
    std::vector<std::pair<std::string, std::string>> issued;
    std::vector<std::string> revoked;
    std::vector<std::tuple<std::string, std::string, std::string>> emitted;
    bool settings_stream = false;

  private:
    std::mutex mutex_;
};

// Runs this thread's messages until `done` holds or 10 s pass.
bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // With no handles to wait for, this sleeps until input arrives or 50 ms pass, so a
        // condition changed without a message is still noticed soon.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        // The queue is emptied before the condition is asked again, so closures queued behind the
        // awaited one may run in the same pass.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Lets every closure posted so far run.
void drain(const Shell& shell) {
    // Closures run in posting order, so once this one has run, those posted before it have run
    // too. Closures that they post in turn land behind it and may still be waiting.
    bool reached = false;
    shell.post([&] { reached = true; });
    ASSERT_TRUE(pump_until([&] { return reached; }));
}

// A second thread posts 200 closures and then quit(7), so run() may return 7 only after all of
// them. It does not matter whether the thread starts posting before run() is entered, because the
// messages wait in the window's queue.
TEST(ShellLoop, RunsClosuresFromAnyThreadInOrderThenEndsWithItsCode) {
    auto shell = Shell::create();
    ASSERT_TRUE(shell);
    const DWORD loop_thread = GetCurrentThreadId();
    // Neither this list nor the flag below needs a lock: the closures touch them on the loop's
    // thread, and the test reads them after run() has returned there.
    std::vector<int> seen;
    bool all_on_loop = true;
    std::thread poster([&, post = (*shell)->poster()] {
        for (int i = 0; i < 200; ++i)
            post([&, i] {
                seen.push_back(i);
                all_on_loop = all_on_loop && GetCurrentThreadId() == loop_thread;
            });
        (*shell)->quit(7);
    });
    EXPECT_EQ((*shell)->run(), 7);
    poster.join();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(all_on_loop);
}

// The flag and the quit request are queued behind the throwing closure, so both can take effect
// only if the exception was caught and the loop went on.
TEST(ShellLoop, AThrowingClosureLeavesTheLoopRunning) {
    auto shell = Shell::create();
    ASSERT_TRUE(shell);
    bool after = false;
    (*shell)->post([] { throw std::runtime_error("boom"); });
    (*shell)->post([&] { after = true; });
    (*shell)->quit(0);
    EXPECT_EQ((*shell)->run(), 0);
    EXPECT_TRUE(after);
}

TEST(ShellLoop, APosterOutlivingTheLoopDropsItsClosures) {
    bridge::UiPoster post;
    {
        auto shell = Shell::create();
        ASSERT_TRUE(shell);
        // Leaving this scope destroys the Shell and its window while the poster keeps the old
        // handle. The later post then fails, and the closure is freed without running.
        post = (*shell)->poster();
    }
    bool ran = false;
    post([&] { ran = true; });
    pump_until([] { return true; });
    EXPECT_FALSE(ran);
}

class Windows : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = Shell::create();
        ASSERT_TRUE(made);
        shell_ = std::move(*made);
        app_ = std::make_unique<App>(*shell_, &pages_);
        set_page_opener([this](const std::string& url) {
            opened_.push_back(url);
            return browser_works_;
        });
    }
    void TearDown() override {
        set_page_opener({});
        app_.reset();
        shell_.reset();
    }

    FakePageServer pages_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<App> app_;
    std::vector<std::string> opened_;
    bool browser_works_ = true;
};

TEST_F(Windows, SettingsWithoutAViewOpenOutsideAndCountAsOpenWhileTheStreamIsHeld) {
    open_settings_window(*app_);
    // The request is carried out through the loop, so the test pumps messages until the opener has
    // been called.
    ASSERT_TRUE(pump_until([&] { return opened_.size() == 1; }));
    ASSERT_EQ(pages_.issued.size(), 1u);
    EXPECT_EQ(pages_.issued[0].first, "settings");
    EXPECT_EQ(opened_[0], page_url(4711, "index.html", pages_.issued[0].second));
    EXPECT_EQ(app_->windows().settings, nullptr) << "the empty frame is not kept";

    // The page holds its stream: it is open, nothing new is started.
    pages_.settings_stream = true;
    open_settings_window(*app_);
    // Nothing is expected to happen here, so there is no condition to wait for. The queue is run
    // up to this point instead, and only then do unchanged counts mean that no second page was
    // started.
    drain(*shell_);
    EXPECT_EQ(opened_.size(), 1u);
    EXPECT_EQ(pages_.issued.size(), 1u);

    // It let the stream go (closed): a new page with a new token, the old one revoked.
    pages_.settings_stream = false;
    open_settings_window(*app_);
    ASSERT_TRUE(pump_until([&] { return opened_.size() == 2; }));
    ASSERT_EQ(pages_.issued.size(), 2u);
    // Exactly one revocation is expected, that of the first token; the page just opened keeps its
    // own.
    EXPECT_EQ(pages_.revoked, std::vector<std::string>{pages_.issued[0].second});
    EXPECT_EQ(opened_[1], page_url(4711, "index.html", pages_.issued[1].second));
    EXPECT_FALSE(SETTINGS_OPENING.load());
}

// A failed start must leave nothing that blocks the next one: its token is revoked, the opening
// flag is down, and a second request reaches the opener again.
TEST_F(Windows, ABrowserThatDoesNotStartRevokesItsTokenAndTheNextRequestTriesAgain) {
    browser_works_ = false;
    open_settings_window(*app_);
    ASSERT_TRUE(pump_until([&] { return opened_.size() == 1; }));
    // The opener records the URL before it returns false, so the wait above can be satisfied
    // before the failure has been dealt with; draining lets closures already queued for it finish.
    drain(*shell_);
    ASSERT_EQ(pages_.issued.size(), 1u);
    EXPECT_EQ(pages_.revoked, std::vector<std::string>{pages_.issued[0].second});
    EXPECT_FALSE(SETTINGS_OPENING.load());
    browser_works_ = true;
    open_settings_window(*app_);
    ASSERT_TRUE(pump_until([&] { return opened_.size() == 2; }));
}

TEST_F(Windows, AiPopupWithoutAViewIsAHiddenTopmostFrameOutsideTheTaskbar) {
    create_ai_window(*app_);
    WebWindow* ai = app_->windows().ai.get();
    ASSERT_NE(ai, nullptr);
    // The checks below describe a frame without a page, so they make sense only when no view could
    // be made.
    ASSERT_FALSE(ai->has_view()) << "a WebView2 runtime under Wine?";
    const HWND frame = ai->handle();
    EXPECT_FALSE(IsWindowVisible(frame));
    const LONG_PTR style = GetWindowLongPtrW(frame, GWL_STYLE);
    const LONG_PTR ex = GetWindowLongPtrW(frame, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    RECT client{};
    GetClientRect(frame, &client);
    // Adding 0.5 before the cast rounds to the nearest pixel: at a scale of 1.25 the client area
    // is 675 by 550.
    EXPECT_EQ(client.right, static_cast<LONG>(540 * ai->scale() + 0.5));
    EXPECT_EQ(client.bottom, static_cast<LONG>(440 * ai->scale() + 0.5));
    EXPECT_TRUE(pages_.issued.empty()) << "no page, no token";
    // Closing it only hides it: the popup lives as long as the agent.
    SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame));
    // A second request must keep the same object, which comparing the pointers shows.
    create_ai_window(*app_);
    EXPECT_EQ(app_->windows().ai.get(), ai) << "created once";
}

TEST_F(Windows, SettingsFrameHasItsSizeAndMinimum) {
    // The frame is created directly, without the App, so neither a page nor a token takes part in
    // this test.
    auto made = WebWindow::create(SETTINGS_WINDOW);
    ASSERT_TRUE(made);
    const HWND frame = (*made)->handle();
    const double scale = (*made)->scale();
    const LONG_PTR style = GetWindowLongPtrW(frame, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(GetWindowLongPtrW(frame, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(1040 * scale + 0.5));
    EXPECT_EQ(client.bottom, static_cast<LONG>(700 * scale + 0.5));
    RECT outer = (*made)->rect();
    // The minimum is given for the client area, while WM_GETMINMAXINFO speaks of the whole window,
    // so the frame's borders are measured and added. At a scale of 1 with borders of 16 and 39
    // pixels, the smallest window would be 776 by 539.
    const LONG border_x = (outer.right - outer.left) - client.right;
    const LONG border_y = (outer.bottom - outer.top) - client.bottom;
    MINMAXINFO info{};
    SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, static_cast<LONG>(760 * scale + 0.5) + border_x);
    EXPECT_EQ(info.ptMinTrackSize.y, static_cast<LONG>(500 * scale + 0.5) + border_y);
    wchar_t title[64]{};
    GetWindowTextW(frame, title, 64);
    EXPECT_STREQ(title, L"Mirtel — Cài đặt");
}

// The second name contains a space and must be dropped without disturbing the first event.
// Draining after both calls gives the bad one its chance to arrive before the count is checked.
TEST_F(Windows, EventsReachOnlyTheSettingsPageAndBadNamesAreRefused) {
    emit_to_settings(*app_, "settings-changed");
    emit_to_settings(*app_, "bad name");
    drain(*shell_);
    ASSERT_EQ(pages_.emitted.size(), 1u);
    EXPECT_EQ(pages_.emitted[0], std::make_tuple(std::string("settings"),
                                                 std::string("settings-changed"), std::string()));
}

TEST_F(Windows, ATabIsStoredBeforeThePageIsTold) {
    open_settings_tab(*app_, "about:feedback");
    // The event and the opened page are two separate results of one request, so the wait asks for
    // both before either is examined.
    ASSERT_TRUE(pump_until([&] { return !pages_.emitted.empty() && opened_.size() == 1; }));
    EXPECT_EQ(bridge::PENDING_TAB.take(), std::optional<std::string>("about:feedback"));
    EXPECT_EQ(std::get<1>(pages_.emitted[0]), "open-tab");
}

// Two objects in one process can stand for two agents, because a named mutex is found by its name,
// whoever created it. For the same reason the test fails while a real agent runs in this session.
TEST(StartupOs, TheMutexIsHeldByTheFirstClaimOnly) {
    WindowsStartupOs first;
    WindowsStartupOs second;
    ASSERT_TRUE(first.claim_single_instance()) << "an agent is running";
    EXPECT_FALSE(second.claim_single_instance());
}

// schtasks.exe starts from the system folder and its own exit code comes back
// (Wine's answers 0 whether or not the task exists).
TEST(StartupOs, TheTaskRunEndsWithSchtasksOwnCode) {
    WindowsStartupOs os;
    // Only the presence of an exit code is checked, not its value: an empty result would mean that
    // the program did not start or did not end in time.
    EXPECT_TRUE(os.run_scheduled_task().has_value());
}

TEST(UpdatesFolder, RemovesNestedAndReadOnlyFiles) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The tick count in the name keeps this run apart from folders left by an earlier one.
    const std::wstring root =
        std::wstring(temp) + L"mirtel-updates-" + std::to_wstring(GetTickCount64());
    const std::wstring dir = root + L"\\Mirtel\\updates";
    // CreateDirectoryW makes only the last part of a path, so the tree is built one level at a
    // time.
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\Mirtel").c_str(), nullptr);
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + L"\\a").c_str(), nullptr);
    std::ofstream(std::filesystem::path(dir + L"\\a\\x.bin")) << "x";
    std::ofstream(std::filesystem::path(dir + L"\\setup.exe")) << "y";
    // Windows refuses to delete a read-only file as it stands, so the removal has to deal with the
    // attribute first.
    SetFileAttributesW((dir + L"\\setup.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    remove_updates_folder(std::filesystem::path(dir));
    // The updates folder goes with its content, but its parent must stay.
    EXPECT_EQ(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((root + L"\\Mirtel").c_str()), INVALID_FILE_ATTRIBUTES);
    remove_updates_folder(std::filesystem::path(dir));  // missing: nothing happens
    // This clears up the test's own root and also checks the tree removal on a folder that still
    // has a child.
    remove_tree_no_follow(root);
    EXPECT_EQ(GetFileAttributesW(root.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace mirtel
