#include "aibar/bar_actions.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "ai/counts.h"
#include "aipopup/popup_test_kit.h"
#include "hookcore/clipboard_test_kit.h"
#include "online/fakes.h"

namespace mirtel {
namespace {

using testing::MemoryCredentials;
using testing::NoAccount;
using testing::openai_piece;
using Log = std::vector<std::string>;

constexpr WindowId APP = 0x10;      // the edit control in front
constexpr WindowId APP_ROOT = 0x1;  // its top-level owner
constexpr WindowId OTHER = 0x20;    // another application's window
constexpr WindowId OTHER_ROOT = 0x2;
constexpr WindowId APP_DIALOG = 0x11;  // another window of the same application

std::string cut_piece(std::string_view text) {
    return "data: " +
           nlohmann::json{
               {"choices", {{{"delta", {{"content", text}}}, {"finish_reason", "length"}}}}}
               .dump() +
           "\n\n";
}

// Records every service call as one line; each service can be told to fail.
class FakeDesk : public BarActionDesk, public UnexpectedClipboard {
  public:
    Log log;
    bool is_ready = true;
    Config config = Config::defaults();
    online::testing::FakeTransport transport_;
    UsageCounts counts_{[](const std::filesystem::path&, std::string_view) {}};
    MemoryCredentials credentials;
    NoAccount account;
    BarRecords records_;
    std::mutex lock_;

    WindowId fg = APP;
    std::map<WindowId, WindowId> roots{
        {APP, APP_ROOT}, {APP_DIALOG, APP_ROOT}, {OTHER, OTHER_ROOT}};
    std::string image = "notepad.exe";
    std::optional<std::string> selection;    // what copy_selection finds
    std::optional<bool> answer_to_question;  // none: nobody answered (timeout)
    bool interrupted = false;
    bool cancel_at_send = false;
    std::function<void()> on_send;  // runs as the request goes out
    ReplaceOutcome outcome{.selected = true, .steps = 1, .window_changed = false};
    std::optional<CancelToken> token;
    bool lock_held_for_keys = true;

    FakeDesk() {
        config.ai.provider = "custom";
        config.ai.custom_url = "http://127.0.0.1:9/v1";
        config.ai.custom_model = "m";
        config.ai.consented = {config.ai.consent_entry("custom")};
        counts_.load(std::nullopt, {});
    }

    bool ready() const override { return is_ready; }
    BarRecords& records() override { return records_; }
    void bar_busy(std::string text, CancelToken t) override {
        token = t;
        log.push_back("busy:" + text);
    }
    void bar_show_answer(std::string text) override { log.push_back("answer:" + text); }
    void bar_replaced(bool can_retry) override {
        log.push_back(can_retry ? "replaced:retry" : "replaced");
    }
    void bar_hide() override { log.push_back("hide"); }
    void bar_notice(std::string text) override { log.push_back("notice:" + text); }
    void bar_notice_with_tab(std::string text, std::string tab) override {
        log.push_back("notice:" + text + " [" + tab + "]");
    }
    bool ask_bar_question(std::string text) override {
        log.push_back("question:" + text);
        return answer_to_question.value_or(false);
    }
    bool bar_interrupted() const override { return interrupted; }
    Config effective() override { return config; }
    AiServices ai_services() override { return {credentials, account}; }
    HttpTransport& transport() override {
        if (cancel_at_send && token) token->cancel();
        if (on_send) on_send();
        return transport_;
    }
    UsageCounts& counts() override { return counts_; }
    WindowId foreground() override { return fg; }
    WindowId root_owner(WindowId window) override {
        auto it = roots.find(window);
        return it == roots.end() ? 0 : it->second;
    }
    std::string image_name(WindowId) override { return image; }
    std::optional<std::string> copy_selection() override {
        log.push_back("copy");
        return selection;
    }
    void paste_text(std::string_view text) override { log.push_back("paste:" + std::string(text)); }
    Clipboard& clipboard() override { return *this; }
    bool set_text(std::string_view text) override {
        log.push_back("clip:" + std::string(text));
        return true;
    }
    void lock() override { lock_.lock(); }
    void unlock() override { lock_.unlock(); }
    void send_keys(std::span<const KeyStroke> keys) override {
        if (lock_.try_lock()) {
            lock_.unlock();
            lock_held_for_keys = false;
        }
        std::string line = "keys:";
        for (const KeyStroke& k : keys) line += std::to_string(k.vk) + (k.up ? "^ " : "v ");
        log.push_back(line);
    }
    void release_modifiers() override { log.push_back("modifiers"); }
    void reset_word() override { log.push_back("reset"); }
    void sleep_ms(std::uint32_t ms) override { log.push_back("sleep:" + std::to_string(ms)); }
    ReplaceOutcome replace_selection(WindowId target, std::string_view original,
                                     std::string_view new_text) override {
        log.push_back("replace:" + std::to_string(target) + "|" + std::string(original) + "|" +
                      std::string(new_text));
        return outcome;
    }
    void open_popup_direct(WindowId target, TaskKind task, std::string text,
                           std::optional<std::string> answer,
                           std::optional<std::string> warning) override {
        log.push_back("popup:" + std::to_string(target) + "|" + std::string(name(task)) + "|" +
                      text + "|" + answer.value_or("-") + "|" + warning.value_or("-"));
    }
    void open_ai_menu() override { log.push_back("menu"); }
    void report(std::string_view line) override { log.push_back("report:" + std::string(line)); }

    void reply(std::vector<std::string> pieces) {
        std::string body;
        for (auto& p : pieces) body += p;
        transport_.reply(200, body);
    }
};

std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

const std::string CUT(cut_notice());
const std::string POPUP = "popup:" + std::to_string(APP) + "|";

// ----- A task on the selection -----

enum class Setup { Custom, NoProvider, Cloud };

struct TaskRow {
    std::string_view label;
    BarAction action;
    std::string busy;
    std::optional<std::string> selection;
    std::vector<std::string> reply;  // empty: no request may go out
    Log expected;
    std::size_t requests = 1;
    Setup setup = Setup::Custom;
    std::optional<bool> sensitive_answer = std::nullopt;
    std::string counted = "{}";
};

TEST(BarRun, TaskFlows) {
    // 300 characters (white space counts), 598 bytes more than characters.
    const std::string viet300 = " " + repeat("ă", 298) + "\n";
    const std::string viet301 = repeat("ă", 301);
    const std::string long8000 = repeat("a", 8000);
    const std::string long8001 = repeat("a", 8001);
    const std::vector<TaskRow> rows = {
        {"short translation shows on the bar",
         BarAction::Translate,
         "Đang dịch…",
         viet300,
         {openai_piece(" Hello ")},
         {"busy:Đang dịch…", "copy", "answer:Hello"}},
        {"301 characters go to the popup",
         BarAction::Translate,
         "Đang dịch…",
         viet301,
         {openai_piece("Hello")},
         {"busy:Đang dịch…", "copy", "hide", POPUP + "to-english|" + viet301 + "|Hello|-"}},
        {"a cut short translation goes to the popup with the warning",
         BarAction::Translate,
         "Đang dịch…",
         viet300,
         {cut_piece("Hel")},
         {"busy:Đang dịch…", "copy", "hide", POPUP + "to-english|" + viet300 + "|Hel|" + CUT}},
        {"English text is translated into Vietnamese",
         BarAction::Translate,
         "Đang dịch…",
         "Hello",
         {openai_piece("Xin chào")},
         {"busy:Đang dịch…", "copy", "answer:Xin chào"}},
        {"fix without change: notice and count",
         BarAction::Fix,
         "Đang sửa lỗi…",
         " Xin chào ",
         {openai_piece("Xin chào")},
         {"busy:Đang sửa lỗi…", "copy", "notice:Không phát hiện lỗi nào."},
         1,
         Setup::Custom,
         std::nullopt,
         R"({"fix":{"nothing":1}})"},
        {"polite without change",
         BarAction::Polite,
         "Đang viết lại…",
         "Xin chào",
         {openai_piece("Xin  chào")},
         {"busy:Đang viết lại…", "copy", "notice:Đoạn chữ đã ổn, không cần viết lại."},
         1,
         Setup::Custom,
         std::nullopt,
         R"({"polite":{"nothing":1}})"},
        {"shorter without change",
         BarAction::Shorter,
         "x",
         "Xin chào",
         {openai_piece("Xin chào")},
         {"busy:x", "copy", "notice:Đoạn chữ đã gọn, không rút thêm được."},
         1,
         Setup::Custom,
         std::nullopt,
         R"({"shorter":{"nothing":1}})"},
        {"fix with a change goes to the popup without warning",
         BarAction::Fix,
         "x",
         "Xin chao",
         {openai_piece("Xin chào")},
         {"busy:x", "copy", "hide", POPUP + "fix|Xin chao|Xin chào|-"}},
        {"a cut fix goes to the popup with the warning",
         BarAction::Fix,
         "x",
         "Xin chao",
         {cut_piece("Xin chao")},
         {"busy:x", "copy", "hide", POPUP + "fix|Xin chao|Xin chao|" + CUT}},
        {"summary always goes to the popup",
         BarAction::Summary,
         "x",
         "Xin chào",
         {openai_piece("Xin chào")},
         {"busy:x", "copy", "hide", POPUP + "summary|Xin chào|Xin chào|-"}},
        {"reply never asks the AI",
         BarAction::ReplyInPopup,
         "Đang đọc tin nhắn…",
         "Chào anh",
         {},
         {"busy:Đang đọc tin nhắn…", "copy", "hide", POPUP + "reply|Chào anh|-|-"},
         0},
        {"sensitive text, yes: asked again busy, then sent",
         BarAction::Fix,
         "x",
         "mật khẩu: abc",
         {openai_piece("mật khẩu: abc")},
         {"busy:x", "copy", "question:Đoạn chữ có mật khẩu.", "busy:x",
          "notice:Không phát hiện lỗi nào."},
         1,
         Setup::Custom,
         true,
         R"({"fix":{"nothing":1}})"},
        {"sensitive text, no: hidden, nothing sent",
         BarAction::Fix,
         "x",
         "mật khẩu: abc",
         {},
         {"busy:x", "copy", "question:Đoạn chữ có mật khẩu.", "hide"},
         0,
         Setup::Custom,
         false},
        {"sensitive text, nobody answers: as no",
         BarAction::Fix,
         "x",
         "mật khẩu: abc",
         {},
         {"busy:x", "copy", "question:Đoạn chữ có mật khẩu.", "hide"},
         0},
        {"reply with sensitive text still asks",
         BarAction::ReplyInPopup,
         "x",
         "pass:1",
         {},
         {"busy:x", "copy", "question:Đoạn chữ có mật khẩu.", "busy:x", "hide",
          POPUP + "reply|pass:1|-|-"},
         0,
         Setup::Custom,
         true},
        {"8000 characters go on",
         BarAction::Fix,
         "x",
         long8000,
         {openai_piece(long8000)},
         {"busy:x", "copy", "notice:Không phát hiện lỗi nào."},
         1,
         Setup::Custom,
         std::nullopt,
         R"({"fix":{"nothing":1}})"},
        {"8001 characters are refused",
         BarAction::Fix,
         "x",
         long8001,
         {},
         {"busy:x", "copy", "notice:Đoạn chữ dài quá 8000 ký tự."},
         0},
        {"nothing copied",
         BarAction::Fix,
         "x",
         std::nullopt,
         {},
         {"busy:x", "copy", "notice:Không còn đoạn bôi đen. Bôi đen lại rồi bấm lần nữa."},
         0},
        {"no source chosen: the ai tab",
         BarAction::Fix,
         "x",
         "a",
         {},
         {"notice:" + std::string(NO_PROVIDER_CHOSEN) + " [ai]"},
         0,
         Setup::NoProvider},
        {"the cloud without an account: the account tab",
         BarAction::Fix,
         "x",
         "a",
         {},
         {"notice:" + std::string(BAD_ACCOUNT_TOKEN) + " [account]"},
         0,
         Setup::Cloud},
        {"an empty answer",
         BarAction::Fix,
         "x",
         "a",
         {openai_piece(" \n ")},
         {"busy:x", "copy", "notice:AI không trả gì."}},
    };
    for (const TaskRow& row : rows) {
        FakeDesk desk;
        desk.selection = row.selection;
        desk.answer_to_question = row.sensitive_answer;
        if (row.setup == Setup::NoProvider) desk.config.ai.provider = "";
        if (row.setup == Setup::Cloud) {
            desk.config.ai.provider = "cloud";
            desk.config.ai.consented = {desk.config.ai.consent_entry("cloud")};
        }
        if (!row.reply.empty()) desk.reply(row.reply);
        bar_run(row.action, row.busy, desk);
        EXPECT_EQ(desk.log, row.expected) << row.label;
        EXPECT_EQ(desk.transport_.sent.size(), row.requests) << row.label;
        EXPECT_EQ(desk.counts_.to_json(), row.counted) << row.label;
    }
}

TEST(BarRun, ShortTranslationKeepsTheOuterWhiteSpaceAndTheWindow) {
    FakeDesk desk;
    desk.selection = " Xin chào\n";
    desk.reply({openai_piece("Hello")});
    bar_run(BarAction::Translate, "Đang dịch…", desk);
    const auto pending = desk.records_.pending.peek();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text, " Hello\n");
    EXPECT_EQ(pending->root, APP_ROOT);
}

TEST(BarRun, FailedAndCancelledRequests) {
    {
        FakeDesk desk;
        desk.selection = "a";
        desk.transport_.unreachable("lỗi mạng 12029");
        bar_run(BarAction::Fix, "x", desk);
        ASSERT_FALSE(desk.log.empty());
        EXPECT_EQ(desk.log.back().rfind("notice:", 0), 0u) << desk.log.back();
        EXPECT_NE(desk.log.back().find("12029"), std::string::npos) << desk.log.back();
    }
    {
        FakeDesk desk;
        desk.selection = "a";
        desk.cancel_at_send = true;
        desk.reply({openai_piece("b")});
        bar_run(BarAction::Fix, "x", desk);
        EXPECT_EQ(desk.log, (Log{"busy:x", "copy"})) << "a cancelled run shows nothing";
    }
}

TEST(BarRun, NothingBeforeTheApplicationIsReady) {
    FakeDesk desk;
    desk.is_ready = false;
    desk.selection = "a";
    for (std::uint8_t a = 0; a < 16; ++a) bar_run(*bar_action_from_byte(a), "x", desk);
    EXPECT_TRUE(desk.log.empty());
}

TEST(BarRun, MenuHidesAndOpensTheMenu) {
    FakeDesk desk;
    bar_run(BarAction::Menu, "", desk);
    EXPECT_EQ(desk.log, (Log{"hide", "menu"}));
}

// ----- The pending short answer -----

TEST(BarRun, ReplaceAndCopyThePendingAnswer) {
    struct Row {
        std::string_view label;
        BarAction action;
        bool pending;
        WindowId front;
        Log expected;
    };
    const Row rows[] = {
        {"Thay pastes into the same window", BarAction::Replace, true, APP, {"paste: Hello\n"}},
        {"Thay into another window of the same application",
         BarAction::Replace,
         true,
         APP_DIALOG,
         {"paste: Hello\n"}},
        {"Thay with another application in front",
         BarAction::Replace,
         true,
         OTHER,
         {"clip: Hello\n", "notice:" + std::string(WINDOW_CHANGED_NOT_REPLACED)}},
        {"Chép copies", BarAction::Copy, true, OTHER, {"clip: Hello\n"}},
        {"nothing pending", BarAction::Replace, false, APP, {}},
        {"nothing pending to copy", BarAction::Copy, false, APP, {}},
    };
    for (const Row& row : rows) {
        FakeDesk desk;
        if (row.pending) desk.records_.pending.put({" Hello\n", APP_ROOT});
        desk.fg = row.front;
        bar_run(row.action, "", desk);
        EXPECT_EQ(desk.log, row.expected) << row.label;
        EXPECT_FALSE(desk.records_.pending.peek()) << row.label << ": taken";
    }
}

// ----- Undo -----

TEST(BarRun, UndoSendsOneCtrlZPerStepThenResetsTheWord) {
    FakeDesk desk;
    desk.records_.last.put(
        {.original = "a", .steps = 3, .task = TaskKind::Polite, .written = "b", .root = APP_ROOT});
    bar_run(BarAction::Undo, "Hoàn tác", desk);
    const std::string z = "keys:162v 90v 90^ 162^ ";
    EXPECT_EQ(desk.log,
              (Log{"hide", "modifiers", z, "sleep:60", z, "sleep:60", z, "sleep:60", "reset"}));
    EXPECT_TRUE(desk.lock_held_for_keys);
    EXPECT_EQ(desk.counts_.to_json(), R"({"polite":{"undo":1}})");
    EXPECT_FALSE(desk.records_.last.peek());
}

TEST(BarRun, UndoOnlyIntoTheChangedWindow) {
    {
        FakeDesk desk;
        bar_run(BarAction::Undo, "Hoàn tác", desk);
        EXPECT_EQ(desk.log, (Log{"hide"})) << "no record: only hidden";
    }
    {
        FakeDesk desk;
        desk.records_.last.put(
            {.original = "a", .steps = 1, .task = TaskKind::Fix, .written = "b", .root = APP_ROOT});
        desk.fg = OTHER;
        bar_run(BarAction::Undo, "Hoàn tác", desk);
        EXPECT_EQ(desk.log, (Log{"hide", "notice:" + std::string(WINDOW_CHANGED_NO_UNDO)}));
        EXPECT_EQ(desk.counts_.to_json(), "{}");
    }
    {
        FakeDesk desk;
        desk.records_.last.put(
            {.original = "a", .steps = 0, .task = TaskKind::Fix, .written = "b", .root = APP_ROOT});
        bar_run(BarAction::Undo, "Hoàn tác", desk);
        EXPECT_EQ(desk.log, (Log{"hide", "modifiers", "reset"})) << "zero steps send nothing";
    }
}

// ----- Retry -----

struct RetryRow {
    std::string_view label;
    std::vector<std::string> reply;
    Log expected;
    std::function<void(FakeDesk&)> arrange = [](FakeDesk&) {};
    std::optional<LastReplacement> after = std::nullopt;
};

TEST(BarRun, RetryBranches) {
    const std::string busy = "busy:Đang viết lại…";
    const std::string popup = POPUP + "polite|Chao ban|";
    const LastReplacement replaced{.original = "Chao ban",
                                   .steps = 4,
                                   .task = TaskKind::Polite,
                                   .written = "Chào bạn",
                                   .root = APP_ROOT};
    const std::vector<RetryRow> rows = {
        {"replaces again: against the text written last, steps summed",
         {openai_piece("Chào bạn nhé")},
         {busy, "copy", "replace:16|Chào bạn|Chào bạn nhé", "replaced:retry"},
         [](FakeDesk& d) { d.selection = "Chào bạn"; },
         LastReplacement{.original = "Chao ban",
                         .steps = 5,
                         .task = TaskKind::Polite,
                         .written = "Chào bạn nhé",
                         .root = APP_ROOT}},
        {"a selection read back with CR LF still matches",
         {openai_piece("Chào\nbạn nhé")},
         {busy, "copy", "replace:16|Chào\nbạn|Chào\nbạn nhé", "replaced:retry"},
         [](FakeDesk& d) {
             d.records_.last.put({.original = "Chao ban",
                                  .steps = 1,
                                  .task = TaskKind::Polite,
                                  .written = "Chào\nbạn",
                                  .root = APP_ROOT});
             d.selection = "Chào\r\nbạn";
         },
         LastReplacement{.original = "Chao ban",
                         .steps = 2,
                         .task = TaskKind::Polite,
                         .written = "Chào\nbạn nhé",
                         .root = APP_ROOT}},
        {"not reselected: no retry offered next",
         {openai_piece("Chào bạn nhé")},
         {busy, "copy", "replace:16|Chào bạn|Chào bạn nhé", "replaced"},
         [](FakeDesk& d) {
             d.selection = "Chào bạn";
             d.outcome = {.selected = false, .steps = 1, .window_changed = false};
         }},
        {"in Word: no copy, the Word way diffs against the text written last",
         {openai_piece("Chào bạn nhé")},
         {busy, "replace:16|Chào bạn|Chào bạn nhé", "replaced:retry"},
         [](FakeDesk& d) { d.image = "winword.exe"; }},
        {"the selection no longer holds the text written last: the popup",
         {openai_piece("Chào bạn nhé")},
         {busy, "copy", "hide", popup + "Chào bạn nhé|-"},
         [](FakeDesk& d) { d.selection = "something else"; }},
        {"nothing could be copied: the popup",
         {openai_piece("Chào bạn nhé")},
         {busy, "copy", "hide", popup + "Chào bạn nhé|-"}},
        {"the user pressed keys meanwhile: the popup",
         {openai_piece("Chào bạn nhé")},
         {busy, "hide", popup + "Chào bạn nhé|-"},
         [](FakeDesk& d) { d.interrupted = true; }},
        {"another window came in front: the popup",
         {openai_piece("Chào bạn nhé")},
         {busy, "hide", popup + "Chào bạn nhé|-"},
         [](FakeDesk& d) { d.on_send = [&d] { d.fg = OTHER; }; }},
        {"a number changed: the popup with the warning",
         {openai_piece("Chào bạn 2")},
         {busy, "hide", popup + "Chào bạn 2|Khác bản gốc ở: 2. Xem kỹ trước khi thay."}},
        {"a cut answer: the popup with the cut warning",
         {cut_piece("Chào")},
         {busy, "hide", popup + "Chào|" + CUT}},
        {"nothing changed: notice and count",
         {openai_piece(" Chao  ban ")},
         {busy, "notice:Đoạn chữ đã ổn, không cần viết lại."}},
        {"the window changed during the paste: the answer is on the clipboard",
         {openai_piece("Chào bạn nhé")},
         {busy, "copy", "replace:16|Chào bạn|Chào bạn nhé",
          "notice:" + std::string(WINDOW_CHANGED_NOT_REPLACED)},
         [](FakeDesk& d) {
             d.selection = "Chào bạn";
             d.outcome = {.selected = false, .steps = 0, .window_changed = true};
         }},
        {"sensitive text is asked about again; no stops",
         {},
         {busy, "question:Đoạn chữ có mật khẩu.", "hide"},
         [](FakeDesk& d) {
             d.records_.last.put({.original = "mật khẩu: x",
                                  .steps = 1,
                                  .task = TaskKind::Fix,
                                  .written = "mật khẩu: x.",
                                  .root = APP_ROOT});
         }},
        {"no record: only hidden", {}, {"hide"}, [](FakeDesk& d) { d.records_.last.take(); }},
    };
    for (const RetryRow& row : rows) {
        FakeDesk desk;
        desk.records_.last.put(replaced);
        if (!row.reply.empty()) desk.reply(row.reply);
        row.arrange(desk);
        bar_run(BarAction::Retry, "Thử lại", desk);
        EXPECT_EQ(desk.log, row.expected) << row.label;
        if (row.after) {
            const auto last = desk.records_.last.peek();
            ASSERT_TRUE(last) << row.label;
            EXPECT_EQ(last->original, row.after->original) << row.label;
            EXPECT_EQ(last->steps, row.after->steps) << row.label;
            EXPECT_EQ(last->task, row.after->task) << row.label;
            EXPECT_EQ(last->written, row.after->written) << row.label;
            EXPECT_EQ(last->root, row.after->root) << row.label;
        }
    }
}

TEST(BarRun, RetryWithoutChangeNamesTheTask) {
    struct Row {
        TaskKind task;
        std::string_view notice;
        std::string_view counted;
    };
    const Row rows[] = {
        {TaskKind::Fix, "Không phát hiện lỗi nào.", R"({"fix":{"nothing":1,"retry":1}})"},
        {TaskKind::Shorter, "Đoạn chữ đã gọn, không rút thêm được.",
         R"({"shorter":{"nothing":1,"retry":1}})"},
        {TaskKind::Feedback, "Bài viết ổn, không có góp ý nào.",
         R"({"feedback":{"nothing":1,"retry":1}})"},
        {TaskKind::Summary, "AI không đổi gì.", R"({"summary":{"nothing":1,"retry":1}})"},
        {TaskKind::ToEnglish, "AI không đổi gì.", R"({"to-english":{"nothing":1,"retry":1}})"},
    };
    for (const Row& row : rows) {
        FakeDesk desk;
        desk.records_.last.put({.original = "Chao ban",
                                .steps = 1,
                                .task = row.task,
                                .written = "Chào bạn",
                                .root = APP_ROOT});
        desk.reply({openai_piece("Chao ban")});
        bar_run(BarAction::Retry, "Thử lại", desk);
        EXPECT_EQ(desk.log, (Log{"busy:Đang viết lại…", "notice:" + std::string(row.notice)}))
            << name(row.task);
        EXPECT_EQ(desk.counts_.to_json(), row.counted) << name(row.task);
        EXPECT_FALSE(desk.records_.last.peek()) << "taken: " << name(row.task);
    }
}

TEST(BarRun, RetryCountsAndGoesOnlyIntoTheReplacedApplication) {
    FakeDesk desk;
    desk.records_.last.put({.original = "Chao ban",
                            .steps = 1,
                            .task = TaskKind::Polite,
                            .written = "Chào bạn",
                            .root = APP_ROOT});
    desk.reply({openai_piece(" Chao  ban ")});
    bar_run(BarAction::Retry, "Thử lại", desk);
    EXPECT_EQ(desk.counts_.to_json(), R"({"polite":{"nothing":1,"retry":1}})");

    FakeDesk other;
    other.records_.last.put({.original = "Chao ban",
                             .steps = 1,
                             .task = TaskKind::Polite,
                             .written = "Chào bạn",
                             .root = APP_ROOT});
    other.reply({openai_piece("Chào bạn nhé")});
    other.fg = OTHER;  // the retry was clicked with another application in front
    bar_run(BarAction::Retry, "Thử lại", other);
    EXPECT_EQ(other.log,
              (Log{"busy:Đang viết lại…", "hide",
                   "popup:" + std::to_string(OTHER) + "|polite|Chao ban|Chào bạn nhé|-"}));
}

// ----- The popup's write-back -----

TEST(ReplaceTask, WriteBackFlows) {
    struct Row {
        std::string_view label;
        ReplaceJob job;
        WindowId front;
        ReplaceOutcome outcome;
        Log expected;
        std::optional<LastReplacement> after;
    };
    const Row rows[] = {
        {"a task: replaced, undo and retry offered",
         {.original = " Chao\n", .text = "Chào", .target = APP, .task = TaskKind::Fix},
         APP,
         {.selected = true, .steps = 1, .window_changed = false},
         {"sleep:150", "replace:16| Chao\n| Chào\n", "replaced:retry"},
         LastReplacement{.original = " Chao\n",
                         .steps = 1,
                         .task = TaskKind::Fix,
                         .written = " Chào\n",
                         .root = APP_ROOT}},
        {"feedback: never a retry",
         {.original = "a", .text = "b", .target = APP, .task = TaskKind::Feedback},
         APP,
         {.selected = true, .steps = 1, .window_changed = false},
         {"sleep:150", "replace:16|a|b", "replaced"},
         LastReplacement{.original = "a",
                         .steps = 1,
                         .task = TaskKind::Feedback,
                         .written = "b",
                         .root = APP_ROOT}},
        {"not reselected: no retry",
         {.original = "a", .text = "b", .target = APP, .task = TaskKind::Polite},
         APP,
         {.selected = false, .steps = 1, .window_changed = false},
         {"sleep:150", "replace:16|a|b", "replaced"},
         LastReplacement{.original = "a",
                         .steps = 1,
                         .task = TaskKind::Polite,
                         .written = "b",
                         .root = APP_ROOT}},
        {"the window changed: clipboard and notice, nothing to undo",
         {.original = "a", .text = "b", .target = APP, .task = TaskKind::Polite},
         OTHER,
         {.selected = false, .steps = 0, .window_changed = true},
         {"sleep:150", "replace:16|a|b", "notice:" + std::string(WINDOW_CHANGED_NOT_REPLACED)},
         std::nullopt},
        {"no task: a plain paste, no record",
         {.original = "a", .text = " b ", .target = APP, .task = std::nullopt},
         APP,
         {},
         {"sleep:150", "paste: b "},
         std::nullopt},
        {"nothing was selected: a plain paste",
         {.original = "", .text = "b", .target = APP, .task = TaskKind::Fix},
         APP_DIALOG,
         {},
         {"sleep:150", "paste:b"},
         std::nullopt},
        {"no task, another application in front: clipboard and notice",
         {.original = "a", .text = "b", .target = APP, .task = std::nullopt},
         OTHER,
         {},
         {"sleep:150", "clip:b", "notice:" + std::string(WINDOW_CHANGED_NOT_REPLACED)},
         std::nullopt},
        {"no target window: never pasted blind",
         {.original = "", .text = "b", .target = 0, .task = std::nullopt},
         APP,
         {},
         {"sleep:150", "clip:b", "notice:" + std::string(WINDOW_CHANGED_NOT_REPLACED)},
         std::nullopt},
    };
    for (const Row& row : rows) {
        FakeDesk desk;
        desk.fg = row.front;
        desk.outcome = row.outcome;
        replace_task(row.job, desk);
        EXPECT_EQ(desk.log, row.expected) << row.label;
        const auto last = desk.records_.last.peek();
        ASSERT_EQ(last.has_value(), row.after.has_value()) << row.label;
        if (!last) continue;
        EXPECT_EQ(last->original, row.after->original) << row.label;
        EXPECT_EQ(last->steps, row.after->steps) << row.label;
        EXPECT_EQ(last->task, row.after->task) << row.label;
        EXPECT_EQ(last->written, row.after->written) << row.label;
        EXPECT_EQ(last->root, row.after->root) << row.label;
    }
}

// ----- Threads -----

class ThrowingDesk : public FakeDesk {
  public:
    std::mutex m;
    Log reports;
    void open_ai_menu() override { throw std::runtime_error("boom"); }
    void report(std::string_view line) override {
        std::lock_guard lock(m);
        reports.emplace_back(line);
    }
    void paste_text(std::string_view) override { throw std::runtime_error("boom"); }
};

TEST(BarActions, ThrowsAreReportedWithTheTaskNameAndThreadsJoined) {
    ThrowingDesk desk;
    {
        BarActions actions(desk);
        actions.spawn_bar_action(static_cast<std::uint8_t>(BarAction::Menu), "");
        actions.join_threads();
        actions.spawn_replace_task(
            {.original = "", .text = "b", .target = APP, .task = std::nullopt});
        actions.join_threads();
        actions.spawn_bar_action(16, "");  // unknown: nothing
        actions.spawn_bar_action(255, "");
    }
    EXPECT_EQ(desk.reports,
              (Log{"Lỗi trong chạy thanh AI; tiếp tục.", "Lỗi trong thay đoạn chữ; tiếp tục."}));
}

TEST(BarActionTable, BytesAndNames) {
    EXPECT_EQ(bar_action_from_byte(9), BarAction::Translate);
    EXPECT_EQ(bar_action_from_byte(15), BarAction::Retry);
    EXPECT_FALSE(bar_action_from_byte(16));
    EXPECT_EQ(name(BarAction::Undo), "undo");
    const std::vector<std::string> two{"số thẻ", "mật khẩu"};
    EXPECT_EQ(sensitive_question(two), "Đoạn chữ có số thẻ, mật khẩu.");
    EXPECT_EQ(settings_tab_for(BAD_ACCOUNT_TOKEN), "account");
    EXPECT_EQ(settings_tab_for(NO_VALID_KEY), "ai");
}

}  // namespace
}  // namespace mirtel
