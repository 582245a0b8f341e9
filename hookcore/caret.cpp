/*
 * Looks for a caret through several sources in turn, taking the first whose answer holds up and
 * using the mouse pointer when none does, so a search ends in some position. The worker loop runs
 * such a search, passed in as a function, for requests read from a channel. A reply slot holds one
 * result under a mutex until it is asked for by request id.
 */
#include "hookcore/caret.h"

#include <cmath>
#include <limits>

namespace mirtel {

CaretReply CARET_REPLY;

std::int32_t round_clamped(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);  // halves away from zero
    // The range is tested before the cast because converting a double that does not fit is
    // undefined behaviour; infinities end here as well.
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::optional<CaretBox> first_bounds(std::span<const double> bounds) {
    if (bounds.size() < 4) return std::nullopt;
    const CaretBox box{
        .left = bounds[0], .top = bounds[1], .width = bounds[2], .height = bounds[3]};
    // Negating the comparison also refuses a NaN height, which a plain test for zero or less would
    // let through.
    if (!(box.height > 0)) return std::nullopt;
    return box;
}

namespace {

std::optional<CaretPos> from_gui(const std::optional<GuiCaret>& gui) {
    if (!gui || !gui->caret_window || gui->bottom <= gui->top || !gui->screen) return std::nullopt;
    const ScreenPoint p = *gui->screen;
    if (p.x == 0 && p.y == 0) return std::nullopt;
    // Only the height comes from the client rectangle: a screen y of 300 with client top 40 and
    // bottom 58 gives 318. The sum is done in 64 bits because it can leave the 32-bit range.
    const std::int64_t bottom = std::int64_t{p.y} + (std::int64_t{gui->bottom} - gui->top);
    return CaretPos{.x = p.x,
                    .top = p.y,
                    .bottom = round_clamped(static_cast<double>(bottom)),
                    .from_caret = 1};
}

std::optional<CaretPos> from_uia(CaretSources& sources) {
    if (auto bounds = sources.uia_caret_bounds()) {
        if (auto box = first_bounds(*bounds)) {
            return CaretPos{.x = round_clamped(box->left),
                            .top = round_clamped(box->top),
                            .bottom = round_clamped(box->top + box->height),
                            .from_caret = 1};
        }
    } else {
        // The previous character is tried only when a caret range exists but has no usable
        // rectangle.
        return std::nullopt;  // no caret range at all
    }
    // An empty range has no rectangle: the right edge of the character before it.
    if (auto bounds = sources.uia_previous_char_bounds()) {
        if (auto box = first_bounds(*bounds)) {
            return CaretPos{.x = round_clamped(box->left + box->width),
                            .top = round_clamped(box->top),
                            .bottom = round_clamped(box->top + box->height),
                            .from_caret = 1};
        }
    }
    return std::nullopt;
}

std::optional<CaretPos> from_msaa(const std::optional<CaretBox>& box) {
    if (!box || !(box->height > 0)) return std::nullopt;
    const std::int32_t x = round_clamped(box->left), y = round_clamped(box->top);
    // Tested after rounding, so a corner at 0.3, -0.4 is refused too.
    if (x == 0 && y == 0) return std::nullopt;
    return CaretPos{
        .x = x, .top = y, .bottom = round_clamped(box->top + box->height), .from_caret = 1};
}

}  // namespace

CaretPos caret_rect(WindowId window, CaretSources& sources, bool automation) {
    if (auto pos = from_gui(sources.gui_caret(window))) return *pos;
    if (automation) {
        if (auto pos = from_uia(sources)) return *pos;
    }
    if (auto pos = from_msaa(sources.msaa_caret(window))) return *pos;
    const ScreenPoint p = sources.cursor_pos().value_or(ScreenPoint{});
    // A pointer at y 500 gives a span from 492 to 516.
    return {.x = p.x,
            .top = round_clamped(static_cast<double>(p.y) - 8),
            .bottom = round_clamped(static_cast<double>(p.y) + 16),
            .from_caret = 0};
}

void caret_worker_loop(Channel<CaretRequest>& requests,
                       const std::function<CaretPos(WindowId)>& find,
                       const std::function<void(const CaretRequest&, CaretPos)>& answer) {
    // With requests 4, 5 and 6 waiting, only 6 is searched for and answered.
    while (std::optional<CaretRequest> request = requests.receive()) {
        while (std::optional<CaretRequest> newer = requests.try_receive()) request = newer;
        answer(*request, find(request->window));
    }
}

void CaretReply::store(std::uint32_t id, CaretPos pos) {
    std::lock_guard lock(mutex_);
    id_ = id;
    pos_ = pos;
}

std::optional<CaretPos> CaretReply::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    const CaretPos pos = pos_;
    const std::uint32_t stored = id_;
    // Emptying the slot leaves id_ as it was, so a second take with the same id is refused by the
    // from_caret test, not by the id.
    pos_ = CaretPos{};
    if (pos.from_caret == CARET_NONE || stored != id) return std::nullopt;
    return pos;
}

}  // namespace mirtel
