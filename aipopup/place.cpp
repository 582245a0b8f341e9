/*
 * Turns a caret position and a logical size into a frame in physical pixels, and chooses the
 * logical sizes themselves. popup_rect fixes width and height first, because the position is
 * worked out from the capped size. direct_size estimates wrapped rows from character counts
 * instead of measuring text. Nothing here keeps state, so a result depends on the arguments alone.
 */
#include "aipopup/place.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirtel {
namespace {

// An extent of 0 or less sets no cap. The floor of 1 comes after the cap, so a tiny area still
// gives a visible pixel. Extent 500 at scale 1 turns 600 into 450.
std::uint32_t physical(double logical, double scale, std::int64_t area_extent) {
    double v = logical * scale;
    if (area_extent > 0) v = std::min(v, 0.9 * static_cast<double>(area_extent));
    v = std::max(v, 1.0);
    v = std::min(v, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return static_cast<std::uint32_t>(v);
}

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

PopupRect popup_rect(const WorkArea& area, double scale, CaretPos caret, LogicalSize size) {
    const double f = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // Widened before subtracting, since the distance between two 32-bit edges may not fit in 32
    // bits.
    const std::int64_t area_w = std::int64_t{area.right} - area.left;
    const std::int64_t area_h = std::int64_t{area.bottom} - area.top;
    PopupRect r;
    r.width = physical(size.width, f, area_w);
    r.height = physical(size.height, f, area_h);
    const std::int64_t w = r.width;
    const std::int64_t h = r.height;

    // Caret top 500 and height 360 give 132. Top 300 gives -68, above an area starting at 0, so
    // the frame moves under the caret.
    std::int64_t y = std::int64_t{caret.top} - h - CARET_GAP;
    if (y < area.top)
        y = std::min(std::int64_t{area.bottom} - h, std::int64_t{caret.bottom} + CARET_GAP);
    const std::int64_t right_most = std::max<std::int64_t>(area.left, area.right - w);
    const std::int64_t x =
        std::max<std::int64_t>(area.left, std::min<std::int64_t>(caret.x, right_most));
    r.x = clamp32(x);
    r.y = clamp32(y);
    return r;
}

LogicalSize direct_size(std::string_view task, std::string_view text, bool has_answer) {
    const bool compared = task == "fix" || task == "polite" || task == "shorter";
    if (!has_answer || !compared) return DIRECT_PLAIN_SIZE;
    const std::size_t n = char_count(text);
    if (n > 800) return DIRECT_LONG_SIZE;
    const double width = n < 200 ? 520 : 700;
    // Width 520 gives (239 - 24) / 7 = 30.7, so 30 characters a row; width 700 gives 43.
    const std::size_t per_row =
        static_cast<std::size_t>(std::max(1.0, std::floor(((width - 42) / 2 - 24) / 7)));

    std::size_t rows = 0;
    std::size_t start = 0;
    // A final newline adds no row, because start then equals the text's size.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        rows += std::max<std::size_t>(1, (char_count(line) + per_row - 1) / per_row);
        if (last) break;
        start = end + 1;
    }
    const double height = std::min(
        470.0, std::max(200.0, static_cast<double>(std::max<std::size_t>(rows, 1)) * 22.4 + 170));
    return {width, height};
}

bool usable_size(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

std::optional<std::uint32_t> remembered_menu_height(double width, double height) {
    if (!usable_size(width, height) || width != MENU_WIDTH) return std::nullopt;
    const double rounded = std::floor(height + 0.5);
    // Limited before the cast, as converting a double beyond the integer's range is undefined.
    return static_cast<std::uint32_t>(
        std::min(rounded, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace mirtel
