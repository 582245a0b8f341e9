/*
 * Passes bar states, cancel tokens and question replies between working threads and the bar
 * thread. A setter settles the cancel token first, then goes through set_bar_state, which
 * overwrites the waiting state and posts a wake-up; the bar thread collects the state and the
 * anchor with the take functions. A question also needs a way back: ask_bar_question blocks on a
 * shared slot until answer_bar_question, a newer question or the deadline ends the wait. Displaced
 * tokens, states and senders are swapped out under a mutex and dropped, sent or cancelled after it
 * is released.
 */
#include "aibar/bar.h"

#include <condition_variable>
#include <utility>

#include "hookcore/messages.h"
#include "hookcore/state.h"
#include "platform/thread_message.h"

namespace mirtel {

namespace {

// Evaluated at compile time. A sixth offer row without a matching entry in the actions list would
// index past that list, which also stops the build.
constexpr bool offer_rows_ok() {
    constexpr std::uint8_t actions[] = {BAR_ACTION_FIX, BAR_ACTION_TRANSLATE, BAR_ACTION_POLITE,
                                        BAR_ACTION_REPLY, BAR_ACTION_MENU};
    for (std::size_t i = 0; i < BAR_OFFER_BUTTONS.size(); ++i) {
        const BarButton& row = BAR_OFFER_BUTTONS[i];
        if (row.label.empty() || row.action != actions[i]) return false;
        // Only the menu opens no task, so only it shows no busy text.
        if (row.busy_text.empty() != (row.label == BAR_MENU_LABEL)) return false;
    }
    for (const BarButton& row : BAR_REPLACED_BUTTONS) {
        if (row.label != row.busy_text) return false;
    }
    // bar_buttons picks these rows by index, so undo must stay first and retry second.
    return BAR_REPLACED_BUTTONS[0].action == BAR_ACTION_UNDO &&
           BAR_REPLACED_BUTTONS[1].action == BAR_ACTION_RETRY;
}
static_assert(offer_rows_ok(), "the bar's rows: labels, busy texts and actions");

std::atomic<std::uint64_t> NEXT_QUESTION_ID{1};

}  // namespace

BarPendingState BAR_PENDING_STATE;
BarAnchor BAR_ANCHOR;
BarCancel BAR_CANCEL;
BarQuestion BAR_QUESTION;
std::atomic<bool> BAR_INTERRUPTED{false};

bool bar_state_eq(const BarState& a, const BarState& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case BarState::Kind::Idle:
        case BarState::Kind::Offer:
            return true;
        case BarState::Kind::Busy:
        case BarState::Kind::Answer:
            return a.text == b.text;
        case BarState::Kind::Question:
            // Two questions worded alike but with ids 4 and 5 are different states.
            return a.text == b.text && a.question_id == b.question_id;
        case BarState::Kind::Replaced:
            return a.can_retry == b.can_retry;
        case BarState::Kind::Notice:
            return a.text == b.text && a.tab == b.tab;
    }
    return false;
}

std::string_view bar_kind_name(BarState::Kind kind) {
    switch (kind) {
        case BarState::Kind::Idle:
            return "Idle";
        case BarState::Kind::Offer:
            return "Offer";
        case BarState::Kind::Busy:
            return "Busy";
        case BarState::Kind::Question:
            return "Question";
        case BarState::Kind::Answer:
            return "Answer";
        case BarState::Kind::Replaced:
            return "Replaced";
        case BarState::Kind::Notice:
            return "Notice";
    }
    return "?";
}

std::vector<std::string_view> bar_buttons(const BarState& state) {
    switch (state.kind) {
        case BarState::Kind::Idle:
            return {};
        case BarState::Kind::Offer: {
            std::vector<std::string_view> labels;
            for (const BarButton& row : BAR_OFFER_BUTTONS) labels.push_back(row.label);
            return labels;
        }
        case BarState::Kind::Busy:
            return {BAR_CANCEL_LABEL};
        case BarState::Kind::Question:
            return {BAR_SEND_ANYWAY_LABEL, BAR_CANCEL_LABEL};
        case BarState::Kind::Answer:
            return {BAR_ANSWER_LABELS.begin(), BAR_ANSWER_LABELS.end()};
        case BarState::Kind::Replaced:
            if (state.can_retry)
                return {BAR_REPLACED_BUTTONS[0].label, BAR_REPLACED_BUTTONS[1].label};
            return {BAR_REPLACED_BUTTONS[0].label};
        case BarState::Kind::Notice:
            // Tests that a tab is present, not its text: an empty string still gives the button.
            if (state.tab) return {BAR_SETTINGS_LABEL};
            return {};
    }
    return {};
}

// ---- The question's one-shot reply ----

struct BarReplySender::Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<bool> answer;  // guarded by mutex
    bool closed = false;         // guarded by mutex: answered or dropped
};

BarReplySender& BarReplySender::operator=(BarReplySender&& other) noexcept {
    if (this != &other) {
        // The question being replaced gets its no before its slot is let go. Without the
        // self-check above, assigning a sender to itself would answer its own question.
        send(false);
        slot_ = std::move(other.slot_);
    }
    return *this;
}

// A moved-from sender holds no slot, so destroying it answers nothing.
BarReplySender::~BarReplySender() { send(false); }

void BarReplySender::send(bool yes) {
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->closed) slot_->answer = yes;
        slot_->closed = true;
    }
    // slot_ still owns the Slot here, so notifying is valid even if the waiter has timed out and
    // gone. The reset then turns later sends into no-ops.
    slot_->ready.notify_all();
    slot_.reset();
}

// ---- Setters ----

namespace {

void store_token(std::optional<CancelToken> token) {
    // Declared outside the lock's scope, so the old token is destroyed after the mutex is
    // released.
    std::optional<CancelToken> old;
    {
        std::lock_guard lock(BAR_CANCEL.mutex);
        old = std::exchange(BAR_CANCEL.token, std::move(token));
    }
}

}  // namespace

void set_bar_state(BarState state) {
    std::optional<BarState> dropped;
    {
        std::lock_guard lock(BAR_PENDING_STATE.mutex);
        dropped = std::exchange(BAR_PENDING_STATE.state, std::move(state));
    }
    // The state is stored before this check: with no bar thread yet, it stays in the slot until
    // someone takes it.
    const std::uint32_t thread = BAR_THREAD_ID.load();
    if (thread == 0) return;
    post_thread_message(thread, WM_BAR_STATE);  // a failed post is ignored
}

void bar_busy(std::string text, CancelToken token) {
    // Flag and token are set before the state is published, so a cancel from the new Busy strip
    // finds this run's token.
    BAR_INTERRUPTED.store(false);
    store_token(std::move(token));
    set_bar_state(BarState::busy(std::move(text)));
}

void bar_show_answer(std::string text) {
    store_token(std::nullopt);
    set_bar_state(BarState::answer(std::move(text)));
}

void bar_replaced(bool can_retry) {
    store_token(std::nullopt);
    set_bar_state(BarState::replaced(can_retry));
}

void bar_hide() {
    store_token(std::nullopt);
    set_bar_state(BarState::idle());
}

void bar_notice(std::string text) {
    store_token(std::nullopt);
    set_bar_state(BarState::notice(std::move(text)));
}

void bar_notice_with_tab(std::string text, std::string tab) {
    store_token(std::nullopt);
    set_bar_state(BarState::notice(std::move(text), std::move(tab)));
}

bool ask_bar_question(std::string text, std::chrono::milliseconds timeout) {
    // Fixed before publishing, so time spent there counts towards the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto slot = std::make_shared<BarReplySender::Slot>();
    const std::uint64_t id = NEXT_QUESTION_ID.fetch_add(1);
    std::optional<BarReplySender> older;  // answered no once the lock is released
    {
        std::lock_guard lock(BAR_QUESTION.mutex);
        older = std::exchange(BAR_QUESTION.sender, BarReplySender(slot));
        BAR_QUESTION.id = id;
    }
    older.reset();
    set_bar_state(BarState::question(std::move(text), id));

    std::unique_lock lock(slot->mutex);
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups. On a timeout the answer is still empty and reads as no.
    slot->ready.wait_until(lock, deadline, [&] { return slot->closed; });
    return slot->answer.value_or(false);
}

void answer_bar_question(bool yes, std::uint64_t id) {
    std::optional<BarReplySender> sender;
    {
        std::lock_guard lock(BAR_QUESTION.mutex);
        // If question 8 has replaced question 7, a late click carrying 7 stops here and leaves 8
        // open.
        if (!BAR_QUESTION.sender || BAR_QUESTION.id != id) return;
        sender = std::exchange(BAR_QUESTION.sender, std::nullopt);
    }
    sender->send(yes);
}

void cancel_bar_task() {
    std::optional<CancelToken> token;
    {
        std::lock_guard lock(BAR_CANCEL.mutex);
        // Taking the token out means a second call finds nothing to cancel.
        token = std::exchange(BAR_CANCEL.token, std::nullopt);
    }
    if (token) token->cancel();
}

void set_bar_anchor(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(BAR_ANCHOR.mutex);
    // Posts no message, so set the point before publishing the state it belongs to; otherwise the
    // bar thread may take that state first.
    BAR_ANCHOR.point = BarPoint{x, y};
}

bool bar_interrupted() { return BAR_INTERRUPTED.load(); }

std::optional<BarState> take_pending_bar_state() {
    std::lock_guard lock(BAR_PENDING_STATE.mutex);
    // Two quick set_bar_state calls post twice but leave one state, so a take can find the slot
    // empty.
    return std::exchange(BAR_PENDING_STATE.state, std::nullopt);
}

std::optional<BarPoint> take_bar_anchor() {
    std::lock_guard lock(BAR_ANCHOR.mutex);
    return std::exchange(BAR_ANCHOR.point, std::nullopt);
}

}  // namespace mirtel
