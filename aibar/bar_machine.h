// The bar thread's behaviour as a state machine over an injected world: thread
// messages from the hooks, the two one-shot timers, clicks and hover in the window,
// and applying a published state. Every effect (timers, window placement, showing
// and hiding, spawning an action, the settings window) goes through BarWorld, so
// tests record them; the Windows bar thread owns one BarMachine and forwards its
// messages to it.
//
// Transitions (state → what the input does):
//   hook press outside the bar   Idle: remember it; Busy: BAR_INTERRUPTED; other: hide
//   hook release                 moved more than 7 px, or the second click of a double
//                                click (≤ double-click time, ≤ 4 px): anchor there and
//                                start the 80 ms selection timer
//   key                          Idle: nothing; Busy: Escape cancels and hides, another
//                                key marks BAR_INTERRUPTED; other: hide
//   other mouse input            Busy, Answer: nothing; other: hide
//   shortcut                     Busy: nothing; other: Offer at the pointer
//   WM_BAR_STATE                 applies the waiting state, if any
//   selection timer              not Busy and the world's check says show: Offer
//   hide timer (6 s)             pointer on the bar: again; else hide
//   leaving Question             answers that question no
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aibar/bar.h"
#include "aibar/bar_layout.h"

namespace mirtel {

// The window timers; both one-shot (the handler kills the timer first).
inline constexpr std::uint32_t BAR_TIMER_SELECTION = 1;
inline constexpr std::uint32_t BAR_TIMER_HIDE = 2;
inline constexpr std::uint32_t BAR_SELECTION_DELAY_MS = 80;
inline constexpr std::uint32_t BAR_HIDE_DELAY_MS = 6000;

// The virtual-key code of Escape.
inline constexpr std::uint32_t BAR_VK_ESCAPE = 27;

// The monitor nearest to a point.
struct BarMonitor {
    std::uint32_t dpi = 0;  // effective DPI; 0 when it could not be read
    BarRect work;           // the work area, screen pixels
};

// What the machine needs of the system. Calls that fail are the world's to absorb.
class BarWorld : public BarMeasure {
  public:
    // The current cursor is the system I-beam (false when either call fails).
    virtual bool cursor_is_ibeam() = 0;
    // The pointer position; none when it cannot be read.
    virtual std::optional<BarPoint> cursor_pos() = 0;
    // GetDoubleClickTime, ms.
    virtual std::uint32_t double_click_time() = 0;
    virtual BarMonitor monitor_near(BarPoint point) = 0;

    virtual void set_timer(std::uint32_t id, std::uint32_t ms) = 0;
    virtual void kill_timer(std::uint32_t id) = 0;

    // SetWindowPos topmost without activating, invalidate all, show without activating.
    virtual void place_window(const BarRect& window) = 0;
    virtual void hide_window() = 0;
    virtual void invalidate() = 0;

    // The selection check after a drag or a double click: the foreground window is
    // another process's, the application allows the bar, Windows is not busy or
    // full-screen, no password field, and something is selected (or, when that
    // cannot be told, `ibeam`). Writes the --stats line itself.
    virtual bool selection_shows(bool ibeam) = 0;

    // A click on an action button: starts the action on a thread of its own and
    // returns at once.
    virtual void spawn_action(std::uint8_t action, std::string busy_text) = 0;
    // A press on a notice with a tab (nothing while the shell is not up).
    virtual void open_settings_tab(std::string tab) = 0;
};

// The selection answer of the focused element's text pattern.
enum class BarSelection : std::uint8_t { Yes, No, Unknown };
std::string_view bar_selection_name(BarSelection answer);  // "yes", "no", "unknown"
// Yes shows, no does not, unknown follows the I-beam at the press.
bool bar_selection_decides(BarSelection answer, bool ibeam);
// The --stats line: "Thanh AI: {exe} chọn={answer} con trỏ chữ={ibeam} → {hiện|không}".
std::string bar_stats_line(std::string_view exe, BarSelection answer, bool ibeam, bool shows);

// A hook message's lParam: (y << 16) | (x & 0xFFFF), each a signed 16-bit value.
BarPoint bar_point_from_lparam(std::int64_t lparam);

class BarMachine {
  public:
    explicit BarMachine(BarWorld& world) : world_(world) {}

    // One of the WM_BAR_* thread messages; false for any other message.
    bool on_thread_message(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam);
    // WM_TIMER of the bar window.
    void on_timer(std::uint32_t id);
    // WM_LBUTTONDOWN in the window, client pixels.
    void on_click(BarPoint client);
    // WM_MOUSEMOVE (the window requests WM_MOUSELEAVE itself) and WM_MOUSELEAVE.
    void on_mouse_move(BarPoint client);
    void on_mouse_leave();

    // Shows `state` at `anchor`, else at the stored anchor.
    void apply(BarState state, std::optional<BarPoint> anchor);

    // What WM_PAINT draws now.
    std::vector<BarPaintStep> paint() const;

    const BarState& state() const { return state_; }
    const BarLayout& layout() const { return layout_; }
    std::optional<std::size_t> hover() const { return hover_; }
    BarPoint anchor() const { return anchor_; }
    std::int32_t scale() const { return layout_.scale; }
    bool ibeam() const { return ibeam_; }
    bool double_click() const { return double_; }

  private:
    struct Press {
        bool pending = false;
        BarPoint at;
    };
    struct Click {
        bool valid = false;
        BarPoint at;
        std::uint32_t time = 0;
    };

    void button_down(std::uint32_t time, BarPoint at);
    void button_up(std::uint32_t time, BarPoint at);
    void key_down(std::uint32_t vk);
    void other_input();
    void shortcut();
    void state_posted();
    void start_selection_timer(BarPoint at);
    void hide() { apply(BarState::idle(), std::nullopt); }

    BarWorld& world_;
    BarState state_;
    BarLayout layout_;  // edges, scale, the window rectangle of the last placement
    std::optional<std::size_t> hover_;
    Press press_;
    Click click_;
    bool double_ = false;
    BarPoint anchor_;
    bool ibeam_ = false;
};

}  // namespace mirtel
