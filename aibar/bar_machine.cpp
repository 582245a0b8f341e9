/*
 * Turns posted hook messages, window timers and window clicks into changes of one BarState, and
 * carries out the effects through BarWorld. Hook input ends in hide(), in the selection timer, or
 * in a mark on the running task; timers and published states lead to apply(), the one place that
 * replaces state_ and brings BAR_ARMED, the hide timer, the layout and the window in line with it.
 * Showing an offer for a selection takes three calls in order: button_down stores the press and
 * its cursor shape, button_up judges the distance, and on_timer asks the world.
 */
#include "aibar/bar_machine.h"

#include <cstdlib>

#include "hookcore/messages.h"
#include "hookcore/state.h"

namespace mirtel {

namespace {

using Kind = BarState::Kind;

// A release this far from its press, in either direction, ends a drag.
constexpr std::int32_t DRAG_PIXELS = 7;
// The second click of a double click lands this close to the first.
constexpr std::int32_t DOUBLE_CLICK_PIXELS = 4;

bool has_buttons(const BarState& state) { return !bar_buttons(state).empty(); }

}  // namespace

std::string_view bar_selection_name(BarSelection answer) {
    switch (answer) {
        case BarSelection::Yes:
            return "yes";
        case BarSelection::No:
            return "no";
        case BarSelection::Unknown:
            return "unknown";
    }
    return "unknown";
}

bool bar_selection_decides(BarSelection answer, bool ibeam) {
    switch (answer) {
        case BarSelection::Yes:
            return true;
        case BarSelection::No:
            return false;
        case BarSelection::Unknown:
            return ibeam;
    }
    return ibeam;
}

std::string bar_stats_line(std::string_view exe, BarSelection answer, bool ibeam, bool shows) {
    std::string line = "Thanh AI: ";
    line += exe;
    line += " chọn=";
    line += bar_selection_name(answer);
    line += " con trỏ chữ=";
    line += ibeam ? "true" : "false";
    line += " → ";
    line += shows ? "hiện" : "không";
    return line;
}

BarPoint bar_point_from_lparam(std::int64_t lparam) {
    // The cast keeps the low 32 bits, and each 16-bit half is then read as signed, so negative
    // screen coordinates survive. 0xFFF6FFFB gives x = 0xFFFB = -5 and y = 0xFFF6 = -10.
    const auto bits = static_cast<std::uint32_t>(lparam);
    return {static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16)};
}

bool BarMachine::on_thread_message(std::uint32_t message, std::uint64_t wparam,
                                   std::int64_t lparam) {
    const auto time = static_cast<std::uint32_t>(wparam);
    switch (message) {
        case WM_BAR_LBUTTONDOWN:
            button_down(time, bar_point_from_lparam(lparam));
            return true;
        case WM_BAR_LBUTTONUP:
            button_up(time, bar_point_from_lparam(lparam));
            return true;
        case WM_BAR_KEYDOWN:
            key_down(static_cast<std::uint32_t>(wparam));
            return true;
        case WM_BAR_OTHER_INPUT:
            other_input();
            return true;
        case WM_BAR_SHORTCUT:
            shortcut();
            return true;
        case WM_BAR_STATE:
            state_posted();
            return true;
        default:
            return false;
    }
}

// layout_.window keeps its last rectangle after hiding, so the Idle test in front is what stops a
// hidden bar from swallowing presses.
void BarMachine::button_down(std::uint32_t time, BarPoint at) {
    // A press on the bar itself is the window's to handle.
    if (state_.kind != Kind::Idle && layout_.window.contains(at)) return;
    // Sampled now because the check runs only after the release and the 80 ms delay, when the
    // cursor may have another shape.
    ibeam_ = world_.cursor_is_ibeam();
    // Time is counted from the previous release. The unsigned difference stays right when the
    // 32-bit clock wraps: 0x10 - 0xFFFFFF10 is 0x100, or 256 ms.
    double_ = click_.valid && time - click_.time <= world_.double_click_time() &&
              std::abs(at.x - click_.at.x) <= DOUBLE_CLICK_PIXELS &&
              std::abs(at.y - click_.at.y) <= DOUBLE_CLICK_PIXELS;
    press_ = {.pending = true, .at = at};
    switch (state_.kind) {
        case Kind::Idle:
            break;
        case Kind::Busy:
            BAR_INTERRUPTED.store(true);
            break;
        default:
            hide();
            break;
    }
}

void BarMachine::button_up(std::uint32_t time, BarPoint at) {
    if (!press_.pending) return;
    press_.pending = false;
    if (std::abs(at.x - press_.at.x) > DRAG_PIXELS || std::abs(at.y - press_.at.y) > DRAG_PIXELS) {
        click_.valid = false;
        start_selection_timer(at);
        return;
    }
    // Also stored after a double click, so a third quick click on the spot counts as a double
    // again and restarts the timer.
    click_ = {.valid = true, .at = at, .time = time};
    if (double_) start_selection_timer(at);
}

void BarMachine::start_selection_timer(BarPoint at) {
    // Stored here because on_timer passes no anchor to apply.
    anchor_ = at;
    world_.set_timer(BAR_TIMER_SELECTION, BAR_SELECTION_DELAY_MS);
}

void BarMachine::key_down(std::uint32_t vk) {
    switch (state_.kind) {
        case Kind::Idle:
            break;
        case Kind::Busy:
            if (vk == BAR_VK_ESCAPE) {
                cancel_bar_task();
                hide();
            } else {
                BAR_INTERRUPTED.store(true);
            }
            break;
        default:
            hide();
            break;
    }
}

void BarMachine::other_input() {
    if (state_.kind == Kind::Busy || state_.kind == Kind::Answer) return;
    hide();
}

void BarMachine::shortcut() {
    if (state_.kind == Kind::Busy) return;
    // An unreadable pointer leaves the anchor of the last drag, double click or shortcut in use.
    if (const auto pointer = world_.cursor_pos()) anchor_ = *pointer;
    apply(BarState::offer(), anchor_);
}

void BarMachine::state_posted() {
    // Two publishes before the first message leave one state to apply; the second message then
    // finds the slot empty and does nothing.
    auto state = take_pending_bar_state();
    if (!state) return;
    apply(std::move(*state), take_bar_anchor());
}

void BarMachine::on_timer(std::uint32_t id) {
    // A window timer repeats until it is killed, so this is what makes both one-shot.
    world_.kill_timer(id);
    if (id == BAR_TIMER_SELECTION) {
        if (state_.kind == Kind::Busy) return;
        if (world_.selection_shows(ibeam_)) apply(BarState::offer(), std::nullopt);
    } else if (id == BAR_TIMER_HIDE) {
        const auto pointer = world_.cursor_pos();
        if (state_.kind != Kind::Idle && pointer && layout_.window.contains(*pointer)) {
            world_.set_timer(BAR_TIMER_HIDE, BAR_HIDE_DELAY_MS);
        } else {
            hide();
        }
    }
}

void BarMachine::apply(BarState state, std::optional<BarPoint> anchor) {
    // Must run before state_ is overwritten, since the id is read from the old state. One question
    // replacing another is not answered here.
    if (state_.kind == Kind::Question && state.kind != Kind::Question) {
        answer_bar_question(false, state_.question_id);
    }
    state_ = std::move(state);
    hover_.reset();
    BAR_ARMED.store(state_.kind != Kind::Idle);
    // Stops the countdown of the previous state, so a Busy or Answer that follows an Offer is not
    // hidden by it.
    world_.kill_timer(BAR_TIMER_HIDE);
    if (state_.kind == Kind::Idle) {
        layout_.edges.clear();
        world_.hide_window();
        return;
    }
    if (state_.kind != Kind::Busy && state_.kind != Kind::Answer) {
        world_.set_timer(BAR_TIMER_HIDE, BAR_HIDE_DELAY_MS);
    }
    // The argument serves this placement only; anchor_ is left alone, so a later state without an
    // anchor returns to the stored point.
    const BarPoint at = anchor.value_or(anchor_);
    const BarMonitor monitor = world_.monitor_near(at);
    layout_ = bar_layout(state_, at, monitor.dpi, monitor.work, world_);
    world_.place_window(layout_.window);
}

void BarMachine::on_click(BarPoint client) {
    const std::optional<std::size_t> hit = bar_hit(layout_, client);
    switch (state_.kind) {
        case Kind::Idle:
            break;
        case Kind::Offer:
            if (hit && *hit < BAR_OFFER_BUTTONS.size()) {
                const BarButton& row = BAR_OFFER_BUTTONS[*hit];
                world_.spawn_action(row.action, std::string(row.busy_text));
            }
            break;
        case Kind::Busy:
            cancel_bar_task();
            hide();
            break;
        case Kind::Question:
            // An empty hit equals neither value. A yes leaves the question on screen until another
            // state is applied.
            if (hit == 0u) answer_bar_question(true, state_.question_id);
            if (hit == 1u) hide();
            break;
        case Kind::Answer:
            if (!hit) break;
            // The hit was taken before hide() clears the edges, so it still names the pressed
            // button. The third button matches neither test below and just closes.
            hide();
            if (*hit == 0) world_.spawn_action(BAR_ACTION_REPLACE, {});
            if (*hit == 1) world_.spawn_action(BAR_ACTION_COPY, {});
            break;
        case Kind::Replaced: {
            const std::size_t rows = state_.can_retry ? 2 : 1;
            if (hit && *hit < rows) {
                const BarButton& row = BAR_REPLACED_BUTTONS[*hit];
                world_.spawn_action(row.action, std::string(row.label));
            }
            break;
        }
        case Kind::Notice: {
            // Copied out first, because hide() replaces state_ and the tab name would go with it.
            std::optional<std::string> tab = state_.tab;
            hide();
            if (tab) world_.open_settings_tab(std::move(*tab));
            break;
        }
    }
}

void BarMachine::on_mouse_move(BarPoint client) {
    if (!has_buttons(state_)) return;
    const std::optional<std::size_t> hit = bar_hit(layout_, client);
    // Moves within one button cause no repaint.
    if (hit == hover_) return;
    hover_ = hit;
    world_.invalidate();
}

void BarMachine::on_mouse_leave() {
    hover_.reset();
    world_.invalidate();
}

std::vector<BarPaintStep> BarMachine::paint() const { return bar_paint(state_, layout_, hover_); }

}  // namespace mirtel
