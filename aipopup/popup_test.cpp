#include "aipopup/popup.h"

#include <gtest/gtest.h>

#include <map>
#include <ranges>

#include "aipopup/popup_test_kit.h"
#include "online/fakes.h"

namespace mirtel {
namespace {

using testing::FakeDesktop;
using testing::FakeSelection;
using testing::FakeShell;
using testing::GateTransport;
using testing::MemoryCredentials;
using testing::NoAccount;
using testing::openai_piece;

constexpr WindowId APP = 0x10;
constexpr WindowId APP_EDIT = 0x11;

// The popup is declared last, so it is destroyed first, while the fakes and lists it refers to
// still exist. Keep it below whatever its services point to.
struct Popup : ::testing::Test {
    FakeShell shell;
    FakeDesktop desk;
    FakeSelection selection;
    MemoryCredentials credentials;
    NoAccount account;
    online::testing::FakeTransport transport;
    // The callback ignores the path and the text it is given, so the counts stay in memory.
    UsageCounts counts{[](const std::filesystem::path&, std::string_view) {}};
    Config config = Config::defaults();
    std::vector<std::string> notices;
    std::optional<std::pair<std::int32_t, std::int32_t>> anchor;
    std::vector<ReplaceJob> replaced;
    std::vector<std::string> tabs;
    std::vector<std::string> reports;
    // make() copies this pointer into the services. A test that swaps the transport must call
    // make() again, and must join the threads before a local transport goes out of scope.
    HttpTransport* used_transport = &transport;
    std::unique_ptr<AiPopup> popup;

    void SetUp() override {
        // The custom source runs here without a stored key, so the empty credentials are enough.
        // The cloud source would be refused, because NoAccount answers with an error.
        config.ai.provider = "custom";
        config.ai.custom_url = "http://127.0.0.1:9/v1";
        config.ai.custom_model = "m";
        config.ai.consented = {config.ai.consent_entry("custom")};
        counts.load(std::nullopt, {});
        desk.focus_of[APP] = APP_EDIT;
        make();
    }
    // Builds a fresh popup and drops the old one with its target. The config is read through a
    // lambda at each use, so a change to it takes effect without another make().
    void make() {
        PopupServices s;
        s.effective = [this] { return config; };
        s.credentials = &credentials;
        s.account = &account;
        s.transport = used_transport;
        s.counts = &counts;
        s.bar_notice = [this](std::string n) { notices.push_back(std::move(n)); };
        // The tab is appended in brackets, so one list covers both kinds of notice: a text "a" for
        // the tab "ai" is stored as "a [ai]".
        s.bar_notice_with_tab = [this](std::string n, std::string tab) {
            notices.push_back(std::move(n) + " [" + tab + "]");
        };
        s.set_bar_anchor = [this](std::int32_t x, std::int32_t y) { anchor = std::pair{x, y}; };
        s.replace_task = [this](ReplaceJob job) { replaced.push_back(std::move(job)); };
        s.open_settings_tab = [this](std::string tab) { tabs.push_back(std::move(tab)); };
        s.report = [this](std::string_view line) { reports.emplace_back(line); };
        popup = std::make_unique<AiPopup>(shell, desk, selection, std::move(s));
    }
    void open_menu(std::string text) {
        selection.selection = std::move(text);
        popup->open_ai_menu();
    }
    // Walks from the newest record back, so after several openings it gives the latest payload. If
    // nothing was opened the result is a JSON null; indexing that gives null again, and the
    // comparison fails instead of crashing.
    nlohmann::ordered_json last_open() {
        for (auto& e : std::views::reverse(shell.emitted()))
            if (e.event == "ai-open") return e.payload;
        return nullptr;
    }
    // Joins the pieces into the one body of a 200 reply. The borders between pieces are not passed
    // on, so the popup has to find the events in the text by itself.
    void stream(std::vector<std::string> pieces) {
        std::string body;
        for (auto& p : pieces) body += p;
        transport.reply(200, body);
    }
};

TEST_F(Popup, MenuOpensAtTheCaretForTheAiWindowOnly) {
    open_menu("Xin chao");
    const auto emitted = shell.emitted();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].label, "ai") << "the selection goes to the popup only";
    EXPECT_EQ(emitted[0].payload.dump(),
              R"({"mode":"menu","insertable":false,"text":"Xin chao","too_long":false,)"
              R"("max_chars":8000,"direct":null,"sensitive":[]})");
    // The window is placed and filled before it is shown, so the user does not see the former
    // place or text, and it takes the focus last.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"rect", "ai-open", "show", "focus"}));
    // The fake caret is {300, 500, 520}: the menu goes above it with a gap of 8, so its top is 500
    // - 360 - 8 = 132.
    EXPECT_EQ(shell.rects.back(), (PopupRect{300, 132, 480, 360}));
    auto target = popup->target_copy();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->target, APP);
    // The control is recorded together with the window, because closing gives the focus back to
    // that control.
    EXPECT_EQ(target->focus, APP_EDIT);
}

TEST_F(Popup, BrokenUtf8StillOpensThePopup) {
    // C3 starts a two-byte sequence that never ends here. It has to be replaced before the payload
    // is written, since the JSON library's dump throws on invalid UTF-8 by default.
    open_menu("ab\xC3");
    EXPECT_EQ(last_open()["text"], "ab\uFFFD");
    EXPECT_EQ(shell.calls.back(), "focus");
}

TEST_F(Popup, MenuLimitsCountCharacters) {
    std::string exact;
    // Each letter takes two bytes in UTF-8, so the text has 16000 bytes but 8000 characters. A
    // limit on bytes would already refuse it; one more letter makes 8001 characters and crosses
    // the real limit.
    for (int i = 0; i < 8000; ++i) exact += "ă";
    open_menu(exact);
    EXPECT_EQ(last_open()["too_long"], false);
    open_menu(exact + "a");
    EXPECT_EQ(last_open()["too_long"], true);
    open_menu("mật khẩu: 1234");
    // The payload names the phrase that was found, not the number that follows it.
    EXPECT_EQ(last_open()["sensitive"], nlohmann::ordered_json::array({"mật khẩu"}));
}

TEST_F(Popup, MenuFromThePopupItselfDoesNothingAndBlankOpensCompose) {
    // With the popup itself in front there is no application to take a selection from, so not even
    // a rect is set.
    desk.fg = shell.handle;
    open_menu("x");
    EXPECT_TRUE(shell.calls.empty());

    desk.fg = APP;
    open_menu("  \n ");
    // A selection of nothing but white space counts as none. The window then opens in its other
    // mode, with a limit of 2000 characters instead of 8000 and a width of 600 instead of 480.
    EXPECT_EQ(last_open()["mode"], "compose");
    EXPECT_EQ(last_open()["insertable"], true);
    EXPECT_EQ(last_open()["max_chars"], 2000);
    EXPECT_EQ(shell.rects.back().width, 600u);

    shell.is_ready = false;
    shell.calls.clear();
    open_menu("x");
    EXPECT_TRUE(shell.calls.empty()) << "no application handle: nothing happens";
}

TEST_F(Popup, ComposeRefusedByPreflightGoesToTheBar) {
    config.ai.provider = "cloud";
    // Consent is given here, so the check gets as far as the account, and the notice names the tab
    // where that is settled.
    config.ai.consented = {"cloud"};
    popup->open_compose(false, 0);
    EXPECT_EQ(notices, std::vector<std::string>{std::string(BAD_ACCOUNT_TOKEN) + " [account]"});
    // The account is still missing, yet the notice is now about consent: consent is checked before
    // the account.
    config.ai.consented.clear();
    popup->open_compose(false, 0);
    EXPECT_EQ(notices.back(), std::string(NO_CONSENT) + " [ai]");
    // A refusal comes before any work on the window, so nothing flashes up and no target is left
    // behind.
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_FALSE(popup->target_copy());
}

TEST_F(Popup, MenuHeightIsRemembered) {
    open_menu("x");
    EXPECT_EQ(shell.rects.back().height, 360u);
    ASSERT_TRUE(popup->ai_size(480, 412.6));
    // The remembered height is rounded, 412.6 to 413, while the window itself gets 412.
    EXPECT_EQ(popup->menu_height(), 413u);
    EXPECT_EQ(shell.rects.back().height, 412u) << "the window gets the fraction dropped";
    popup->ai_size(480.5, 300);
    // The window follows the new size of 480 by 300, but the remembered height stays at 413.
    EXPECT_EQ(popup->menu_height(), 413u);
    EXPECT_EQ(shell.rects.back().width, 480u);
    EXPECT_EQ(shell.rects.back().height, 300u);
    const std::size_t placed = shell.rects.size();
    // Zero, a negative number and NaN are all dropped before the window is placed. NaN needs care,
    // because every ordered comparison with it is false and a plain test for "less than or equal
    // to zero" lets it pass.
    for (auto [w, h] : {std::pair{0.0, 10.0}, {480.0, -1.0}, {480.0, std::nan("")}})
        popup->ai_size(w, h);
    EXPECT_EQ(shell.rects.size(), placed);
    open_menu("y");
    EXPECT_EQ(shell.rects.back().height, 413u);
    popup->ai_close();
    popup->ai_size(480, 100);
    EXPECT_EQ(popup->menu_height(), 413u) << "without a target nothing happens";
}

TEST_F(Popup, DirectSizesAndPayload) {
    popup->open_popup_direct(APP, TaskKind::Fix, std::string(150, 'a'), "b", std::nullopt);
    // The same rule as for the menu gives the top: 500 - 282 - 8 = 210.
    EXPECT_EQ(shell.rects.back(), (PopupRect{300, 500 - 282 - 8, 520, 282}));
    // An absent answer or warning is sent as null, not left out, so the page finds the same keys
    // each time.
    EXPECT_EQ(last_open()["direct"].dump(), R"({"task":"fix","answer":"b","warning":null})");
    popup->open_popup_direct(APP, TaskKind::Summary, "a", std::nullopt, "w");
    EXPECT_EQ(shell.rects.back().width, 540u);
    EXPECT_EQ(last_open()["direct"].dump(), R"({"task":"summary","answer":null,"warning":"w"})");
}

TEST_F(Popup, RunStreamsTheAnswerAsEvents) {
    stream({openai_piece("Xin "), openai_piece("chào"), "data: [DONE]\n\n"});
    open_menu("xin chao");
    // Success here means only that the run was started. The answer arrives later as events, so the
    // thread must be joined before they are compared.
    ASSERT_TRUE(popup->ai_run("fix", std::nullopt));
    popup->join_threads();
    // The closing [DONE] line turns into a "done" event with an empty text, hence "done:" with
    // nothing after the colon.
    EXPECT_EQ(shell.events(), (std::vector<std::string>{"text:Xin ", "text:chào", "done:"}));
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].request.host, "127.0.0.1");
    EXPECT_EQ(transport.sent[0].request.port, 9);
    for (const auto& e : shell.emitted()) EXPECT_EQ(e.label, "ai");
}

TEST_F(Popup, StreamFailureIsAnEventNotARejection) {
    transport.unreachable("lỗi mạng 12029");
    open_menu("x");
    // The run is accepted before the request fails, so the failure reaches the page as an "error"
    // event and not as the command's result.
    ASSERT_TRUE(popup->ai_run("fix", std::nullopt));
    popup->join_threads();
    const auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("error:")) << events[0];
}

// Throws where a transport would return an HttpError. An exception that leaves a thread's function
// ends the whole process, so the popup has to catch it inside the thread.
class ThrowingTransport : public HttpTransport {
  public:
    Result<std::uint32_t, HttpError> send(std::string_view, const HttpRequest&, const CancelToken&,
                                          const BodyCallback&) override {
        throw std::runtime_error("boom");
    }
};

TEST_F(Popup, AnEscapingExceptionIsReportedAndTheThreadEnds) {
    ThrowingTransport throwing;
    used_transport = &throwing;
    make();
    open_menu("x");
    ASSERT_TRUE(popup->ai_run("fix", std::nullopt));
    popup->join_threads();
    popup->open_compose(false, 0);
    ASSERT_TRUE(popup->ai_compose("viết thư"));
    popup->join_threads();
    // Both threads came to an end and could be joined, and each report names the work that failed.
    EXPECT_EQ(reports, (std::vector<std::string>{"Lỗi trong chạy tác vụ AI; tiếp tục.",
                                                 "Lỗi trong soạn văn bản; tiếp tục."}));
}

TEST_F(Popup, RunRefusals) {
    // Nothing has been opened yet, so there is no target.
    EXPECT_EQ(popup->ai_run("fix", std::nullopt).error(), NO_TARGET);
    // Compose sets a target but carries no selected text, which gives a different refusal.
    popup->open_compose(false, 0);
    EXPECT_EQ(popup->ai_run("fix", std::nullopt).error(), NOTHING_SELECTED);
    std::string long_text;
    for (int i = 0; i < 8001; ++i) long_text += "ơ";
    open_menu(long_text);
    EXPECT_EQ(popup->ai_run("fix", std::nullopt).error(),
              "Đoạn chữ dài quá 8000 ký tự: bôi đen đoạn ngắn hơn.");
    open_menu("x");
    // The request is trimmed before it is judged, so spaces alone count as no request.
    EXPECT_EQ(popup->ai_run(std::nullopt, "   ").error(), NO_TASK_NOR_REQUEST);
    stream({"data: [DONE]\n\n"});
    // An unknown task name is no error as long as a request comes with it.
    EXPECT_TRUE(popup->ai_run("no-such-task", "làm gì đó")) << "a free request";
    popup->join_threads();
    // The four refused runs sent nothing; the single request belongs to the accepted one.
    EXPECT_TRUE(transport.sent.size() == 1u);
}

TEST_F(Popup, ARejectedRunStillStopsThePreviousStream) {
    GateTransport gate;
    gate.pieces = {openai_piece("một"), openai_piece("hai"), "data: [DONE]\n\n"};
    used_transport = &gate;
    make();
    open_menu("x");
    ASSERT_TRUE(popup->ai_run("fix", std::nullopt));
    // Waits until the first piece has been handled, so the next steps happen in the middle of the
    // stream and not before it.
    gate.wait_first_piece();
    config.ai.custom_model.clear();  // the next build fails
    // The old stream must be cancelled before the new request is built. If the order were
    // reversed, this early return would leave the old answer running.
    EXPECT_EQ(popup->ai_run("fix", std::nullopt).error(), NO_MODEL);
    gate.release();
    popup->join_threads();
    // The gate looks at the cancel token before the second piece, so that piece is not delivered.
    // The cancelled stream ends in silence, with neither a "done" nor an "error" event.
    EXPECT_EQ(shell.events(), std::vector<std::string>{"text:một"});
}

TEST_F(Popup, ReopeningStopsTheOldStream) {
    GateTransport gate;
    gate.pieces = {openai_piece("một"), openai_piece("hai"), "data: [DONE]\n\n"};
    used_transport = &gate;
    make();
    open_menu("x");
    ASSERT_TRUE(popup->ai_run("fix", std::nullopt));
    gate.wait_first_piece();
    // The stream for "x" is still held when "y" opens. Without a cancel its second piece would
    // show up under the new selection.
    open_menu("y");
    gate.release();
    popup->join_threads();
    EXPECT_EQ(shell.events(), std::vector<std::string>{"text:một"});
}

TEST_F(Popup, ComposeLimits) {
    popup->open_compose(true, APP);
    EXPECT_EQ(popup->ai_compose("   ").error(), EMPTY_COMPOSE);
    // Length is measured after trimming: 2001 letters between two spaces are refused, while 2000
    // letters between two spaces, 2002 in all, pass below.
    EXPECT_EQ(popup->ai_compose(" " + std::string(2001, 'a') + " ").error(),
              "Yêu cầu dài quá 2000 ký tự.");
    stream({openai_piece("Thư"), "data: [DONE]\n\n"});
    EXPECT_TRUE(popup->ai_compose(" " + std::string(2000, 'a') + " "));
    popup->join_threads();
    EXPECT_EQ(shell.events(), (std::vector<std::string>{"text:Thư", "done:"}));
    const std::string body = transport.sent.at(0).request.body;
    // The quotes in the searched text make the match exact, since a space left at either end would
    // stand between the letters and a quote.
    EXPECT_NE(body.find("\"" + std::string(2000, 'a') + "\""), std::string::npos)
        << "the trimmed request is the user message";

    popup->ai_close();
    EXPECT_EQ(popup->ai_compose("viết thư").error(), COMPOSE_CLOSED);
    config.ai.custom_model.clear();
    EXPECT_EQ(popup->ai_compose("viết thư").error(), NO_MODEL)
        << "a configuration problem is reported first";
}

TEST_F(Popup, CloseGivesTheFocusBack) {
    open_menu("x");
    desk.fg = shell.handle;
    desk.focus_of[APP] = 0x21;  // the application moved its focus meanwhile
    popup->ai_close();
    EXPECT_EQ(desk.foregrounded, std::vector<WindowId>{APP});
    // The focus goes to the control recorded when the menu opened, not to 0x21, where the
    // application has it now.
    EXPECT_EQ(desk.focus_set, (std::vector<std::pair<WindowId, WindowId>>{{APP, APP_EDIT}}));
    EXPECT_FALSE(shell.visible);

    // Without a target: hidden, focus left alone.
    popup->ai_close();
    EXPECT_EQ(desk.foregrounded.size(), 1u);
    EXPECT_EQ(shell.calls.back(), "hide");
}

TEST_F(Popup, CloseSkipsTheFocusThatIsAlreadyThereOrGone) {
    open_menu("x");
    popup->ai_close();
    EXPECT_TRUE(desk.focus_set.empty()) << "already focused";
    open_menu("x");
    // APP_EDIT is no longer in the list of windows, so it counts as destroyed and must not be
    // given the focus.
    desk.windows = {APP};
    desk.focus_of[APP] = 0x21;
    popup->ai_close();
    EXPECT_TRUE(desk.focus_set.empty()) << "the control is gone";
    // Both closes brought the application to the front; only the step to the control was skipped.
    EXPECT_EQ(desk.foregrounded.size(), 2u);
}

TEST_F(Popup, BlurHidesUnlessTheFocusCameBack) {
    open_menu("x");
    // 0x20 is neither the application nor the popup, so this is a user who moved on to another
    // window.
    desk.fg = 0x20;
    popup->ai_dismiss();
    popup->join_threads();
    EXPECT_FALSE(shell.visible);
    EXPECT_FALSE(popup->target_copy());
    EXPECT_TRUE(desk.foregrounded.empty()) << "the focus stays where the user put it";

    open_menu("x");
    // Runs inside the fake's wait, so the popup is in front again by the time the waiting thread
    // looks. Such a short loss of focus must not close it.
    desk.on_sleep = [this] { desk.fg = shell.handle; };
    popup->on_popup_window_event();
    popup->join_threads();
    EXPECT_TRUE(shell.visible);
    EXPECT_TRUE(popup->target_copy());
}

TEST_F(Popup, ReplaceAfterDismissWritesNothing) {
    open_menu("cũ");
    desk.fg = 0x20;
    popup->ai_dismiss();
    popup->join_threads();
    // The dismissal took the target away, so an answer accepted too late has nowhere to go.
    popup->ai_replace("mới", "fix");
    EXPECT_TRUE(replaced.empty());

    // The next menu takes its target from the window in front, so the application has to be put
    // back there first.
    desk.fg = APP;
    open_menu("cũ");
    popup->ai_replace("mới", "fix");
    ASSERT_EQ(replaced.size(), 1u);
    // The job carries the selection as it was when the menu opened, next to the new text.
    EXPECT_EQ(replaced[0].original, "cũ");
    EXPECT_EQ(replaced[0].text, "mới");
    EXPECT_EQ(replaced[0].target, APP);
    EXPECT_EQ(replaced[0].task, TaskKind::Fix);
}

TEST_F(Popup, NothingCountsAndShowsTheNoticeOnce) {
    open_menu("x");
    popup->ai_nothing("summary");
    EXPECT_EQ(notices, std::vector<std::string>{"AI không đổi gì."});
    // The bar is anchored at 520, the last value of the fake caret, while the menu is placed from
    // 500.
    EXPECT_EQ(anchor, (std::pair<std::int32_t, std::int32_t>{300, 520}));
    EXPECT_EQ(counts.counts()["summary"]["nothing"], 1u);
    // A second call without a new opening adds neither a notice nor a count, so a repeated message
    // from the page does no harm.
    popup->ai_nothing("summary");
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(counts.counts()["summary"]["nothing"], 1u);
    open_menu("x");
    popup->ai_nothing("fix");
    EXPECT_EQ(notices.back(), "Không phát hiện lỗi nào.");
}

TEST_F(Popup, CopyCancelAndSettings) {
    popup->ai_cancel();  // nothing running, nothing changes
    open_menu("x");
    const CancelToken before = popup->target_copy()->cancel;
    popup->ai_cancel();
    EXPECT_TRUE(before.cancelled());
    EXPECT_TRUE(popup->target_copy()) << "the popup stays";
    popup->ai_copy("đáp án");
    EXPECT_EQ(selection.copied, "đáp án");
    EXPECT_FALSE(popup->target_copy());
    open_menu("x");
    popup->ai_open_settings();
    EXPECT_EQ(tabs, std::vector<std::string>{"ai"});
    EXPECT_FALSE(shell.visible);
}

TEST_F(Popup, ACopyTheClipboardRefusedSaysSoAndKeepsThePopup) {
    selection.copied = "trước";
    selection.clipboard_busy = true;
    open_menu("x");
    const auto refused = popup->ai_copy("đáp án");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), COPY_FAILED);
    EXPECT_EQ(selection.copied, "trước");
    EXPECT_TRUE(popup->target_copy()) << "the answer is still there to copy again";
    EXPECT_TRUE(shell.visible);
    EXPECT_TRUE(desk.foregrounded.empty()) << "the focus stays in the popup";

    selection.clipboard_busy = false;
    EXPECT_TRUE(popup->ai_copy("đáp án"));
    EXPECT_EQ(selection.copied, "đáp án");
    EXPECT_FALSE(popup->target_copy());
}

}  // namespace
}  // namespace mirtel
