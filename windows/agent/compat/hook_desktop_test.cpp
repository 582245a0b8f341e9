// The hook thread in this process, real key presses into the recording window in
// another: what the window receives is what a user would see.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/compat/hook.h"
#include "agent/compat/os.h"
#include "agent/config_notify.h"
#include "config/toml_writer.h"
#include "config/watcher.h"
#include "core/charset.h"
#include "core/render.h"
#include "core/unicode.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

using testkit::TestWindow;

// Copies one unit per code point, which is exact only up to U+FFFF because wchar_t has 16 bits on
// Windows. The Vietnamese strings used here stay below that.
std::wstring wide(std::u32string_view text) {
    std::wstring out;
    for (char32_t c : text) out.push_back(static_cast<wchar_t>(c));
    return out;
}

// Each test gets its own hook thread and its own recording window. SetUp starts the thread, waits
// until it answers and only then opens the window; TearDown stops and joins the thread before the
// members it uses are destroyed.
class HookDesktop : public testing::Test {
  protected:
    void SetUp() override {
        LoadedConfig loaded;
        loaded.config = Config::defaults();
        // The receiver is moved into the lambda and from there into run_hook_thread, hence
        // mutable. Capturing this is sound only because TearDown joins before the fixture goes
        // away.
        thread_ = std::thread([this, loaded, receiver = std::move(channel_.receiver)]() mutable {
            auto result = run_hook_thread(
                std::move(receiver), loaded,
                [this](bool on) {
                    std::lock_guard lock(mutex_);
                    toggles_.push_back(on);
                },
                [this] { ++settings_opened_; }, false, renewal_);
            // A plain bool is enough: it is written on this thread and read in TearDown after the
            // join, which orders the two.
            failed_ = !result.ok();
        });
        // Keys typed before the hooks are in place would arrive unconverted, so nothing may be
        // typed until this succeeds. A failed assertion here skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(wait_ready());
        ASSERT_TRUE(window_.open());
    }
    void TearDown() override {
        const std::uint32_t id = HOOK_THREAD_ID.load();
        // The quit message must go out before the join, which waits for run_hook_thread to return.
        if (id != 0) PostThreadMessageW(id, WM_QUIT, 0, 0);
        if (thread_.joinable()) thread_.join();
        // The id is global to the process; a stale one would send the next test's messages to a
        // finished thread.
        HOOK_THREAD_ID = 0;
        EXPECT_FALSE(failed_);
    }

    // The loop runs (and so the hooks are in place) once the window answers.
    testing::AssertionResult wait_ready() {
        // A message-only window is a child of HWND_MESSAGE, so the search starts there and not
        // among the top-level windows.
        const std::u16string cls = to_wide(AGENT_WINDOW_CLASS);
        HWND agent = nullptr;
        const bool found = testkit::wait_until([&] {
            agent = FindWindowExW(HWND_MESSAGE, nullptr,
                                  reinterpret_cast<const wchar_t*>(cls.c_str()), nullptr);
            return agent != nullptr;
        });
        if (!found) return testing::AssertionFailure() << "no Mirtel.Agent window";
        DWORD_PTR result = 0;
        // WM_NULL does nothing, but a reply from another thread's window proves that thread is
        // processing messages. The 10 s limit turns a stuck thread into a failed test instead of a
        // hang.
        if (!SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result)) {
            return testing::AssertionFailure() << "the hook thread does not answer";
        }
        return testing::AssertionSuccess();
    }

    // Applies a configuration through the channel, as the watcher does, and waits
    // until the hook thread has applied it.
    void apply(const Config& config) {
        LoadedConfig loaded;
        loaded.config = config;
        // Read the counter before sending. If it stands at 4 the target is 5; read after a quick
        // apply it would already be 5, and the wait for 6 would never end.
        const std::uint64_t applied = CONFIGS_APPLIED.load() + 1;
        channel_.sender.send(loaded);
        // The configuration is already in the channel when this message wakes the hook thread, so
        // the handler finds something to take.
        PostThreadMessageW(HOOK_THREAD_ID.load(), WM_HOOK_CONFIG, 0, 0);
        ASSERT_TRUE(testkit::wait_until([&] { return CONFIGS_APPLIED.load() >= applied; }));
    }

    HookRenewal renewal_;  // set by a fixture before SetUp
    ConfigChannel channel_ = make_config_channel();
    std::mutex mutex_;
    std::vector<bool> toggles_;  // guarded by mutex_; written on the notice thread
    std::atomic<int> settings_opened_{0};
    std::thread thread_;
    bool failed_ = false;
    TestWindow window_;
};

// In Telex a doubled vowel adds the circumflex and a final s or j sets the tone: "tieengs" gives
// "tiếng", "Vieetj" gives "Việt".
TEST_F(HookDesktop, TelexSentenceArrivesAsVietnamese) {
    ASSERT_TRUE(testkit::type_text("tieengs Vieetj "));
    EXPECT_TRUE(window_.wait_for_text(L"tiếng Việt "));
}

// Backspace re-derives the word, and after a stray key that moved the tone it gives
// the word back as it was; typing goes on from there.
TEST_F(HookDesktop, BackspaceInsideAWord) {
    const struct {
        const char* keys;
        const wchar_t* shown;
        const wchar_t* after_backspace;
        const char* more;
        const wchar_t* last;
    } rows[] = {
        {"vieetj", L"việt", L"việ", "c ", L"việc "},
        {"Caisv", L"Caív", L"Cái", " ", L"Cái "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys);
        window_.clear();
        ASSERT_TRUE(testkit::type_text(row.keys));
        ASSERT_TRUE(window_.wait_for_text(row.shown));
        ASSERT_TRUE(testkit::press_keys({"BackSpace"}));
        ASSERT_TRUE(window_.wait_for_text(row.after_backspace));
        ASSERT_TRUE(testkit::type_text(row.more));
        EXPECT_TRUE(window_.wait_for_text(row.last));
    }
}

TEST_F(HookDesktop, LegacyAndCompositeCharsets) {
    for (Charset charset : {Charset::Tcvn3, Charset::VniWindows, Charset::UnicodeComposite}) {
        SCOPED_TRACE(static_cast<int>(charset));
        Config config = Config::defaults();
        config.typing.charset = charset;
        apply(config);
        // Each round compares the whole window text, so what the previous charset left must go
        // first.
        window_.clear();
        ASSERT_TRUE(testkit::type_text("tieengs Vieetj "));
        EXPECT_TRUE(window_.wait_for_text(wide(encode_charset(U"tiếng Việt ", charset))));
        // Backspace after a toned letter removes the whole letter in every set.
        window_.clear();
        // "ddeef" shows as "đề". In the composite set ề takes two units, ê and a combining grave,
        // so Backspace must remove both for "a " to give "đa ".
        ASSERT_TRUE(testkit::type_text("ddeef"));
        ASSERT_TRUE(testkit::press_keys({"BackSpace"}));
        ASSERT_TRUE(testkit::type_text("a "));
        EXPECT_TRUE(window_.wait_for_text(wide(encode_charset(U"đa ", charset))));
    }
}

// Typing starts in Vietnamese, so the first press turns it off and the second turns it on again.
// The window is not cleared between them, which is why the last text holds both words.
TEST_F(HookDesktop, CtrlShiftTogglesToEnglishAndBack) {
    ASSERT_TRUE(testkit::press_keys({"ctrl+shift"}));
    ASSERT_TRUE(testkit::type_text("tieengs "));
    ASSERT_TRUE(window_.wait_for_text(L"tieengs "));
    ASSERT_TRUE(testkit::press_keys({"ctrl+shift"}));
    ASSERT_TRUE(testkit::type_text("Vieetj "));
    EXPECT_TRUE(window_.wait_for_text(L"tieengs Việt "));
}

TEST_F(HookDesktop, AltZTogglesWithoutTypingZ) {
    Config config = Config::defaults();
    config.keys.toggle = "alt+z";
    apply(config);
    ASSERT_TRUE(testkit::press_keys({"alt+z"}));
    ASSERT_TRUE(testkit::type_text("tieengs "));
    // The exact match also shows that the z of the shortcut did not reach the window.
    ASSERT_TRUE(window_.wait_for_text(L"tieengs "));
    ASSERT_TRUE(testkit::press_keys({"alt+z"}));
    ASSERT_TRUE(testkit::type_text("Vieetj "));
    EXPECT_TRUE(window_.wait_for_text(L"tieengs Việt "));
}

TEST_F(HookDesktop, PostedToggleReachesTheShellInOrder) {
    post_toggle();
    post_toggle();
    post_toggle();
    // The predicate takes the lock afresh on each poll and drops it in between, so the callback
    // can append while the test waits.
    EXPECT_TRUE(testkit::wait_until([&] {
        std::lock_guard lock(mutex_);
        return toggles_.size() == 3;
    }));
    std::lock_guard lock(mutex_);
    // From the initial on state three toggles report off, on, off; a lost or reordered notice
    // would change the sequence.
    EXPECT_EQ(toggles_, (std::vector<bool>{false, true, false}));
}

TEST_F(HookDesktop, SecondInstanceAsksForTheSettings) {
    // Takes the route of a second agent process: find the window by class, post WM_HOOK_SETTINGS,
    // and let the hook thread call the settings callback.
    EXPECT_TRUE(notify_running_agent());
    EXPECT_TRUE(testkit::wait_until([&] { return settings_opened_.load() == 1; }));
}

TEST_F(HookDesktop, RuleDisablesTypingForTheTestProgram) {
    Config config = Config::defaults();
    // The rule is keyed by the lower-cased executable name, the form process_image_name returns.
    config.apps["mirtel-testwin.exe"].enabled = false;
    apply(config);
    ASSERT_TRUE(testkit::type_text("tieengs "));
    ASSERT_TRUE(window_.wait_for_text(L"tieengs "));
    // Dropping the rule must take effect while the same window keeps the focus.
    apply(Config::defaults());
    ASSERT_TRUE(testkit::type_text("Vieetj "));
    EXPECT_TRUE(window_.wait_for_text(L"tieengs Việt "));
}

// Typed as keys, "aa" and "ee" would become "â" and "ê", so their arriving unchanged shows that
// the engine did not see them. The typed "dd" turning into "đ" shows that it still converts real
// keys.
TEST_F(HookDesktop, InjectedInputIsNeverFedBackToTheEngine) {
    // Tagged as the agent's own, and injected by another program: both pass as they are.
    ASSERT_TRUE(testkit::send_unicode(L"aa", testkit::kInjectedTag));
    ASSERT_TRUE(window_.wait_for_text(L"aa"));
    ASSERT_TRUE(testkit::send_unicode(L"ee", 0));
    ASSERT_TRUE(window_.wait_for_text(L"aaee"));
    ASSERT_TRUE(testkit::type_text(" dd "));
    EXPECT_TRUE(window_.wait_for_text(L"aaee đ "));
}

// The watcher reloads on any change of the file's time, a touch included; the
// settings are those in force, so the word being typed goes on.
TEST_F(HookDesktop, TouchOfTheConfigurationMidWordKeepsTheWord) {
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("mirtel-touch-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "config.toml";
    const auto text = write_config_text(Config::defaults());
    ASSERT_TRUE(text.ok());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // watcher exists.
    std::ofstream(file, std::ios::binary) << *text;
    WatcherSeams seams = WatcherSeams::process();
    seams.config_path = file;
    // The loader gets the temporary path as well, so the configuration read is the one written
    // above and not the user's own.
    seams.load = [file](const Overrides& overrides,
                        std::function<void(const std::filesystem::path&)> settle) {
        LoadContext context = LoadContext::process();
        context.config_path = file;
        context.settle = std::move(settle);
        return LoadedConfig::load(overrides, context);
    };
    ConfigWatcher watcher({}, {}, channel_.sender, make_hook_notifier(HOOK_THREAD_ID), seams);

    // Stops before the tone key. The j comes after the reload and can turn "viêt" into "việt" only
    // if the word is still being composed.
    ASSERT_TRUE(testkit::type_text("vieet"));
    ASSERT_TRUE(window_.wait_for_text(L"viêt"));
    // Two whole seconds make the new time differ even on file systems with coarse timestamps.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
    // As in apply(), the target is taken before the pass that triggers the change.
    const std::uint64_t applied = CONFIGS_APPLIED.load() + 1;
    ASSERT_TRUE(watcher.pass());
    ASSERT_TRUE(testkit::wait_until([&] { return CONFIGS_APPLIED.load() >= applied; }));
    ASSERT_TRUE(testkit::type_text("j "));
    EXPECT_TRUE(window_.wait_for_text(L"việt "));
    // The overload with an error code does not throw, so a leftover folder cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Renewals far more often than the agent's 5 s, so that many fall inside the stream.
class HookRenewalDesktop : public HookDesktop {
  protected:
    // The constructor runs before SetUp, which hands renewal_ to the hook thread; setting it any
    // later would have no effect. TearDown joins that thread before renewals_ is destroyed.
    HookRenewalDesktop() {
        renewal_.interval = std::chrono::milliseconds{50};
        renewal_.renewed = [this] { ++renewals_; };
    }
    std::atomic<int> renewals_{0};
};

// Words as Telex keys; capitals, tones and the space that merged two words when a
// renewal let it slip ("cụ già" arriving as "cụujgiaf").
constexpr const char* STREAM_WORDS[] = {"cuj",     "giaf",   "tieengs", "Vieetj",  "ddi", "hocj",
                                        "nuwowcs", "Trowif", "khoong",  "dduowcj", "laf", "mootj"};

// MIRTEL_SOAK_WORDS sets the length of the stream for a long run by hand.
int stream_words() {
    // atoi gives 0 for text that is not a number, so such a value, like zero or a negative one,
    // falls back to 60.
    const char* words = std::getenv("MIRTEL_SOAK_WORDS");
    return words != nullptr && std::atoi(words) > 0 ? std::atoi(words) : 60;
}

TEST_F(HookRenewalDesktop, StreamTypedDuringRenewalsArrivesAsTheEngineRendersIt) {
    // The expected text comes from render_word with the default options, so the test compares the
    // hook path with the engine and does not restate Telex rules.
    const EngineOptions options = Config::defaults().engine_options_for("");
    std::string keys;
    std::u32string expected;
    for (int i = 0; i < stream_words(); ++i) {
        // The list holds twelve words, so the default 60 go round it five times, 365 characters
        // with the spaces.
        const std::string word = STREAM_WORDS[i % std::size(STREAM_WORDS)];
        keys += word + ' ';
        expected += render_word(word.data(), word.size(), options).view();
        expected += U' ';
    }
    const int before = renewals_.load();
    ASSERT_TRUE(testkit::type_text(keys, testkit::Millis{5}));
    EXPECT_TRUE(window_.wait_for_text(wide(expected), testkit::Millis{120000}));
    // Without this the test could pass with no renewal having happened during the stream.
    EXPECT_GE(renewals_.load() - before, 3) << "the hooks were hardly renewed while typing";
}

}  // namespace
}  // namespace mirtel
