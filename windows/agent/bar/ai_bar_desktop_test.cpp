// The AI bar's actions end to end under a real desktop: the agent's hook thread
// reports the mouse to the bar thread, clicks on the bar's buttons start the
// actions on their threads, the AI answers from a fake provider on 127.0.0.1
// (tools/fake_server.py, scripted per test), and the answers are written into an
// edit control of another process through the clipboard and real key strokes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "agent/bar/bar.h"
#include "agent/bar/bar_actions_win.h"
#include "agent/bar/bar_desktop_kit.h"
#include "agent/bar/bar_paint.h"
#include "agent/online/credentials.h"
#include "agent/online/http.h"
#include "agent/selection.h"
#include "aibar/bar.h"
#include "aibar/bar_actions.h"
#include "aibar/bar_layout.h"
#include "config/config_file.h"
#include "config/location.h"
#include "core/unicode.h"
#include "hookcore/state.h"
#include "testkit/editwin.h"
#include "testkit/mouse.h"
#include "testkit/testkit.h"

namespace mirtel {
namespace {

const std::wstring TEXT = L"xin chào Tiếng Việt hello world";
constexpr DWORD HELLO = 20;  // "hello" is [20, 25)

std::uint16_t provider_port() {
    const char* port = std::getenv("MIRTEL_FIXTURE_HTTP");
    return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

using bar_desktop::bar_rect;
using bar_desktop::bar_visible;

// Clicks button `index` of the strip the bar shows for `state`.
::testing::AssertionResult click_button(const BarState& state, std::size_t index) {
    BarFonts fonts;
    GdiBarMeasure measure(fonts);
    const BarLayout layout = bar_layout(state, {0, 0}, 96, {0, 0, 1280, 800}, measure);
    if (layout.edges.size() < index + 2) return ::testing::AssertionFailure() << "no such button";
    const RECT r = bar_rect();
    const POINT at{r.left + (layout.edges[index] + layout.edges[index + 1]) / 2,
                   r.bottom - layout.row_height / 2};
    return testkit::click(at);
}

class AiBarDesktop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        const auto profile =
            std::filesystem::temp_directory_path() / ("mirtel-aibar-" + testkit::unique_suffix());
        std::filesystem::create_directories(profile / "Mirtel");
        _wputenv_s(L"APPDATA", profile.wstring().c_str());
        Config config = Config::defaults();
        config.ai.provider = "custom";
        config.ai.custom_url = "http://127.0.0.1:" + std::to_string(provider_port()) + "/v1";
        config.ai.custom_model = "m";
        config.ai.consented = {config.ai.consent_entry("custom")};
        const auto path = config_path();
        ASSERT_TRUE(path);
        ASSERT_TRUE(save_config(*path, config, {}).ok());

        ASSERT_TRUE(threads_.start(
            config, BarHost{
                        .overrides = []() -> std::optional<Overrides> { return Overrides{}; },
                        .open_settings_tab = [](std::string) {},
                        .spawn_action =
                            [](std::uint8_t action, std::string busy_text) {
                                actions_->spawn_bar_action(action, std::move(busy_text));
                            },
                        .stats = true,
                        .cursor_is_ibeam = bar_desktop::pointer_over_edit,
                    }));
        transport_ = new online::WinHttpTransport();
        credentials_ = new online::WindowsCredentials();
        account_ = new online::AccountServices();
        account_->server_setting = [] { return std::string(); };
        account_->credentials = credentials_;
        account_->transport = transport_;
        desk_ = new WinBarDesk({.overrides = Overrides{},
                                .transport = transport_,
                                .credentials = credentials_,
                                .account = account_,
                                .ready = [] { return true; },
                                .popup = nullptr});
        actions_ = new BarActions(*desk_);
    }

    static void TearDownTestSuite() { threads_.stop(); }

    void SetUp() override {
        ASSERT_NE(provider_port(), 0) << "run under tools/fake_server.py";
        ASSERT_TRUE(edit_.open());
        edit_.set_text(TEXT);
        bar_records().pending.take();
        bar_records().last.take();
        bar_hide();
        ASSERT_TRUE(testkit::wait_until([] { return !bar_visible(); }));
    }

    // The fake provider's next answers, one streamed reply each.
    static void script(std::initializer_list<std::string_view> answers) {
        nlohmann::json steps = nlohmann::json::array();
        for (std::string_view answer : answers) {
            const nlohmann::json piece = {{"choices", {{{"delta", {{"content", answer}}}}}}};
            steps.push_back(
                {{"status", 200}, {"body", "data: " + piece.dump() + "\n\ndata: [DONE]\n\n"}});
        }
        HttpRequest request;
        request.host = "127.0.0.1";
        request.port = provider_port();
        request.https = false;
        request.path = "/_script";
        request.headers = {"Content-Type: application/json"};
        request.body = steps.dump();
        const auto sent = transport_->send("POST", request, CancelToken(),
                                           [](std::uint32_t, std::string_view) {});
        ASSERT_TRUE(sent.ok());
    }

    POINT char_point(int index) const { return bar_desktop::char_point(edit_.edit(), index); }

    // Drags over "hello": the bar offers its tasks beside the release point.
    void drag_over_hello() {
        ASSERT_TRUE(testkit::drag(char_point(HELLO), char_point(HELLO + 5)));
        ASSERT_TRUE(testkit::wait_until(bar_visible)) << "no bar after the drag";
        ASSERT_EQ(edit_.selection(), (testkit::EditSelection{HELLO, HELLO + 5}));
    }

    // "Dịch" on the selected "hello": the answer waits on the bar.
    void translate_hello() {
        script({"chào"});
        drag_over_hello();
        ASSERT_TRUE(click_button(BarState::offer(), 1));  // "Dịch"
        ASSERT_TRUE(testkit::wait_until([] { return bar_records().pending.peek().has_value(); }))
            << "no short answer";
        ASSERT_TRUE(testkit::wait_until([] {
            return bar_visible() && bar_rect().right - bar_rect().left == 400;
        })) << "the answer strip is 400 px wide";
    }

    // The popup's write-back of an accepted answer for "hello", selected again first.
    void replace_hello_by(std::string_view answer) {
        ASSERT_TRUE(edit_.focus());
        edit_.select(HELLO, HELLO + 5);
        const HWND top = GetAncestor(edit_.edit(), GA_ROOT);
        ASSERT_TRUE(testkit::wait_until([top] { return GetForegroundWindow() == top; }));
        actions_->spawn_replace_task({.original = "hello",
                                      .text = std::string(answer),
                                      .target = reinterpret_cast<WindowId>(top),
                                      .task = TaskKind::Polite});
    }

    testkit::EditWindow edit_;
    static inline bar_desktop::AgentThreads threads_;
    static inline online::WinHttpTransport* transport_ = nullptr;
    static inline online::WindowsCredentials* credentials_ = nullptr;
    static inline online::AccountServices* account_ = nullptr;
    static inline WinBarDesk* desk_ = nullptr;
    static inline BarActions* actions_ = nullptr;  // clicks reach it through the bar's host
};

std::wstring with(std::wstring_view word) {
    return L"xin chào Tiếng Việt " + std::wstring(word) + L" world";
}

TEST_F(AiBarDesktop, TranslateShowsTheAnswerAndThayReplacesTheSelection) {
    translate_hello();
    ASSERT_TRUE(click_button(BarState::answer("chào"), 0));  // "Thay"
    EXPECT_TRUE(edit_.wait_for(with(L"chào"), HELLO + 4, HELLO + 4));
    EXPECT_FALSE(bar_records().pending.peek());
}

TEST_F(AiBarDesktop, AnotherWindowInFrontBeforeThayGetsNothing) {
    translate_hello();
    testkit::EditWindow other;
    ASSERT_TRUE(other.open());
    other.set_text(L"khác");
    // Away from the bar: on this display nothing keeps a topmost window above a
    // newly activated one, and a covered bar gets no click.
    const RECT bar = bar_rect();
    SetWindowPos(GetAncestor(other.edit(), GA_ROOT), nullptr, bar.right + 40, bar.bottom + 40, 300,
                 120, SWP_NOZORDER | SWP_NOACTIVATE);
    const HWND other_top = GetAncestor(other.edit(), GA_ROOT);
    ASSERT_TRUE(testkit::wait_until([other_top] { return GetForegroundWindow() == other_top; }));
    ASSERT_TRUE(bar_visible()) << "the answer stays while another window comes in front";
    ASSERT_TRUE(click_button(BarState::answer("chào"), 0));  // "Thay"
    EXPECT_TRUE(testkit::wait_until([] { return read_clipboard_text() == "chào"; }))
        << "the answer is left on the clipboard";
    EXPECT_TRUE(testkit::wait_until(bar_visible)) << "the bar says why";
    EXPECT_EQ(other.text(), L"khác");
    EXPECT_EQ(edit_.text(), TEXT);
}

TEST_F(AiBarDesktop, ReplacedUndoneAndRetried) {
    replace_hello_by("hi there");
    ASSERT_TRUE(edit_.wait_for(with(L"hi there"), HELLO, HELLO + 8)) << "pasted and selected";
    ASSERT_TRUE(testkit::wait_until(bar_visible)) << "no \"Đã thay\"";
    ASSERT_TRUE(click_button(BarState::replaced(true), 0));  // "Hoàn tác"
    EXPECT_TRUE(testkit::wait_until([this] { return edit_.text() == TEXT; })) << "not undone";
    ASSERT_TRUE(testkit::wait_until([] { return !bar_visible(); }));

    replace_hello_by("hi there");
    ASSERT_TRUE(edit_.wait_for(with(L"hi there"), HELLO, HELLO + 8));
    ASSERT_TRUE(testkit::wait_until(bar_visible));
    script({"hi friend"});
    ASSERT_TRUE(click_button(BarState::replaced(true), 1));  // "Thử lại"
    EXPECT_TRUE(edit_.wait_for(with(L"hi friend"), HELLO, HELLO + 9));
    // The record follows the reselection.
    ASSERT_TRUE(testkit::wait_until([] {
        const auto last = bar_records().last.peek();
        return last && last->written == "hi friend";
    })) << "no new record";
    EXPECT_EQ(bar_records().last.peek()->steps, 2u) << "one undo rolls back both";
}

}  // namespace
}  // namespace mirtel
