// The selection hotkeys end to end: the hook thread in this process registers
// them, real presses (xdotool) reach Windows' hotkey handling, and the action
// rewrites the selection of a real edit control in another process through the
// clipboard. The test display keeps Ctrl+Alt+F1..F12 for switching screens, so
// the hotkeys here are letter chords.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agent/compat/hook.h"
#include "agent/selection.h"
#include "config/watcher.h"
#include "hookcore/selection_plan.h"
#include "hookcore/state.h"
#include "testkit/clipboard_kit.h"
#include "testkit/editwin.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::ClipFormat;

Config hotkey_config() {
    Config config = Config::defaults();
    config.keys.remove_diacritics = "ctrl+alt+d";
    config.keys.change_case = "ctrl+alt+c";
    config.keys.convert_charset = "ctrl+alt+v";
    config.keys.ai = "";
    return config;
}

// One hook thread and one edit window for the whole suite. Under Wine 8 a second
// hook thread started in the same process after a first one had handled a hotkey
// takes the process down silently at its first hotkey (seen with any action,
// nothing selected included), so the thread is not restarted per test here.
class SelectionDesktop : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::setvbuf(stdout, nullptr, _IONBF, 0);  // a timed-out run still shows its progress
        channel_ = std::make_unique<ConfigChannel>(make_config_channel());
        LoadedConfig loaded;
        loaded.config = hotkey_config();
        thread_ = std::thread([loaded, receiver = std::move(channel_->receiver)]() mutable {
            failed_ = !run_hook_thread(std::move(receiver), loaded, {}, {}, false).ok();
        });
        edit_ = std::make_unique<testkit::EditWindow>();
    }
    static void TearDownTestSuite() {
        wait_idle();
        if (const std::uint32_t id = HOOK_THREAD_ID.load(); id != 0)
            PostThreadMessageW(id, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
        HOOK_THREAD_ID = 0;
        EXPECT_FALSE(failed_);
        edit_.reset();
        channel_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(testkit::wait_until([] { return HOOK_THREAD_ID.load() != 0; }));
        // The loop runs once the agent window answers.
        const std::u16string cls = to_wide(AGENT_WINDOW_CLASS);
        HWND agent = nullptr;
        ASSERT_TRUE(testkit::wait_until([&] {
            agent = FindWindowExW(HWND_MESSAGE, nullptr,
                                  reinterpret_cast<const wchar_t*>(cls.c_str()), nullptr);
            return agent != nullptr;
        }));
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result));
        if (edit_->edit() == nullptr) {
            ASSERT_TRUE(edit_->open());
        } else {
            ASSERT_TRUE(edit_->focus());
        }
    }
    void TearDown() override { wait_idle(); }

    static void apply(const Config& config) {
        LoadedConfig loaded;
        loaded.config = config;
        const std::uint64_t applied = CONFIGS_APPLIED.load() + 1;
        channel_->sender.send(loaded);
        PostThreadMessageW(HOOK_THREAD_ID.load(), WM_HOOK_CONFIG, 0, 0);
        ASSERT_TRUE(testkit::wait_until([&] { return CONFIGS_APPLIED.load() >= applied; }));
    }

    // No clipboard sequence runs (or waits to run).
    static bool idle() {
        if (!CLIPBOARD_LOCK.try_lock()) return false;
        CLIPBOARD_LOCK.unlock();
        return true;
    }
    static void wait_idle() { EXPECT_TRUE(testkit::wait_until(idle)); }

    // A press, then the end of the sequence it started.
    static void press_and_wait(std::string_view chord) {
        ASSERT_TRUE(testkit::press_keys({chord}));
        ASSERT_TRUE(testkit::wait_until([] { return !idle(); }, testkit::Millis{5000}))
            << chord << " started no clipboard sequence";
        wait_idle();
    }

    static inline std::unique_ptr<ConfigChannel> channel_;
    static inline std::thread thread_;
    static inline bool failed_ = false;
    static inline std::unique_ptr<testkit::EditWindow> edit_;
};

TEST_F(SelectionDesktop, RemovesDiacriticsReselectsAndRestoresTheClipboard) {
    const UINT mine = testkit::test_clipboard_format();
    const std::vector<ClipFormat> before{
        {.format = CF_UNICODETEXT, .bytes = testkit::unicode_text_bytes(L"giữ nguyên")},
        {.format = mine, .bytes = {7, 0, 8, 255}},
    };
    ASSERT_TRUE(testkit::put_clipboard(before));
    edit_->set_text(L"xin chào Tiếng Việt");
    edit_->select(9, 19);
    press_and_wait("ctrl+alt+d");
    EXPECT_TRUE(edit_->wait_for(L"xin chào Tieng Viet", 9, 19));
    EXPECT_EQ(testkit::read_clipboard({CF_UNICODETEXT, mine}), before);
}

TEST_F(SelectionDesktop, ChangeCaseCycles) {
    edit_->set_text(L"việt nam");
    edit_->select(0, 8);
    for (const wchar_t* expected : {L"Việt Nam", L"VIỆT NAM", L"việt nam"}) {
        press_and_wait("ctrl+alt+c");
        EXPECT_TRUE(edit_->wait_for(expected, 0, 8));
    }
}

TEST_F(SelectionDesktop, NothingSelectedChangesNothing) {
    ASSERT_TRUE(testkit::put_clipboard(
        {{.format = CF_UNICODETEXT, .bytes = testkit::unicode_text_bytes(L"cũ")}}));
    edit_->set_text(L"xin chào");
    edit_->select(8, 8);
    const DWORD sequence = GetClipboardSequenceNumber();
    press_and_wait("ctrl+alt+d");
    EXPECT_TRUE(edit_->wait_for(L"xin chào", 8, 8));
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

TEST_F(SelectionDesktop, ABusyChordIsReportedAndTheOthersWork) {
    // Another program holds Ctrl+Alt+B.
    ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, 'B'));
    Config config = hotkey_config();
    config.keys.convert_charset = "ctrl+alt+b";
    apply(config);
    {
        std::lock_guard lock(BUSY_SHORTCUTS.mutex);
        EXPECT_EQ(BUSY_SHORTCUTS.texts, std::vector<std::string>{"ctrl+alt+b"});
    }
    edit_->set_text(L"Tiếng Việt");
    edit_->select(0, 10);
    press_and_wait("ctrl+alt+d");
    EXPECT_TRUE(edit_->wait_for(L"Tieng Viet", 0, 10));
    UnregisterHotKey(nullptr, 1);
    apply(hotkey_config());
    std::lock_guard lock(BUSY_SHORTCUTS.mutex);
    EXPECT_TRUE(BUSY_SHORTCUTS.texts.empty());
}

}  // namespace
}  // namespace mirtel
