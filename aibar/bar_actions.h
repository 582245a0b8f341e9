// What a click on the AI bar starts, and the write-back of an accepted popup
// answer: one short-lived thread per action (bar_run) or per write-back
// (replace_task), each owned and joined by BarActions.
//
// Every outside service is behind BarActionDesk: the bar's setters, the
// configuration, the AI transport and counts, the desktop (foreground window and
// its root owner, the executable name), the clipboard and key services, the
// write-back and the popup. Tests give a fake that records and can fail; the agent
// gives Win32.
//
// Nothing is written into a window that is not the one the text came from: an
// answer is pasted, and an undo sent, only while the foreground's root owner is the
// one of the window in front when the run started; otherwise the answer stays on
// the clipboard and the bar says so.
//
// Blocking throughout (copies, AI requests, the 30 s question): never on the bar
// thread or the hook thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/replace.h"
#include "ai/request.h"
#include "ai/tasks.h"
#include "aipopup/popup.h"
#include "config/config.h"
#include "hookcore/clipboard.h"
#include "hookcore/inject.h"
#include "online/transport.h"

namespace mirtel {

class UsageCounts;

// One byte, as the bar's buttons pass it. 0 to 8 run the task of that TaskKind
// number; the rest are the bar's own actions.
enum class BarAction : std::uint8_t {
    Fix = 0,
    Polite = 1,
    Shorter = 2,
    ToEnglish = 3,
    ToVietnamese = 4,
    Summary = 5,
    Reply = 6,
    Expand = 7,
    Feedback = 8,
    Translate = 9,      // the direction chosen from the selected text
    ReplyInPopup = 10,  // the popup runs the reply itself
    Menu = 11,
    Replace = 12,  // write the pending short answer
    Copy = 13,     // copy the pending short answer
    Undo = 14,     // of the last replacement
    Retry = 15,    // the last replacement's task again on its original
};

struct BarActionRow {
    BarAction action;
    std::string_view name;  // for logs
    // The task the run starts with: the action's own for 0 to 8, to-english for the
    // translation until the text chooses, reply for 10; none for the others.
    std::optional<TaskKind> task;
};

inline constexpr std::array<BarActionRow, 16> BAR_ACTIONS{{
    {.action = BarAction::Fix, .name = "fix", .task = TaskKind::Fix},
    {.action = BarAction::Polite, .name = "polite", .task = TaskKind::Polite},
    {.action = BarAction::Shorter, .name = "shorter", .task = TaskKind::Shorter},
    {.action = BarAction::ToEnglish, .name = "to-english", .task = TaskKind::ToEnglish},
    {.action = BarAction::ToVietnamese, .name = "to-vietnamese", .task = TaskKind::ToVietnamese},
    {.action = BarAction::Summary, .name = "summary", .task = TaskKind::Summary},
    {.action = BarAction::Reply, .name = "reply", .task = TaskKind::Reply},
    {.action = BarAction::Expand, .name = "expand", .task = TaskKind::Expand},
    {.action = BarAction::Feedback, .name = "feedback", .task = TaskKind::Feedback},
    {.action = BarAction::Translate, .name = "translate", .task = TaskKind::ToEnglish},
    {.action = BarAction::ReplyInPopup, .name = "reply-popup", .task = TaskKind::Reply},
    {.action = BarAction::Menu, .name = "menu", .task = std::nullopt},
    {.action = BarAction::Replace, .name = "replace", .task = std::nullopt},
    {.action = BarAction::Copy, .name = "copy", .task = std::nullopt},
    {.action = BarAction::Undo, .name = "undo", .task = std::nullopt},
    {.action = BarAction::Retry, .name = "retry", .task = std::nullopt},
}};

constexpr bool bar_actions_in_order() {
    for (std::size_t i = 0; i < BAR_ACTIONS.size(); ++i) {
        if (static_cast<std::size_t>(BAR_ACTIONS[i].action) != i) return false;
        // The task rows carry their own task number.
        if (i < TASK_COUNT && static_cast<std::size_t>(*BAR_ACTIONS[i].task) != i) return false;
    }
    return true;
}
static_assert(bar_actions_in_order());
static_assert(BAR_ACTIONS.size() == TASK_COUNT + 7);

// A known action byte, or none.
std::optional<BarAction> bar_action_from_byte(std::uint8_t byte);
std::string_view name(BarAction action);

// The bar's own texts.
inline constexpr std::string_view NOTHING_COPIED =
    "Không còn đoạn bôi đen. Bôi đen lại rồi bấm lần nữa.";
inline constexpr std::string_view EMPTY_ANSWER = "AI không trả gì.";
inline constexpr std::string_view WINDOW_CHANGED_NOT_REPLACED =
    "Cửa sổ đã đổi nên chưa thay: câu trả lời đã được chép, dán bằng Ctrl+V.";
inline constexpr std::string_view WINDOW_CHANGED_NO_UNDO = "Cửa sổ đã đổi nên không hoàn tác được.";
inline constexpr std::string_view RETRY_BUSY_TEXT = "Đang viết lại…";
inline constexpr std::size_t SHORT_TRANSLATION_CHARS = 300;
inline constexpr std::uint32_t UNDO_PAUSE_MS = 60;
inline constexpr std::uint32_t REPLACE_DELAY_MS = 150;
inline constexpr std::string_view BAR_RUN_TASK = "chạy thanh AI";
inline constexpr std::string_view REPLACE_TASK = "thay đoạn chữ";

// "Đoạn chữ dài quá 8000 ký tự."
std::string bar_too_long_text();
// "Đoạn chữ có {labels joined by ", "}."
std::string sensitive_question(std::span<const std::string> labels);
// "account" when the message is about the Mirtel account, else "ai".
std::string_view settings_tab_for(std::string_view message);

// One Ctrl+Z: left Ctrl down, Z down, Z up, left Ctrl up.
inline constexpr KeyStroke UNDO_KEYS[] = {{.vk = vk::LControl},
                                          {.vk = vk::Z},
                                          {.vk = vk::Z, .up = true},
                                          {.vk = vk::LControl, .up = true}};

// The answer of the last short translation, with the original's outer white space,
// and the root owner of the window it was asked in.
struct PendingAnswer {
    std::string text;
    WindowId root = 0;
};

// The last write-back: what the AI saw, the undo steps it took, its task, what was
// written (the retry checks the selection still holds it and diffs against it) and
// the root owner of the window it went into (undo and retry go only there).
struct LastReplacement {
    std::string original;
    std::uint32_t steps = 0;
    TaskKind task = TaskKind::Fix;
    std::string written;
    WindowId root = 0;
};

// An optional value behind its own mutex, held only to replace or take it.
template <class T>
class SharedSlot {
  public:
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        std::optional<T> out = std::move(value_);
        value_.reset();
        return out;
    }
    std::optional<T> peek() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

struct BarRecords {
    SharedSlot<PendingAnswer> pending;
    SharedSlot<LastReplacement> last;
};
// The process's records.
BarRecords& bar_records();

class BarActionDesk {
  public:
    virtual ~BarActionDesk() = default;

    // The application handle is stored (nothing runs before).
    virtual bool ready() const = 0;
    virtual BarRecords& records() = 0;

    // The bar's setters.
    virtual void bar_busy(std::string text, CancelToken token) = 0;
    virtual void bar_show_answer(std::string text) = 0;
    virtual void bar_replaced(bool can_retry) = 0;
    virtual void bar_hide() = 0;
    virtual void bar_notice(std::string text) = 0;
    virtual void bar_notice_with_tab(std::string text, std::string tab) = 0;
    // Blocks up to 30 s; true only for a yes in time.
    virtual bool ask_bar_question(std::string text) = 0;
    virtual bool bar_interrupted() const = 0;

    // The effective configuration, read afresh.
    virtual Config effective() = 0;
    virtual AiServices ai_services() = 0;
    virtual HttpTransport& transport() = 0;
    virtual UsageCounts& counts() = 0;

    virtual WindowId foreground() = 0;
    // The root owner of a window (GA_ROOTOWNER); 0 for none.
    virtual WindowId root_owner(WindowId window) = 0;
    // The lower-cased executable name of the window's process, empty when unknown.
    virtual std::string image_name(WindowId window) = 0;

    // Part of the clipboard and key services; copy_selection and paste_text take
    // the clipboard lock themselves, send_keys and release_modifiers do not.
    virtual std::optional<std::string> copy_selection() = 0;
    virtual void paste_text(std::string_view text) = 0;

    virtual void send_keys(std::span<const KeyStroke> keys) = 0;
    virtual void release_modifiers() = 0;
    // The hook thread forgets the word being typed.
    virtual void reset_word() = 0;
    // The clipboard; its lock is held around a combination of the primitives.
    virtual Clipboard& clipboard() = 0;
    virtual void sleep_ms(std::uint32_t ms) = 0;
    virtual ReplaceOutcome replace_selection(WindowId target, std::string_view original,
                                             std::string_view new_text) = 0;

    virtual void open_popup_direct(WindowId target, TaskKind task, std::string text,
                                   std::optional<std::string> answer,
                                   std::optional<std::string> warning) = 0;
    virtual void open_ai_menu() = 0;
    // A line for standard error and the diagnostics log.
    virtual void report(std::string_view line) = 0;
};

struct AskedAnswer {
    std::string text;  // untrimmed
    bool cut = false;
};

// One blocking AI call for the bar: builds the request (no own request), streams it
// and returns the answer when it is usable. Otherwise it has shown what the user
// needs (a notice) or, when cancelled, nothing.
std::optional<AskedAnswer> ask_once(BarActionDesk& desk, const Config& config, TaskKind task,
                                    std::string_view text, const CancelToken& cancel);

// The action thread's body.
void bar_run(BarAction action, std::string busy_text, BarActionDesk& desk);

// The write-back thread's body.
void replace_task(ReplaceJob job, BarActionDesk& desk);

// Owns the action and write-back threads: each runs its body to the end, a throw
// inside is reported as "Lỗi trong {task}; tiếp tục."; finished threads are joined
// at the next start, the rest when the owner goes.
class BarActions {
  public:
    explicit BarActions(BarActionDesk& desk) : desk_(desk) {}
    // Joins every thread.
    ~BarActions();
    BarActions(const BarActions&) = delete;
    BarActions& operator=(const BarActions&) = delete;

    // An unknown action byte does nothing.
    void spawn_bar_action(std::uint8_t action, std::string busy_text);
    void spawn_replace_task(ReplaceJob job);
    // Waits for every thread started so far.
    void join_threads();

  private:
    void spawn(std::string_view task_name, std::function<void()> body);
    void reap();

    BarActionDesk& desk_;
    struct Owned {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::list<Owned> threads_;
};

}  // namespace mirtel
