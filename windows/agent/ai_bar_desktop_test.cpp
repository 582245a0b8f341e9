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

// First: the test kit's unqualified `testing::` must find GoogleTest's, before the
// AI core's headers declare mirtel::testing.
// clang-format off
#include "testkit/editwin.h"
#include "testkit/mouse.h"
#include "testkit/testkit.h"
// clang-format on

#include "agent/bar_actions_win.h"
#include "agent/compat/bar.h"
#include "agent/compat/hook.h"
#include "agent/online/credentials.h"
#include "agent/online/http.h"
#include "agent/selection.h"
#include "ai/bar.h"
#include "ai/bar_actions.h"
#include "ai/bar_layout.h"
#include "config/config_file.h"
#include "config/location.h"
#include "core/unicode.h"
#include "hookcore/state.h"

namespace mirtel {
namespace {

const std::wstring TEXT = L"xin chào Tiếng Việt hello world";
// Counted in UTF-16 units with each accented letter as one: "xin " is 4, "chào " 5, "Tiếng " 6 and
// "Việt " 5, which makes 20.
constexpr DWORD HELLO = 20;  // "hello" is [20, 25)

// Gives 0 when the variable is unset or holds no number, and SetUp turns that into a failure with
// a hint.
std::uint16_t provider_port() {
    const char* port = std::getenv("MIRTEL_FIXTURE_HTTP");
    return port ? static_cast<std::uint16_t>(std::atoi(port)) : 0;
}

HWND bar_window() { return FindWindowExW(nullptr, nullptr, BAR_WINDOW_CLASS.data(), nullptr); }
bool bar_visible() {
    const HWND w = bar_window();
    return w != nullptr && IsWindowVisible(w);
}
RECT bar_rect() {
    RECT r{};
    GetWindowRect(bar_window(), &r);
    return r;
}

// The bar's own text measure: its font on the screen, as the bar lays itself out.
class ScreenMeasure final : public BarMeasure {
  public:
    std::int32_t text_width(std::string_view text, std::int32_t font_px) override {
        return measure(text, font_px, false, 0);
    }
    std::int32_t wrapped_height(std::string_view text, std::int32_t width,
                                std::int32_t font_px) override {
        return measure(text, font_px, true, width);
    }

  private:
    static std::int32_t measure(std::string_view text, std::int32_t font_px, bool wrapped,
                                std::int32_t width) {
        const HDC dc = GetDC(nullptr);
        const HFONT font = CreateFontW(-font_px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                       CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
        const HGDIOBJ old = SelectObject(dc, font);
        const std::u16string units = utf8_to_utf16(text);
        const auto* w = reinterpret_cast<const wchar_t*>(units.c_str());
        std::int32_t out = 0;
        if (wrapped) {
            RECT r{0, 0, width, 0};
            DrawTextW(dc, w, static_cast<int>(units.size()), &r,
                      DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            out = r.bottom - r.top;
        } else {
            SIZE size{};
            GetTextExtentPoint32W(dc, w, static_cast<int>(units.size()), &size);
            out = size.cx;
        }
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(nullptr, dc);
        return out;
    }
};

// Clicks button `index` of the strip the bar shows for `state`.
::testing::AssertionResult click_button(const BarState& state, std::size_t index) {
    ScreenMeasure measure;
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

        ConfigChannel channel = make_config_channel();
        LoadedConfig loaded;
        loaded.config = config;
        hook_ = new std::thread([loaded, receiver = std::move(channel.receiver)]() mutable {
            (void)run_hook_thread(std::move(receiver), loaded, {}, {}, false);
        });
        bar_ = new std::thread([] {
            bar_thread(BarHost{
                .overrides = []() -> std::optional<Overrides> { return Overrides{}; },
                .open_settings_tab = [](std::string) {},
                .stats = true,
                // Under Wine another program's I-beam is not ours: the pointer over an
                // edit control stands for it.
                .cursor_is_ibeam =
                    [] {
                        POINT p{};
                        GetCursorPos(&p);
                        wchar_t name[16] = {};
                        GetClassNameW(WindowFromPoint(p), name, 16);
                        return _wcsicmp(name, L"Edit") == 0;
                    },
            });
        });
        transport_ = new online::WinHttpTransport();
        credentials_ = new online::WindowsCredentials();
        account_ = new online::AccountServices();
        account_->server_setting = [] { return std::string(); };
        account_->credentials = credentials_;
        account_->transport = transport_;
        install_agent_bar_actions({.overrides = Overrides{},
                                   .transport = transport_,
                                   .credentials = credentials_,
                                   .account = account_,
                                   .ready = [] { return true; }});
        ASSERT_TRUE(testkit::wait_until([] { return HOOK_THREAD_ID.load() != 0; }));
        ASSERT_TRUE(testkit::wait_until([] { return BAR_THREAD_ID.load() != 0; }));
    }

    static void TearDownTestSuite() {
        if (const auto id = BAR_THREAD_ID.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
        if (const auto id = HOOK_THREAD_ID.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
        for (std::thread* t : {bar_, hook_}) {
            if (t != nullptr && t->joinable()) t->join();
            delete t;
        }
    }

    void SetUp() override {
        ASSERT_NE(provider_port(), 0) << "run under tools/fake_server.py";
        ASSERT_TRUE(edit_.open());
        edit_.set_text(TEXT);
        // The records are shared by all tests of the process. An answer left pending by an earlier
        // test would end the wait in translate_hello() at once, before the new answer is there.
        // The bar is hidden and waited for on the same ground: a strip still showing would pass
        // for the new one.
        bar_records().pending.take();
        bar_records().last.take();
        bar_hide();
        ASSERT_TRUE(testkit::wait_until([] { return !bar_visible(); }));
    }

    // The fake provider's next answers, one streamed reply each.
    static void script(std::initializer_list<std::string_view> answers) {
        nlohmann::json steps = nlohmann::json::array();
        for (std::string_view answer : answers) {
            // The braces matter: the innermost pair makes an object, and the one around it makes
            // "choices" a list. "chào" becomes {"choices":[{"delta":{"content":"chào"}}]}, sent as
            // one event and followed by the closing [DONE].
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
        // The call returns when the provider has replied, so the answers are in place before the
        // click that asks for them.
        const auto sent = transport_->send("POST", request, CancelToken(),
                                           [](std::uint32_t, std::string_view) {});
        ASSERT_TRUE(sent.ok());
    }

    POINT char_point(int index) const {
        const LRESULT at = SendMessageW(edit_.edit(), EM_POSFROMCHAR, index, 0);
        POINT p{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at)) + 7};
        ClientToScreen(edit_.edit(), &p);
        return p;
    }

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
        // Peeks and does not take, so the answer stays in place for the click on "Thay".
        ASSERT_TRUE(testkit::wait_until([] { return bar_records().pending.peek().has_value(); }))
            << "no short answer";
        // Visibility alone proves nothing here, as the strip with the offers was showing already.
        // The width tells that the answer strip has replaced it, and click_button() needs that
        // strip in place to hit its button.
        ASSERT_TRUE(testkit::wait_until([] {
            return bar_visible() && bar_rect().right - bar_rect().left == 400;
        })) << "the answer strip is 400 px wide";
    }

    // The popup's write-back of an accepted answer for "hello", selected again first.
    void replace_hello_by(std::string_view answer) {
        // The task names this window as its target and "hello" as the original, so the window has
        // to be in front with that word selected before the task starts.
        ASSERT_TRUE(edit_.focus());
        edit_.select(HELLO, HELLO + 5);
        const HWND top = GetAncestor(edit_.edit(), GA_ROOT);
        ASSERT_TRUE(testkit::wait_until([top] { return GetForegroundWindow() == top; }));
        start_replace_task({.original = "hello",
                            .text = std::string(answer),
                            .target = reinterpret_cast<WindowId>(top),
                            .task = TaskKind::Polite});
    }

    testkit::EditWindow edit_;
    static inline std::thread* hook_ = nullptr;
    static inline std::thread* bar_ = nullptr;
    static inline online::WinHttpTransport* transport_ = nullptr;
    static inline online::WindowsCredentials* credentials_ = nullptr;
    static inline online::AccountServices* account_ = nullptr;
};

// TEXT with "hello" exchanged for the given word, so it has to be changed together with TEXT.
std::wstring with(std::wstring_view word) {
    return L"xin chào Tiếng Việt " + std::wstring(word) + L" world";
}

TEST_F(AiBarDesktop, TranslateShowsTheAnswerAndThayReplacesTheSelection) {
    translate_hello();
    ASSERT_TRUE(click_button(BarState::answer("chào"), 0));  // "Thay"
    // "chào" has 4 letters, so the caret ends at 20 + 4 = 24 with nothing selected.
    // start_replace_task() differs: it leaves the new text selected, as the next tests expect.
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
    // Read after the clipboard and the bar have shown the outcome, so a paste into either window
    // would have had time to appear.
    EXPECT_EQ(other.text(), L"khác");
    EXPECT_EQ(edit_.text(), TEXT);
}

TEST_F(AiBarDesktop, ReplacedUndoneAndRetried) {
    replace_hello_by("hi there");
    // "hi there" has 8 characters, so the selection is [20, 28).
    ASSERT_TRUE(edit_.wait_for(with(L"hi there"), HELLO, HELLO + 8)) << "pasted and selected";
    ASSERT_TRUE(testkit::wait_until(bar_visible)) << "no \"Đã thay\"";
    ASSERT_TRUE(click_button(BarState::replaced(true), 0));  // "Hoàn tác"
    EXPECT_TRUE(testkit::wait_until([this] { return edit_.text() == TEXT; })) << "not undone";
    // Without this wait the old strip could satisfy the wait for the next "Đã thay" below.
    ASSERT_TRUE(testkit::wait_until([] { return !bar_visible(); }));

    replace_hello_by("hi there");
    ASSERT_TRUE(edit_.wait_for(with(L"hi there"), HELLO, HELLO + 8));
    ASSERT_TRUE(testkit::wait_until(bar_visible));
    // The answer is scripted just before the retry that asks for it. The two replacements above
    // need none, as they bring their text with them.
    script({"hi friend"});
    ASSERT_TRUE(click_button(BarState::replaced(true), 1));  // "Thử lại"
    EXPECT_TRUE(edit_.wait_for(with(L"hi friend"), HELLO, HELLO + 9));
    // The record follows the reselection.
    ASSERT_TRUE(testkit::wait_until([] {
        const auto last = bar_records().last.peek();
        return last && last->written == "hi friend";
    })) << "no new record";
    // One step for "hi there" and one for the retry that wrote "hi friend" over it.
    EXPECT_EQ(bar_records().last.peek()->steps, 2u) << "one undo rolls back both";
}

}  // namespace
}  // namespace mirtel
