// The AI popup's agent side: the pending request (AiTarget), the three ways the
// popup opens, its placement at the caret, the events that feed its page, its
// closing with the focus given back, and the commands its page invokes.
//
// Everything reaches the system through seams: WindowShell (the `ai` window and the
// events), Desktop (foreground, focus, work area, the clock), SelectionService (the
// selection and the clipboard) and PopupServices (configuration, credentials, the
// network, the AI bar, write-back). Tests give fakes; the agent gives Win32.
//
// The AiTarget lock is held only to copy or swap the record, never across a call
// into a seam or the network.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/counts.h"
#include "ai/request.h"
#include "ai/stream.h"
#include "ai/tasks.h"
#include "aipopup/place.h"
#include "config/config.h"
#include "hookcore/clipboard.h"
#include "online/transport.h"
#include "platform/result.h"

namespace mirtel {

// A native window handle, opaque here; 0 is none.
using WindowId = std::uintptr_t;

class WindowShell {
  public:
    virtual ~WindowShell() = default;
    // Whether the application handle and the `ai` window exist.
    virtual bool ready() const = 0;
    // The `ai` window's native handle; none when it cannot be read.
    virtual std::optional<WindowId> ai_handle() const = 0;
    virtual std::optional<bool> ai_visible() const = 0;
    virtual std::optional<double> ai_scale() const = 0;
    virtual void set_ai_rect(const PopupRect& rect) = 0;
    virtual void show_ai() = 0;
    virtual void hide_ai() = 0;
    virtual void focus_ai() = 0;
    // An event to the windows with this label; payload is JSON text.
    virtual void emit(std::string_view label, std::string_view event, std::string_view payload) = 0;
};

class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual WindowId foreground() const = 0;
    // The control with the keyboard focus in the GUI thread of `window`; none when
    // the thread or its information cannot be read.
    virtual std::optional<WindowId> focused_control(WindowId window) const = 0;
    virtual bool is_window(WindowId window) const = 0;
    virtual void set_foreground(WindowId window) = 0;
    // Attaches to the target's input, sets the focus to `control`, detaches again.
    virtual void set_focus_in(WindowId target, WindowId control) = 0;
    virtual WorkArea work_area_near(std::int32_t x, std::int32_t y) const = 0;
    virtual void sleep_ms(std::uint32_t ms) = 0;
};

class SelectionService {
  public:
    virtual ~SelectionService() = default;
    // The selection of the window in front, copied through the clipboard (which is
    // given back); none when nothing but white space came.
    virtual std::optional<std::string> copy_selection() = 0;
    // The clipboard the answers are copied to.
    virtual Clipboard& clipboard() = 0;
    // The caret of the window (the mouse pointer when it has none).
    virtual CaretPos caret_rect(WindowId window) = 0;
};

// A write-back of an accepted answer.
struct ReplaceJob {
    std::string original;
    std::string text;
    WindowId target = 0;
    std::optional<TaskKind> task;
};

struct PopupServices {
    std::function<Config()> effective;
    const CredentialReader* credentials = nullptr;
    const CloudAccount* account = nullptr;
    HttpTransport* transport = nullptr;
    UsageCounts* counts = nullptr;
    // The AI bar: a notice, one with a settings button opening a tab, and the one-shot
    // point the next notice shows at.
    std::function<void(std::string)> bar_notice;
    std::function<void(std::string, std::string tab)> bar_notice_with_tab;
    std::function<void(std::int32_t x, std::int32_t y)> set_bar_anchor;
    std::function<void(ReplaceJob)> replace_task;
    std::function<void(std::string tab)> open_settings_tab;
    // A line for standard error and the diagnostics log.
    std::function<void(std::string_view)> report;
};

enum class PopupMode : std::uint8_t { Menu, Direct, Compose };
std::string_view mode_name(PopupMode mode);

struct DirectAnswer {
    std::string task;
    std::optional<std::string> answer;
    std::optional<std::string> warning;
};

struct AiOpen {
    PopupMode mode = PopupMode::Menu;
    bool insertable = false;
    std::string text;
    bool too_long = false;
    std::uint32_t max_chars = 8000;
    std::optional<DirectAnswer> direct;
    std::vector<std::string> sensitive;
};
nlohmann::ordered_json to_json(const AiOpen& open);

struct AiEvent {
    std::string kind;
    std::string text;
};
nlohmann::ordered_json to_json(const AiEvent& event);

struct AiTarget {
    std::string text;
    CaretPos caret;
    CancelToken cancel;
    WindowId target = 0;
    std::optional<WindowId> focus;
};

inline constexpr std::size_t MAX_COMPOSE_CHARS = 2000;
inline constexpr std::uint32_t BLUR_HIDE_MS = 150;

inline constexpr std::string_view NO_TARGET = "Không còn đoạn chữ nào: bấm phím tắt lại.";
inline constexpr std::string_view NOTHING_SELECTED = "Chưa bôi đen chữ nào.";
inline constexpr std::string_view EMPTY_COMPOSE = "Hãy gõ việc cần soạn.";
inline constexpr std::string_view COMPOSE_CLOSED = "Cửa sổ đã đóng: mở lại để soạn.";
// ai_copy when the clipboard did not take the text; the popup stays open.
inline constexpr std::string_view COPY_FAILED = "Không chép được vào bảng tạm: bấm Chép lần nữa.";
std::string text_too_long_text();     // "Đoạn chữ dài quá 8000 ký tự: ..."
std::string request_too_long_text();  // "Yêu cầu dài quá 2000 ký tự."
std::string_view no_change_notice(std::string_view task);

using CommandResult = Result<nlohmann::ordered_json, std::string>;

class AiPopup {
  public:
    AiPopup(WindowShell& shell, Desktop& desktop, SelectionService& selection,
            PopupServices services);
    // Stops every request and joins its thread.
    ~AiPopup();
    AiPopup(const AiPopup&) = delete;
    AiPopup& operator=(const AiPopup&) = delete;

    // Openers.
    void set_ai_target(WindowId target, std::string text, CaretPos caret);
    void open_ai_menu();
    void open_compose(bool insertable, WindowId window);
    void open_popup_direct(WindowId target, TaskKind task, std::string text,
                           std::optional<std::string> answer, std::optional<std::string> warning);
    void place_popup(CaretPos caret, LogicalSize size);
    void emit_ai_open(const AiOpen& open);
    void emit_ai_event(std::string_view kind, std::string_view text);
    EventSink emit_progress();

    struct Closed {
        bool had_target = false;
        WindowId target = 0;
    };
    Closed close_popup();
    // The `ai` window lost the focus.
    void on_popup_window_event();
    void hide_popup_after_blur();
    void spawn_hide_popup_after_blur();

    // The page's commands.
    CommandResult ai_run(std::optional<std::string> task, std::optional<std::string> request);
    CommandResult ai_compose(std::string request);
    CommandResult ai_cancel();
    CommandResult ai_close();
    CommandResult ai_open_settings();
    // Rejects with COPY_FAILED, leaving the popup open, when the clipboard refused.
    CommandResult ai_copy(std::string_view text);
    CommandResult ai_count(std::string_view task, std::string_view action, std::uint32_t n);
    CommandResult ai_nothing(std::string_view task);
    CommandResult ai_size(double width, double height);
    CommandResult ai_replace(std::string text, std::optional<std::string> task);
    CommandResult ai_dismiss();

    // Test views.
    std::uint32_t menu_height() const { return menu_height_.load(); }
    std::optional<AiTarget> target_copy() const;
    // Waits for every thread started so far.
    void join_threads();

  private:
    struct RequestJob {
        HttpRequest request;
        Provider provider;
        CancelToken cancel;
    };
    void run_ai_task(const RequestJob& job);
    void compose_task(const RequestJob& job);
    void stream(const RequestJob& job, std::string_view task_name);
    // A new token in the current target after stopping the old one; none without a target.
    std::optional<std::pair<std::string, CancelToken>> renew_token();
    void spawn(std::function<void()> body);
    std::optional<AiTarget> take_target();

    WindowShell& shell_;
    Desktop& desktop_;
    SelectionService& selection_;
    PopupServices services_;

    mutable std::mutex target_mutex_;
    std::optional<AiTarget> target_;
    std::atomic<std::uint32_t> menu_height_{0};

    struct Owned {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threads_mutex_;
    std::list<Owned> threads_;
};

}  // namespace mirtel
