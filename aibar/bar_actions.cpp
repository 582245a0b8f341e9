#include "aibar/bar_actions.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "ai/checks.h"
#include "ai/counts.h"
#include "ai/diff.h"
#include "ai/stream.h"
#include "aibar/bar.h"
#include "core/unicode.h"

namespace mirtel {

// The bar's buttons pass these numbers.
static_assert(BAR_ACTION_FIX == static_cast<std::uint8_t>(BarAction::Fix));
static_assert(BAR_ACTION_POLITE == static_cast<std::uint8_t>(BarAction::Polite));
static_assert(BAR_ACTION_TRANSLATE == static_cast<std::uint8_t>(BarAction::Translate));
static_assert(BAR_ACTION_REPLY == static_cast<std::uint8_t>(BarAction::ReplyInPopup));
static_assert(BAR_ACTION_MENU == static_cast<std::uint8_t>(BarAction::Menu));
static_assert(BAR_ACTION_REPLACE == static_cast<std::uint8_t>(BarAction::Replace));
static_assert(BAR_ACTION_COPY == static_cast<std::uint8_t>(BarAction::Copy));
static_assert(BAR_ACTION_UNDO == static_cast<std::uint8_t>(BarAction::Undo));
static_assert(BAR_ACTION_RETRY == static_cast<std::uint8_t>(BarAction::Retry));

namespace {

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Applications hand a pasted line break back as CR LF, LF or CR.
std::string one_line_break(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_rewrite(TaskKind task) {
    return task == TaskKind::Fix || task == TaskKind::Polite || task == TaskKind::Shorter;
}

bool is_word(BarActionDesk& desk, WindowId window) { return desk.image_name(window) == WORD_IMAGE; }

// Whether the window in front belongs to the same top-level owner as `root`.
bool root_in_front(BarActionDesk& desk, WindowId root) {
    return root != 0 && desk.root_owner(desk.foreground()) == root;
}

void setup_notice(BarActionDesk& desk, const std::string& message) {
    desk.bar_notice_with_tab(message, std::string(settings_tab_for(message)));
}

void no_change(BarActionDesk& desk, TaskKind task) {
    desk.counts().record_usage(name(task), "nothing", 1);
    desk.bar_notice(std::string(no_change_notice(name(task))));
}

void to_popup(BarActionDesk& desk, WindowId target, TaskKind task, std::string text,
              std::string answer, std::optional<std::string> warning) {
    desk.bar_hide();
    desk.open_popup_direct(target, task, std::move(text), std::move(answer), std::move(warning));
}

// The question before sensitive text leaves; false when the user did not say yes
// (the bar is hidden then). A yes shows the busy text again.
bool confirmed(BarActionDesk& desk, std::string_view text, const std::string& busy_text,
               const CancelToken& token) {
    const std::vector<std::string> labels = sensitive_labels(text);
    if (labels.empty()) return true;
    if (!desk.ask_bar_question(sensitive_question(labels))) {
        desk.bar_hide();
        return false;
    }
    desk.bar_busy(busy_text, token);
    return true;
}

std::optional<AskedAnswer> stream_answer(BarActionDesk& desk, const BuiltRequest& built,
                                         const CancelToken& cancel) {
    CollectedAnswer collected;
    stream_request(desk.transport(), desk.counts(), built.request, built.provider, cancel,
                   collect_event(collected));
    if (cancel.cancelled()) return std::nullopt;
    if (collected.error) {
        desk.bar_notice(*collected.error);
        return std::nullopt;
    }
    if (unicode::trim_utf8(collected.text).empty()) {
        desk.bar_notice(std::string(EMPTY_ANSWER));
        return std::nullopt;
    }
    return AskedAnswer{std::move(collected.text), collected.cut};
}

void run_task(BarAction action, const std::string& busy_text, BarActionDesk& desk) {
    TaskKind task = *BAR_ACTIONS[static_cast<std::size_t>(action)].task;
    const Config config = desk.effective();
    if (auto checked = preflight(desk.ai_services(), config, task, std::nullopt); !checked) {
        setup_notice(desk, checked.error());
        return;
    }
    const CancelToken token;
    desk.bar_busy(busy_text, token);
    const WindowId target = desk.foreground();
    std::optional<std::string> copied = desk.copy_selection();
    if (!copied) {
        desk.bar_notice(std::string(NOTHING_COPIED));
        return;
    }
    std::string text = std::move(*copied);
    if (!within_text_limit(text)) {
        desk.bar_notice(bar_too_long_text());
        return;
    }
    if (!confirmed(desk, text, busy_text, token)) return;
    if (action == BarAction::Translate) task = translate_direction(text);
    if (action == BarAction::ReplyInPopup) {
        desk.bar_hide();
        desk.open_popup_direct(target, TaskKind::Reply, std::move(text), std::nullopt,
                               std::nullopt);
        return;
    }

    std::optional<AskedAnswer> answer = ask_once(desk, config, task, text, token);
    if (!answer) return;
    const std::optional<std::string> cut_warning =
        answer->cut ? std::optional<std::string>(cut_notice()) : std::nullopt;

    if (action == BarAction::Translate && char_count(text) <= SHORT_TRANSLATION_CHARS) {
        // A cut answer is not one to write back unseen: the popup shows it with the
        // warning.
        if (answer->cut) {
            to_popup(desk, target, task, std::move(text), std::move(answer->text), cut_warning);
            return;
        }
        std::string kept = keep_outer_whitespace(text, answer->text);
        std::string shown(unicode::trim_utf8(kept));
        desk.records().pending.put({std::move(kept), desk.root_owner(target)});
        desk.bar_show_answer(std::move(shown));
        return;
    }
    if (!is_rewrite(task) || answer->cut) {
        to_popup(desk, target, task, std::move(text), std::move(answer->text), cut_warning);
        return;
    }
    const std::string kept = keep_outer_whitespace(text, answer->text);
    if (!changed_pieces(diff_pieces(text, kept)).empty()) {
        to_popup(desk, target, task, std::move(text), std::move(answer->text), std::nullopt);
        return;
    }
    if (!answer_warning(text, answer->text)) {
        no_change(desk, task);
        return;
    }
    // The page works out the warning itself.
    to_popup(desk, target, task, std::move(text), std::move(answer->text), std::nullopt);
}

void run_pending(BarAction action, BarActionDesk& desk) {
    std::optional<PendingAnswer> pending = desk.records().pending.take();
    if (!pending) return;
    if (action == BarAction::Copy) {
        desk.clipboard().set_text(pending->text);
        return;
    }
    if (root_in_front(desk, pending->root)) {
        desk.paste_text(pending->text);
        return;
    }
    desk.clipboard().set_text(pending->text);
    desk.bar_notice(std::string(WINDOW_CHANGED_NOT_REPLACED));
}

void run_undo(BarActionDesk& desk) {
    std::optional<LastReplacement> last = desk.records().last.take();
    desk.bar_hide();
    if (!last) return;
    {
        const std::lock_guard lock(desk.clipboard());
        // Ctrl+Z goes to whatever is in front: only to the window that was changed.
        if (root_in_front(desk, last->root)) {
            desk.counts().record_usage(name(last->task), "undo", 1);
            desk.release_modifiers();
            for (std::uint32_t i = 0; i < last->steps; ++i) {
                desk.send_keys(UNDO_KEYS);
                desk.sleep_ms(UNDO_PAUSE_MS);
            }
            desk.reset_word();
            return;
        }
    }
    desk.bar_notice(std::string(WINDOW_CHANGED_NO_UNDO));
}

void run_retry(BarActionDesk& desk) {
    std::optional<LastReplacement> last = desk.records().last.take();
    if (!last) {
        desk.bar_hide();
        return;
    }
    const TaskKind task = last->task;
    desk.counts().record_usage(name(task), "retry", 1);
    const CancelToken token;
    const std::string busy_text(RETRY_BUSY_TEXT);
    desk.bar_busy(busy_text, token);
    const WindowId target = desk.foreground();
    const std::string& original = last->original;
    if (!confirmed(desk, original, busy_text, token)) return;

    const Config config = desk.effective();
    auto built = build_request(desk.ai_services(), config, task, std::nullopt, original);
    if (!built) {
        setup_notice(desk, built.error());
        return;
    }
    std::optional<AskedAnswer> answer = stream_answer(desk, *built, token);
    if (!answer) return;
    std::optional<std::string> warning = answer->cut ? std::optional<std::string>(cut_notice())
                                                     : answer_warning(original, answer->text);
    if (desk.bar_interrupted() || desk.foreground() != target ||
        desk.root_owner(target) != last->root || warning) {
        to_popup(desk, target, task, original, std::move(answer->text), std::move(warning));
        return;
    }
    std::string kept = keep_outer_whitespace(original, answer->text);
    if (changed_pieces(diff_pieces(original, kept)).empty()) {
        no_change(desk, task);
        return;
    }
    // Outside Word the paste way overwrites whatever is selected: only the text the
    // last write-back left selected may be replaced.
    if (!is_word(desk, target)) {
        const std::optional<std::string> selected = desk.copy_selection();
        if (!selected || one_line_break(*selected) != one_line_break(last->written)) {
            to_popup(desk, target, task, original, std::move(answer->text), std::nullopt);
            return;
        }
    }
    // The document now holds what was written last, not what the AI saw.
    const ReplaceOutcome outcome = desk.replace_selection(target, last->written, kept);
    if (outcome.window_changed) {
        desk.bar_notice(std::string(WINDOW_CHANGED_NOT_REPLACED));
        return;
    }
    desk.records().last.put({.original = original,
                             .steps = last->steps + outcome.steps,
                             .task = task,
                             .written = std::move(kept),
                             .root = last->root});
    desk.bar_replaced(outcome.selected);
}

void report_failure(BarActionDesk& desk, std::string_view task) {
    try {
        desk.report("Lỗi trong " + std::string(task) + "; tiếp tục.");
    } catch (...) {
    }
}

}  // namespace

std::optional<BarAction> bar_action_from_byte(std::uint8_t byte) {
    if (byte >= BAR_ACTIONS.size()) return std::nullopt;
    return BAR_ACTIONS[byte].action;
}

std::string_view name(BarAction action) {
    return BAR_ACTIONS[static_cast<std::size_t>(action)].name;
}

std::string bar_too_long_text() {
    return "Đoạn chữ dài quá " + std::to_string(MAX_TEXT_CHARS) + " ký tự.";
}

std::string sensitive_question(std::span<const std::string> labels) {
    std::string joined;
    for (const std::string& label : labels) {
        if (!joined.empty()) joined += ", ";
        joined += label;
    }
    return "Đoạn chữ có " + joined + ".";
}

std::string_view settings_tab_for(std::string_view message) {
    return message.find("tài khoản Mirtel") != std::string_view::npos ? "account" : "ai";
}

BarRecords& bar_records() {
    static BarRecords records;
    return records;
}

std::optional<AskedAnswer> ask_once(BarActionDesk& desk, const Config& config, TaskKind task,
                                    std::string_view text, const CancelToken& cancel) {
    auto built = build_request(desk.ai_services(), config, task, std::nullopt, text);
    if (!built) {
        setup_notice(desk, built.error());
        return std::nullopt;
    }
    return stream_answer(desk, *built, cancel);
}

void bar_run(BarAction action, std::string busy_text, BarActionDesk& desk) {
    if (!desk.ready()) return;
    switch (action) {
        case BarAction::Menu:
            desk.bar_hide();
            desk.open_ai_menu();
            return;
        case BarAction::Replace:
        case BarAction::Copy:
            run_pending(action, desk);
            return;
        case BarAction::Undo:
            run_undo(desk);
            return;
        case BarAction::Retry:
            run_retry(desk);
            return;
        default:
            run_task(action, busy_text, desk);
            return;
    }
}

void replace_task(ReplaceJob job, BarActionDesk& desk) {
    desk.sleep_ms(REPLACE_DELAY_MS);
    const WindowId root = desk.root_owner(job.target);
    if (job.task && !job.original.empty()) {
        std::string kept = keep_outer_whitespace(job.original, job.text);
        const ReplaceOutcome outcome = desk.replace_selection(job.target, job.original, kept);
        if (outcome.window_changed) {
            desk.bar_notice(std::string(WINDOW_CHANGED_NOT_REPLACED));
            return;
        }
        const TaskKind task = *job.task;
        desk.records().last.put({.original = std::move(job.original),
                                 .steps = outcome.steps,
                                 .task = task,
                                 .written = std::move(kept),
                                 .root = root});
        desk.bar_replaced(outcome.selected && task != TaskKind::Feedback);
        return;
    }
    if (root_in_front(desk, root)) {
        desk.paste_text(job.text);
        return;
    }
    desk.clipboard().set_text(job.text);
    desk.bar_notice(std::string(WINDOW_CHANGED_NOT_REPLACED));
}

BarActions::~BarActions() { join_threads(); }

void BarActions::spawn_bar_action(std::uint8_t action, std::string busy_text) {
    const std::optional<BarAction> known = bar_action_from_byte(action);
    if (!known) return;
    spawn(BAR_RUN_TASK, [this, a = *known, text = std::move(busy_text)]() mutable {
        bar_run(a, std::move(text), desk_);
    });
}

void BarActions::spawn_replace_task(ReplaceJob job) {
    spawn(REPLACE_TASK,
          [this, j = std::move(job)]() mutable { replace_task(std::move(j), desk_); });
}

void BarActions::spawn(std::string_view task_name, std::function<void()> body) {
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, task_name, body = std::move(body), done] {
            try {
                body();
            } catch (...) {
                report_failure(desk_, task_name);
            }
            done->store(true);
        });
        const std::lock_guard lock(mutex_);
        threads_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
        // No thread: the click is dropped.
        report_failure(desk_, task_name);
    }
}

void BarActions::reap() {
    std::list<Owned> finished;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), threads_, it);
            it = next;
        }
    }
    for (Owned& owned : finished) owned.thread.join();
}

void BarActions::join_threads() {
    std::list<Owned> all;
    {
        const std::lock_guard lock(mutex_);
        all.splice(all.end(), threads_);
    }
    for (Owned& owned : all) owned.thread.join();
}

}  // namespace mirtel
