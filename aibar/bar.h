// The AI bar's shared side: the states it shows, its button rows, and the
// process-wide slots through which any thread talks to the bar thread.
//
// Other threads never touch the bar window. They publish a state with the setters
// below (a slot plus a WM_BAR_STATE thread message) and the bar thread takes it
// with take_pending_bar_state. The post goes through platform/thread_message.h, so
// that this module stays portable.
// Each slot has its own mutex and none is held while another is taken.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/transport.h"

namespace mirtel {

// A point in screen pixels.
struct BarPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const BarPoint&, const BarPoint&) = default;
};

// What the bar shows. Build one with the named constructors; only the fields of
// its kind mean anything.
//   Idle                 hidden
//   Offer                the application icon and the task buttons
//   Busy(text)           progress, "Hủy"
//   Question(text, id)   "Vẫn gửi", "Hủy"; id tells one question from the next
//   Answer(text)         the wrapped answer above "Thay", "Chép", "Đóng"
//   Replaced(can_retry)  "Đã thay", "Hoàn tác" and maybe "Thử lại"
//   Notice(text, tab)    a message; with a tab also "Mở Cài đặt"
struct BarState {
    enum class Kind : std::uint8_t { Idle, Offer, Busy, Question, Answer, Replaced, Notice };

    Kind kind = Kind::Idle;
    std::string text;                // Busy, Question, Answer, Notice
    std::uint64_t question_id = 0;   // Question
    bool can_retry = false;          // Replaced
    std::optional<std::string> tab;  // Notice: the settings tab its button opens

    static BarState idle() { return {}; }
    static BarState offer() { return of(Kind::Offer); }
    static BarState busy(std::string text) { return of(Kind::Busy, std::move(text)); }
    static BarState question(std::string text, std::uint64_t id) {
        BarState state = of(Kind::Question, std::move(text));
        state.question_id = id;
        return state;
    }
    static BarState answer(std::string text) { return of(Kind::Answer, std::move(text)); }
    static BarState replaced(bool can_retry) {
        BarState state = of(Kind::Replaced);
        state.can_retry = can_retry;
        return state;
    }
    static BarState notice(std::string text, std::optional<std::string> tab = std::nullopt) {
        BarState state = of(Kind::Notice, std::move(text));
        state.tab = std::move(tab);
        return state;
    }

  private:
    static BarState of(Kind kind, std::string text = {}) {
        BarState state;
        state.kind = kind;
        state.text = std::move(text);
        return state;
    }
};

// Same kind and the same payload of that kind (a question's id included); the
// fields other kinds carry are not compared.
bool bar_state_eq(const BarState& a, const BarState& b);

// A name for logs and test failures: "Idle", "Offer", ...
std::string_view bar_kind_name(BarState::Kind kind);

// A row of the bar: its label, the busy text its action shows, its action number.
struct BarButton {
    std::string_view label;
    std::string_view busy_text;
    std::uint8_t action;
};

// Action numbers the bar's buttons start (the action thread gives their meaning).
inline constexpr std::uint8_t BAR_ACTION_FIX = 0;
inline constexpr std::uint8_t BAR_ACTION_POLITE = 1;
inline constexpr std::uint8_t BAR_ACTION_TRANSLATE = 9;
inline constexpr std::uint8_t BAR_ACTION_REPLY = 10;
inline constexpr std::uint8_t BAR_ACTION_MENU = 11;
inline constexpr std::uint8_t BAR_ACTION_REPLACE = 12;
inline constexpr std::uint8_t BAR_ACTION_COPY = 13;
inline constexpr std::uint8_t BAR_ACTION_UNDO = 14;
inline constexpr std::uint8_t BAR_ACTION_RETRY = 15;

// The label of the menu button, drawn as a glyph rather than as text.
inline constexpr std::string_view BAR_MENU_LABEL = "≡";
// The status text of the Replaced strip.
inline constexpr std::string_view BAR_REPLACED_TEXT = "Đã thay";

// The Offer strip, in order.
inline constexpr std::array<BarButton, 5> BAR_OFFER_BUTTONS = {{
    {.label = "Sửa lỗi", .busy_text = "Đang sửa lỗi…", .action = BAR_ACTION_FIX},
    {.label = "Dịch", .busy_text = "Đang dịch…", .action = BAR_ACTION_TRANSLATE},
    {.label = "Viết hay hơn", .busy_text = "Đang viết lại…", .action = BAR_ACTION_POLITE},
    {.label = "Trả lời", .busy_text = "Đang đọc tin nhắn…", .action = BAR_ACTION_REPLY},
    {.label = BAR_MENU_LABEL, .busy_text = "", .action = BAR_ACTION_MENU},
}};

// The Replaced strip; a click passes the label as the busy text.
inline constexpr std::array<BarButton, 2> BAR_REPLACED_BUTTONS = {{
    {.label = "Hoàn tác", .busy_text = "Hoàn tác", .action = BAR_ACTION_UNDO},
    {.label = "Thử lại", .busy_text = "Thử lại", .action = BAR_ACTION_RETRY},
}};

// The other strips' labels.
inline constexpr std::string_view BAR_CANCEL_LABEL = "Hủy";
inline constexpr std::string_view BAR_SEND_ANYWAY_LABEL = "Vẫn gửi";
inline constexpr std::array<std::string_view, 3> BAR_ANSWER_LABELS = {"Thay", "Chép", "Đóng"};
inline constexpr std::string_view BAR_SETTINGS_LABEL = "Mở Cài đặt";

// The labels of the buttons a state shows, left to right: Offer 5, Busy 1,
// Question 2, Answer 3, Replaced 1 or 2, Notice 1 with a tab else 0, Idle 0.
std::vector<std::string_view> bar_buttons(const BarState& state);

// ---- Process-wide records ----
// BAR_THREAD_ID and BAR_ARMED live with the hooks (hookcore/state.h): the hooks read
// them without locks. BAR_ARMED is written by the bar thread only.

// The state waiting for the bar thread; a new one drops one still waiting.
struct BarPendingState {
    std::mutex mutex;
    std::optional<BarState> state;  // guarded by mutex
};
extern BarPendingState BAR_PENDING_STATE;

// A one-shot point for the next state taken (the popup's notice at its caret).
struct BarAnchor {
    std::mutex mutex;
    std::optional<BarPoint> point;  // guarded by mutex
};
extern BarAnchor BAR_ANCHOR;

// The token of the run the bar is busy with.
struct BarCancel {
    std::mutex mutex;
    std::optional<CancelToken> token;  // guarded by mutex
};
extern BarCancel BAR_CANCEL;

// The one-shot reply end of a question. Dropping it unanswered answers no.
class BarReplySender {
  public:
    struct Slot;
    BarReplySender() = default;
    explicit BarReplySender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    BarReplySender(BarReplySender&&) noexcept = default;
    BarReplySender& operator=(BarReplySender&& other) noexcept;
    BarReplySender(const BarReplySender&) = delete;
    BarReplySender& operator=(const BarReplySender&) = delete;
    ~BarReplySender();

    // Sends the answer once; later sends do nothing.
    void send(bool yes);

  private:
    std::shared_ptr<Slot> slot_;
};

// The open question: its reply sender and its id (the id in BarState::Question).
struct BarQuestion {
    std::mutex mutex;
    std::optional<BarReplySender> sender;  // guarded by mutex
    std::uint64_t id = 0;                  // guarded by mutex; the sender's question
};
extern BarQuestion BAR_QUESTION;

// The user pressed a key or clicked elsewhere while the bar was busy. Cleared by
// bar_busy, read by the retry action.
extern std::atomic<bool> BAR_INTERRUPTED;

// ---- Setters, any thread; each ends with set_bar_state ----

// Busy(text): clears BAR_INTERRUPTED, keeps `token` in BAR_CANCEL (a previous token
// is dropped, not cancelled).
void bar_busy(std::string text, CancelToken token);
// Answer(text); BAR_CANCEL cleared.
void bar_show_answer(std::string text);
// Replaced(can_retry); BAR_CANCEL cleared.
void bar_replaced(bool can_retry);
// Idle; BAR_CANCEL cleared.
void bar_hide();
// Notice without a button; BAR_CANCEL cleared.
void bar_notice(std::string text);
// Notice whose "Mở Cài đặt" opens the settings window at `tab`; BAR_CANCEL cleared.
void bar_notice_with_tab(std::string text, std::string tab);

inline constexpr std::chrono::milliseconds BAR_QUESTION_TIMEOUT{30000};

// Shows Question(text) and waits for the answer: true only when yes arrived
// within `timeout`. A newer question, a timeout, or the bar leaving the question
// gives false. BAR_CANCEL is left alone and the bar is not changed afterwards: the
// caller publishes the next state. Blocking: never on the bar or hook thread.
bool ask_bar_question(std::string text, std::chrono::milliseconds timeout = BAR_QUESTION_TIMEOUT);
// Answers the open question when its id is `id` (leaving the slot empty); a
// question that is no longer open, or another one, gets nothing.
void answer_bar_question(bool yes, std::uint64_t id);
// Takes the token from BAR_CANCEL and cancels it.
void cancel_bar_task();
// Stores `state` in BAR_PENDING_STATE (the latest wins) and posts WM_BAR_STATE
// when the bar thread runs.
void set_bar_state(BarState state);
// Stores the one-shot anchor for the next state taken.
void set_bar_anchor(std::int32_t x, std::int32_t y);
// BAR_INTERRUPTED.
bool bar_interrupted();

// ---- The bar thread's side ----

// The waiting state, leaving the slot empty.
std::optional<BarState> take_pending_bar_state();
// The one-shot anchor, leaving the slot empty.
std::optional<BarPoint> take_bar_anchor();

}  // namespace mirtel
