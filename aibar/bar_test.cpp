#include "aibar/bar.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "aibar/bar_globals_test.h"
#include "hookcore/messages.h"
#include "hookcore/state.h"

namespace mirtel {
namespace {

class BarRecords : public BarGlobalsTest {
  protected:
    // Posts go to a pretend bar thread 7.
    static void with_bar_thread() { BAR_THREAD_ID.store(7); }

    static std::optional<CancelToken> token_in_slot() {
        std::lock_guard lock(BAR_CANCEL.mutex);
        return BAR_CANCEL.token;
    }

    // Asks on another thread and waits until the question is published; returns
    // the future and the question's id.
    static std::pair<std::future<bool>, std::uint64_t> ask_async(
        std::string text, std::chrono::milliseconds timeout = BAR_QUESTION_TIMEOUT) {
        const std::size_t before = thread_posts().count();
        auto future = std::async(std::launch::async,
                                 [text, timeout] { return ask_bar_question(text, timeout); });
        thread_posts().wait_for(before + 1);
        const auto state = take_pending_bar_state();
        EXPECT_TRUE(state && state->kind == BarState::Kind::Question);
        EXPECT_EQ(state ? state->text : "", text);
        return {std::move(future), state ? state->question_id : 0};
    }
};

TEST(BarStateEq, PayloadOfEachKind) {
    struct Row {
        BarState a, b;
        bool eq;
    };
    const Row rows[] = {
        {BarState::idle(), BarState::idle(), true},
        {BarState::idle(), BarState::offer(), false},
        {BarState::offer(), BarState::offer(), true},
        {BarState::busy("a"), BarState::busy("a"), true},
        {BarState::busy("a"), BarState::busy("b"), false},
        {BarState::busy("a"), BarState::answer("a"), false},
        {BarState::question("a", 1), BarState::question("a", 1), true},
        {BarState::question("a", 1), BarState::question("a", 2), false},  // the id counts
        {BarState::question("a", 1), BarState::question("b", 1), false},
        {BarState::answer("a"), BarState::answer("b"), false},
        {BarState::replaced(true), BarState::replaced(true), true},
        {BarState::replaced(true), BarState::replaced(false), false},
        {BarState::notice("a"), BarState::notice("a"), true},
        {BarState::notice("a"), BarState::notice("a", "ai"), false},
        {BarState::notice("a", "ai"), BarState::notice("a", "account"), false},
        {BarState::notice("a", "ai"), BarState::notice("a", "ai"), true},
        {BarState::notice("a"), BarState::notice("b"), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bar_state_eq(row.a, row.b), row.eq)
            << bar_kind_name(row.a.kind) << "(" << row.a.text << ") vs "
            << bar_kind_name(row.b.kind) << "(" << row.b.text << ")";
        EXPECT_EQ(bar_state_eq(row.b, row.a), row.eq);
    }
}

TEST(BarButtons, LabelsOfEachState) {
    using Labels = std::vector<std::string_view>;
    struct Row {
        BarState state;
        Labels labels;
    };
    const Row rows[] = {
        {BarState::idle(), {}},
        {BarState::offer(), {"Sửa lỗi", "Dịch", "Viết hay hơn", "Trả lời", "≡"}},
        {BarState::busy("x"), {"Hủy"}},
        {BarState::question("x", 1), {"Vẫn gửi", "Hủy"}},
        {BarState::answer("x"), {"Thay", "Chép", "Đóng"}},
        {BarState::replaced(false), {"Hoàn tác"}},
        {BarState::replaced(true), {"Hoàn tác", "Thử lại"}},
        {BarState::notice("x"), {}},
        {BarState::notice("x", "ai"), {"Mở Cài đặt"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bar_buttons(row.state), row.labels) << bar_kind_name(row.state.kind);
    }
}

TEST_F(BarRecords, SettersAndTheCancelSlot) {
    enum class Slot { Fresh, Empty, Old };
    struct Row {
        const char* what;
        std::function<void(const CancelToken& fresh)> call;
        BarState published;
        Slot slot;
        bool interrupted;
    };
    const Row rows[] = {
        {"busy", [](const CancelToken& fresh) { bar_busy("Đang dịch…", fresh); },
         BarState::busy("Đang dịch…"), Slot::Fresh, false},
        {"answer", [](const CancelToken&) { bar_show_answer("Hello"); }, BarState::answer("Hello"),
         Slot::Empty, true},
        {"replaced", [](const CancelToken&) { bar_replaced(true); }, BarState::replaced(true),
         Slot::Empty, true},
        {"hide", [](const CancelToken&) { bar_hide(); }, BarState::idle(), Slot::Empty, true},
        {"notice", [](const CancelToken&) { bar_notice("AI không trả gì."); },
         BarState::notice("AI không trả gì."), Slot::Empty, true},
        {"notice with tab", [](const CancelToken&) { bar_notice_with_tab("x", "account"); },
         BarState::notice("x", "account"), Slot::Empty, true},
        {"set_bar_state", [](const CancelToken&) { set_bar_state(BarState::offer()); },
         BarState::offer(), Slot::Old, true},
    };
    for (const Row& row : rows) {
        const CancelToken old;
        const CancelToken fresh;
        {
            std::lock_guard lock(BAR_CANCEL.mutex);
            BAR_CANCEL.token = old;
        }
        BAR_INTERRUPTED.store(true);
        row.call(fresh);

        const auto pending = take_pending_bar_state();
        ASSERT_TRUE(pending) << row.what;
        EXPECT_TRUE(bar_state_eq(*pending, row.published)) << row.what;
        EXPECT_EQ(bar_interrupted(), row.interrupted) << row.what;
        // A token leaving the slot is dropped, never cancelled.
        EXPECT_FALSE(old.cancelled()) << row.what;
        EXPECT_FALSE(fresh.cancelled()) << row.what;
        const auto kept = token_in_slot();
        EXPECT_EQ(kept.has_value(), row.slot != Slot::Empty) << row.what;
        cancel_bar_task();
        EXPECT_EQ(fresh.cancelled(), row.slot == Slot::Fresh) << row.what;
        EXPECT_EQ(old.cancelled(), row.slot == Slot::Old) << row.what;
        EXPECT_FALSE(token_in_slot()) << row.what;
    }
}

TEST_F(BarRecords, CancelTakesTheTokenOnce) {
    const CancelToken token;
    bar_busy("x", token);
    cancel_bar_task();
    EXPECT_TRUE(token.cancelled());
    EXPECT_FALSE(token_in_slot());
    cancel_bar_task();  // nothing left: no crash, nothing else happens
    EXPECT_FALSE(token_in_slot());
}

TEST_F(BarRecords, PostsOnlyToARunningBarAndTheLatestStateWins) {
    bar_notice("first");
    EXPECT_TRUE(thread_posts().all().empty());  // no bar thread: the slot is filled all the same
    with_bar_thread();
    bar_busy("second", CancelToken());
    bar_hide();
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{7, WM_BAR_STATE},
                                                                           {7, WM_BAR_STATE}};
    EXPECT_EQ(thread_posts().all(), expected);
    const auto state = take_pending_bar_state();
    ASSERT_TRUE(state);
    EXPECT_TRUE(bar_state_eq(*state, BarState::idle()));
    EXPECT_FALSE(take_pending_bar_state());
}

TEST_F(BarRecords, AnchorIsOneShot) {
    EXPECT_FALSE(take_bar_anchor());
    set_bar_anchor(10, 20);
    set_bar_anchor(-30, 40);
    EXPECT_EQ(take_bar_anchor(), (BarPoint{-30, 40}));
    EXPECT_FALSE(take_bar_anchor());
}

TEST_F(BarRecords, QuestionAnsweredYes) {
    with_bar_thread();
    const CancelToken token;
    bar_busy("x", token);
    auto [answer, id] = ask_async("Đoạn chữ có số thẻ.");
    answer_bar_question(true, id);
    EXPECT_TRUE(answer.get());
    EXPECT_TRUE(token_in_slot());   // a question leaves the run's token alone
    answer_bar_question(true, id);  // answered already: nothing
}

TEST_F(BarRecords, QuestionAnsweredNo) {
    with_bar_thread();
    auto [answer, id] = ask_async("q");
    answer_bar_question(false, id);
    EXPECT_FALSE(answer.get());
}

TEST_F(BarRecords, StaleQuestionIdGetsNoAnswer) {
    with_bar_thread();
    auto [answer, id] = ask_async("q");
    answer_bar_question(true, id + 1);
    answer_bar_question(true, id - 1);
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    {
        std::lock_guard lock(BAR_QUESTION.mutex);
        EXPECT_TRUE(BAR_QUESTION.sender);  // still open for its own id
    }
    answer_bar_question(true, id);
    EXPECT_TRUE(answer.get());
}

TEST_F(BarRecords, SecondQuestionEndsTheFirst) {
    with_bar_thread();
    auto [first, first_id] = ask_async("one");
    auto [second, second_id] = ask_async("two");
    EXPECT_NE(first_id, second_id);
    EXPECT_FALSE(first.get());            // at once, not after its timeout
    answer_bar_question(true, first_id);  // the first's id no longer answers anything
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    answer_bar_question(true, second_id);
    EXPECT_TRUE(second.get());
}

TEST_F(BarRecords, UnansweredQuestionTimesOut) {
    EXPECT_FALSE(ask_bar_question("q", std::chrono::milliseconds(0)));
    const auto state = take_pending_bar_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->kind, BarState::Kind::Question);
    // A late yes finds a sender whose question is over; the asker already said no.
    answer_bar_question(true, state->question_id);
    std::lock_guard lock(BAR_QUESTION.mutex);
    EXPECT_FALSE(BAR_QUESTION.sender);
}

}  // namespace
}  // namespace mirtel
