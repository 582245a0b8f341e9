#include "aipopup/popup.h"

#include <exception>
#include <utility>

#include "ai/checks.h"
#include "ai/stream.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

using Json = nlohmann::ordered_json;

Json null_reply() { return Json(nullptr); }

// The pattern must contain {}: without it find returns npos and replace throws. Only the first
// pair is filled.
std::string with_number(std::string_view pattern, std::size_t n) {
    std::string out(pattern);
    out.replace(out.find("{}"), 2, std::to_string(n));
    return out;
}

bool blank(std::string_view text) { return unicode::trim_utf8(text).empty(); }

}  // namespace

std::string_view mode_name(PopupMode mode) {
    switch (mode) {
        case PopupMode::Menu:
            return "menu";
        case PopupMode::Direct:
            return "direct";
        case PopupMode::Compose:
            return "compose";
    }
    // Reached only by a value outside the enumerators.
    return "menu";
}

Json to_json(const AiOpen& open) {
    Json j;
    j["mode"] = std::string(mode_name(open.mode));
    j["insertable"] = open.insertable;
    j["text"] = open.text;
    j["too_long"] = open.too_long;
    j["max_chars"] = open.max_chars;
    if (open.direct) {
        Json d;
        d["task"] = open.direct->task;
        d["answer"] = open.direct->answer ? Json(*open.direct->answer) : Json(nullptr);
        d["warning"] = open.direct->warning ? Json(*open.direct->warning) : Json(nullptr);
        j["direct"] = std::move(d);
    } else {
        // The key is present in every mode, as null when there is no direct answer.
        j["direct"] = nullptr;
    }
    j["sensitive"] = open.sensitive;
    return j;
}

Json to_json(const AiEvent& event) {
    Json j;
    j["kind"] = event.kind;
    j["text"] = event.text;
    return j;
}

std::string text_too_long_text() {
    return with_number("Đoạn chữ dài quá {} ký tự: bôi đen đoạn ngắn hơn.", MAX_TEXT_CHARS);
}
std::string request_too_long_text() {
    return with_number("Yêu cầu dài quá {} ký tự.", MAX_COMPOSE_CHARS);
}

// A task that does not parse leaves kind empty, which equals none of the kinds, so it gets the
// general sentence.
std::string_view no_change_notice(std::string_view task) {
    const std::optional<TaskKind> kind = parse_task(task);
    if (kind == TaskKind::Fix) return "Không phát hiện lỗi nào.";
    if (kind == TaskKind::Polite) return "Đoạn chữ đã ổn, không cần viết lại.";
    if (kind == TaskKind::Shorter) return "Đoạn chữ đã gọn, không rút thêm được.";
    if (kind == TaskKind::Feedback) return "Bài viết ổn, không có góp ý nào.";
    return "AI không đổi gì.";
}

// The three seams are held by reference and must outlive this object. The pointers in services and
// the effective function are used without a test, so they have to be set; the other callbacks may
// be empty.
AiPopup::AiPopup(WindowShell& shell, Desktop& desktop, SelectionService& selection,
                 PopupServices services)
    : shell_(shell), desktop_(desktop), selection_(selection), services_(std::move(services)) {}

// Cancelling comes first so the join need not wait for a full answer. The join is required because
// the thread bodies use this object's members.
AiPopup::~AiPopup() {
    if (auto old = take_target()) old->cancel.cancel();
    join_threads();
}

// The body must not let an exception out, since one leaving a thread function terminates the
// process.
void AiPopup::spawn(std::function<void()> body) {
    std::lock_guard lock(threads_mutex_);
    // Threads that ended are joined here, so the list stays short.
    for (auto it = threads_.begin(); it != threads_.end();) {
        // The flag is set after the body has returned, so this join is brief and a body that calls
        // spawn never joins itself.
        if (it->done->load()) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done] {
        body();
        done->store(true);
    });
    threads_.push_back({std::move(thread), std::move(done)});
}

void AiPopup::join_threads() {
    std::list<Owned> all;
    {
        // The list is swapped out and joined without the lock, so spawn can still be entered
        // during the wait. A thread added after the swap is not waited for.
        std::lock_guard lock(threads_mutex_);
        all.swap(threads_);
    }
    for (Owned& owned : all) owned.thread.join();
}

// Moving the record out under the lock means that of two closers racing each other, one gets it
// and the other gets none.
std::optional<AiTarget> AiPopup::take_target() {
    std::lock_guard lock(target_mutex_);
    return std::exchange(target_, std::nullopt);
}

std::optional<AiTarget> AiPopup::target_copy() const {
    std::lock_guard lock(target_mutex_);
    return target_;
}

void AiPopup::set_ai_target(WindowId target, std::string text, CaretPos caret) {
    if (auto old = take_target()) old->cancel.cancel();
    // The focus has to be read before the popup takes it, so openers call this ahead of show_ai.
    // The lock is not held here, which is why target_ is checked again below.
    const std::optional<WindowId> focus = desktop_.focused_control(target);
    AiTarget fresh{std::move(text), caret, CancelToken(), target, focus};
    std::lock_guard lock(target_mutex_);
    // A record another opener stored meanwhile is replaced, its request stopped.
    if (target_) target_->cancel.cancel();
    target_ = std::move(fresh);
}

void AiPopup::place_popup(CaretPos caret, LogicalSize size) {
    // The monitor is chosen by the caret, not by where the popup is now.
    const WorkArea area = desktop_.work_area_near(caret.x, caret.top);
    const double scale = shell_.ai_scale().value_or(1.0);
    shell_.set_ai_rect(popup_rect(area, scale, caret, size));
}

// The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw on it.
void AiPopup::emit_ai_open(const AiOpen& open) {
    // The selection goes to the popup's page only, never to the settings page.
    shell_.emit("ai", "ai-open",
                to_json(open).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void AiPopup::emit_ai_event(std::string_view kind, std::string_view text) {
    shell_.emit("ai", "ai-event",
                to_json(AiEvent{std::string(kind), std::string(text)})
                    .dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The sink holds this object's address, so it must not outlive it. Unlike the sink in stream, it
// does not look at a cancel token.
EventSink AiPopup::emit_progress() {
    return [this](std::string_view kind, std::string_view text) { emit_ai_event(kind, text); };
}

void AiPopup::open_ai_menu() {
    if (!shell_.ready()) return;
    const WindowId fg = desktop_.foreground();
    // Opening from inside the popup would make the popup its own target, so the call ends here.
    if (auto own = shell_.ai_handle(); own && *own == fg) return;
    std::optional<std::string> text = selection_.copy_selection();
    // With nothing selected the popup opens for composing instead, and the result may go into the
    // window in front.
    if (!text || blank(*text)) {
        open_compose(true, fg);
        return;
    }
    const CaretPos caret = selection_.caret_rect(fg);
    set_ai_target(fg, *text, caret);
    // 0 stands for no height remembered yet and selects FIRST_MENU_HEIGHT.
    const std::uint32_t remembered = menu_height_.load();
    place_popup(caret, {MENU_WIDTH, remembered ? double(remembered) : FIRST_MENU_HEIGHT});
    AiOpen open;
    open.mode = PopupMode::Menu;
    // A text over the limit still opens the menu with this flag set; ai_run is what refuses it.
    open.too_long = !within_text_limit(*text);
    open.max_chars = MAX_TEXT_CHARS;
    // Has to precede the move below, which empties the text.
    open.sensitive = sensitive_labels(*text);
    open.text = std::move(*text);
    emit_ai_open(open);
    shell_.show_ai();
    shell_.focus_ai();
}

void AiPopup::open_compose(bool insertable, WindowId window) {
    if (!shell_.ready()) return;
    const Config config = services_.effective();
    const AiServices ai{*services_.credentials, *services_.account};
    // The word only fills the request's place, as the user has typed nothing yet; ai_compose
    // repeats the check with the real text. A failure here goes to the AI bar and the popup stays
    // closed.
    auto checked = preflight(ai, config, std::nullopt, std::string_view("compose"));
    if (!checked) {
        const std::string& message = checked.error();
        // The tab is chosen by searching the message, so rewording that phrase where the message
        // is made would send account errors to the ai tab.
        const bool account = message.find("tài khoản Mirtel") != std::string::npos;
        if (services_.bar_notice_with_tab)
            services_.bar_notice_with_tab(message, account ? "account" : "ai");
        return;
    }
    const WindowId target = insertable ? window : desktop_.foreground();
    const CaretPos caret = selection_.caret_rect(target);
    // The stored text is empty, so ai_run on this target answers NOTHING_SELECTED, while
    // ai_compose does not read it.
    set_ai_target(target, "", caret);
    place_popup(caret, COMPOSE_SIZE);
    AiOpen open;
    open.mode = PopupMode::Compose;
    open.insertable = insertable;
    open.max_chars = MAX_COMPOSE_CHARS;
    emit_ai_open(open);
    shell_.show_ai();
    shell_.focus_ai();
}

void AiPopup::open_popup_direct(WindowId target, TaskKind task, std::string text,
                                std::optional<std::string> answer,
                                std::optional<std::string> warning) {
    if (!shell_.ready()) return;
    const CaretPos caret = selection_.caret_rect(target);
    // The text is passed as a copy because it is still needed for the size and for the page; it is
    // moved only after both uses.
    set_ai_target(target, text, caret);
    place_popup(caret, direct_size(name(task), text, answer.has_value()));
    AiOpen open;
    open.mode = PopupMode::Direct;
    open.text = std::move(text);
    open.max_chars = MAX_TEXT_CHARS;
    open.direct = DirectAnswer{std::string(name(task)), std::move(answer), std::move(warning)};
    emit_ai_open(open);
    shell_.show_ai();
    shell_.focus_ai();
}

// Hides the popup, stops its request and gives the focus back. A second call finds no target and
// returns had_target false, which keeps ai_replace and ai_nothing from acting twice.
AiPopup::Closed AiPopup::close_popup() {
    if (shell_.ready()) shell_.hide_ai();
    std::optional<AiTarget> old = take_target();
    if (!old) return {};
    old->cancel.cancel();
    desktop_.set_foreground(old->target);
    // The control may have been destroyed while the popup was open. The focus is set only after
    // its window is in front, and only if it did not return to the control by itself.
    if (old->focus && desktop_.is_window(*old->focus)) {
        if (desktop_.focused_control(old->target) != old->focus)
            desktop_.set_focus_in(old->target, *old->focus);
    }
    return {true, old->target};
}

void AiPopup::on_popup_window_event() { spawn_hide_popup_after_blur(); }

void AiPopup::spawn_hide_popup_after_blur() {
    spawn([this] { hide_popup_after_blur(); });
}

// Waits, then looks at the state anew, so a popup that is in front again stays open. Unlike
// close_popup it does not restore the focus, because the user has gone to another window.
void AiPopup::hide_popup_after_blur() {
    desktop_.sleep_ms(BLUR_HIDE_MS);
    if (!shell_.ready()) return;
    const std::optional<bool> visible = shell_.ai_visible();
    if (!visible || !*visible) return;
    if (auto own = shell_.ai_handle(); own && *own == desktop_.foreground()) return;
    shell_.hide_ai();
    if (auto old = take_target()) old->cancel.cancel();
}

// Stopping the old request, replacing the token and copying the text happen under one lock, so the
// returned pair belongs to the same target.
std::optional<std::pair<std::string, CancelToken>> AiPopup::renew_token() {
    std::lock_guard lock(target_mutex_);
    if (!target_) return std::nullopt;
    target_->cancel.cancel();
    target_->cancel = CancelToken();
    return std::pair{target_->text, target_->cancel};
}

void AiPopup::stream(const RequestJob& job, std::string_view task_name) {
    // This runs as a thread body, so the exception has to end here; the report names the task but
    // not the cause.
    try {
        stream_request(*services_.transport, *services_.counts, job.request, job.provider,
                       job.cancel,
                       [this, cancel = job.cancel](std::string_view kind, std::string_view text) {
                           // Nothing of a stopped request reaches the page.
                           if (!cancel.cancelled()) emit_ai_event(kind, text);
                       });
    } catch (...) {
        if (services_.report)
            services_.report("Lỗi trong " + std::string(task_name) + "; tiếp tục.");
    }
}

void AiPopup::run_ai_task(const RequestJob& job) { stream(job, "chạy tác vụ AI"); }
void AiPopup::compose_task(const RequestJob& job) { stream(job, "soạn văn bản"); }

// Returns null as soon as the thread is started; the answer reaches the page as events. Errors
// found before that are returned directly.
CommandResult AiPopup::ai_run(std::optional<std::string> task, std::optional<std::string> request) {
    const Config config = services_.effective();
    const std::optional<TaskKind> kind = task ? parse_task(*task) : std::nullopt;
    if (request && blank(*request)) request.reset();

    // Renewed before the checks, so even a run refused for an empty or too long text stops the
    // request before it.
    auto renewed = renew_token();
    if (!renewed) return fail(std::string(NO_TARGET));
    auto& [text, token] = *renewed;
    if (blank(text)) return fail(std::string(NOTHING_SELECTED));
    if (!within_text_limit(text)) return fail(text_too_long_text());

    const AiServices ai{*services_.credentials, *services_.account};
    std::optional<std::string_view> request_view;
    // The view points into request, which must stay alive until build_request returns.
    if (request) request_view = *request;
    auto built = build_request(ai, config, kind, request_view, text);
    if (!built) return fail(std::move(built).error());
    RequestJob job{std::move(built->request), built->provider, token};
    spawn([this, job = std::move(job)] { run_ai_task(job); });
    return null_reply();
}

CommandResult AiPopup::ai_compose(std::string request) {
    const std::string trimmed(unicode::trim_utf8(request));
    if (trimmed.empty()) return fail(std::string(EMPTY_COMPOSE));
    // The limit is in characters of the trimmed text, so a two-byte letter counts once.
    if (char_count(trimmed) > MAX_COMPOSE_CHARS) return fail(request_too_long_text());
    const Config config = services_.effective();
    const AiServices ai{*services_.credentials, *services_.account};
    auto checked = preflight(ai, config, std::nullopt, std::string_view(trimmed));
    if (!checked) return fail(std::move(checked).error());

    HttpRequest http;
    const Provider provider = checked->provider;
    if (provider == Provider::Cloud) {
        // Passing preflight does not replace this lookup; its own error is returned to the page.
        auto account = services_.account->cloud_account();
        if (!account) return fail(std::move(account).error());
        http = cloud_request(account->endpoint, account->token, "compose", "", trimmed,
                             config.ai.translate_to);
    } else {
        const std::optional<std::string> key =
            services_.credentials->read(key_credential_name(provider));
        std::string model;
        if (provider == Provider::Anthropic) model = config.ai.anthropic_model;
        if (provider == Provider::OpenAI) model = config.ai.openai_model;
        if (provider == Provider::Gemini) model = config.ai.gemini_model;
        if (provider == Provider::Custom) model = config.ai.custom_model;
        // A missing key is handed on as none, leaving compose_request to accept or refuse it.
        std::optional<std::string_view> key_view;
        if (key) key_view = *key;
        auto built = compose_request(provider, model, key_view, config.ai.custom_url, trimmed);
        if (!built) return fail(std::move(built).error());
        http = std::move(*built);
    }

    // Renewed last, unlike in ai_run: a refused request leaves the running one alone. The popup
    // may have closed during the checks, and then nothing is sent.
    auto renewed = renew_token();
    if (!renewed) return fail(std::string(COMPOSE_CLOSED));
    RequestJob job{std::move(http), provider, renewed->second};
    spawn([this, job = std::move(job)] { compose_task(job); });
    return null_reply();
}

// The record stays in place, so the same text can be run again with a new token.
CommandResult AiPopup::ai_cancel() {
    std::lock_guard lock(target_mutex_);
    if (target_) target_->cancel.cancel();
    return null_reply();
}

CommandResult AiPopup::ai_close() {
    close_popup();
    return null_reply();
}

CommandResult AiPopup::ai_open_settings() {
    // close_popup brings the target window to the front, so settings open after it rather than
    // being covered.
    close_popup();
    if (services_.open_settings_tab) services_.open_settings_tab("ai");
    return null_reply();
}

CommandResult AiPopup::ai_copy(std::string_view text) {
    // Closing would take the answer away with nothing copied.
    if (!selection_.clipboard().set_text(text)) return fail(std::string(COPY_FAILED));
    close_popup();
    return null_reply();
}

CommandResult AiPopup::ai_count(std::string_view task, std::string_view action, std::uint32_t n) {
    services_.counts->record_usage(task, action, n);
    return null_reply();
}

CommandResult AiPopup::ai_nothing(std::string_view task) {
    std::optional<CaretPos> caret;
    {
        // Copied before closing, which removes the record. The notice can then appear under the
        // caret the popup belonged to.
        std::lock_guard lock(target_mutex_);
        if (target_) caret = target_->caret;
    }
    if (!close_popup().had_target) return null_reply();
    services_.counts->record_usage(task, "nothing", 1);
    const std::string notice(no_change_notice(task));
    // The anchor serves the next notice only, so it is set immediately before it.
    if (caret && services_.set_bar_anchor) services_.set_bar_anchor(caret->x, caret->bottom);
    if (services_.bar_notice) services_.bar_notice(notice);
    return null_reply();
}

CommandResult AiPopup::ai_size(double width, double height) {
    if (!shell_.ready()) return null_reply();
    std::optional<CaretPos> caret;
    {
        std::lock_guard lock(target_mutex_);
        if (target_) caret = target_->caret;
    }
    if (!caret || !usable_size(width, height)) return null_reply();
    // Kept only for a width of exactly 480, so compose and direct sizes do not change the menu's
    // next opening.
    if (auto remembered = remembered_menu_height(width, height)) menu_height_.store(*remembered);
    // Placed again from the stored caret, so a popup above it grows upwards: with caret top 500 at
    // scale 1, height 360 sits at y 132 and height 400 at y 92.
    place_popup(*caret, {width, height});
    return null_reply();
}

CommandResult AiPopup::ai_replace(std::string text, std::optional<std::string> task) {
    std::string original;
    {
        std::lock_guard lock(target_mutex_);
        // Read before close_popup, after which the original text is gone.
        if (target_) original = target_->text;
    }
    const Closed closed = close_popup();
    // The write-back starts after closing, when the target has been asked back to the front.
    // Without a target there is no window to write to and the answer is dropped.
    if (closed.had_target && services_.replace_task) {
        services_.replace_task(ReplaceJob{std::move(original), std::move(text), closed.target,
                                          task ? parse_task(*task) : std::nullopt});
    }
    return null_reply();
}

// Takes the delayed path, so the popup stays open if it is still the window in front when the wait
// ends.
CommandResult AiPopup::ai_dismiss() {
    spawn_hide_popup_after_blur();
    return null_reply();
}

}  // namespace mirtel
