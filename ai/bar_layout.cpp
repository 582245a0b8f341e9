/*
 * Converts DPI to a percentage scale, and answers the layout, hit and paint queries with fixed
 * values that ignore their arguments.
 */
#include "ai/bar_layout.h"

namespace mirtel {

// Whole percent, rounded down, never below 100: 144 dpi gives 14400 / 96 = 150.
std::int32_t bar_scale(std::uint32_t dpi) {
    if (dpi == 0) dpi = 96;
    const auto s = static_cast<std::int32_t>(dpi * 100 / 96);
    return s < 100 ? 100 : s;
}

BarLayout bar_layout(const BarState&, BarPoint, std::uint32_t, const BarRect&, BarMeasure&) {
    return {};
}

std::optional<std::size_t> bar_hit(const BarLayout&, BarPoint) { return std::nullopt; }

std::int32_t bar_icon_image_size(std::int32_t) { return 16; }

std::vector<BarPaintStep> bar_paint(const BarState&, const BarLayout&, std::optional<std::size_t>) {
    return {};
}

}  // namespace mirtel
