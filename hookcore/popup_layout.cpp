/*
 * Computes the popup's size, its place by the caret and its inner rectangles in whole pixels, from
 * a scale s in percent: s * 30 / 100 is 30 at 100 and 45 at 150. The sizes from measure_popup are
 * what place_popup and the box functions take as input. Drawing and hit-testing share the top
 * margin and row height, so a change to either must be made in each function.
 */
#include "hookcore/popup_layout.h"

#include <algorithm>

namespace mirtel {

// "a\r\nb" gives "a …", but "a\n" gives "a", as nothing follows the line feed.
std::string first_line(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return std::string(text);
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string out(line);
    if (lf + 1 < text.size()) out += " …";
    return out;
}

std::string shown_key(std::string_view key) {
    std::string shown(1, '/');
    shown.append(key);
    return shown;
}

PopupSize measure_popup(std::span<const CommandRow> rows, std::int32_t s, const TextWidth& width) {
    std::int32_t kw = 0, ew = 0;
    for (const CommandRow& row : rows) {
        kw = std::max(kw, width(PopupFont::Key, shown_key(row.key)));
        ew = std::max(ew, width(PopupFont::Expansion, first_line(row.expansion)));
    }
    // The 46 is the left padding 16, the column gap 14 and the right padding 16 of
    // popup_row_boxes. At scale 100, a key of 40 and an expansion of 500 give 40 + 46 + 340 = 426;
    // short rows still get 240.
    const std::int32_t w = std::max(kw + s * 46 / 100 + std::min(s * 340 / 100, ew), s * 240 / 100);
    // 36 is the top margin of 6 plus 30 for the hint line. Two rows at scale 100 make 96.
    const std::int32_t h = s * 36 / 100 + static_cast<std::int32_t>(rows.size()) * (s * 30 / 100);
    return {.width = w, .height = h, .key_width = kw};
}

ScreenPoint place_popup(const CaretPos& pos, PopupSize size, const PopupRect& work,
                        std::int32_t s) {
    const std::int64_t gap = s * 6 / 100;
    // Sums are done in 64 bits so that extreme coordinates can't overflow before fit clamps them.
    std::int64_t y = std::int64_t{pos.top} - gap - size.height;
    if (y < work.top)
        y = std::min<std::int64_t>(std::int64_t{work.bottom} - size.height,
                                   std::int64_t{pos.bottom} + gap);
    // When the popup is wider than the work area this falls back to the left edge, which keeps the
    // clamp's bounds in order, as std::clamp requires.
    const std::int64_t right_most =
        std::max<std::int64_t>(work.left, std::int64_t{work.right} - size.width);
    const std::int64_t x = std::clamp<std::int64_t>(pos.x, work.left, right_most);
    const auto fit = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {.x = fit(x), .y = fit(y)};
}

std::optional<std::size_t> popup_row_at(std::int32_t y, std::int32_t s, std::size_t rows) {
    const std::int32_t from_top = y - s * 6 / 100;
    // Must come before the division, which rounds towards zero and would put a click in the margin
    // on row 0.
    if (from_top < 0) return std::nullopt;
    std::int32_t row_height = s * 30 / 100;
    // A scale below 4 makes the row height 0, and this prevents the division by zero.
    if (row_height < 2) row_height = 1;
    const auto row = static_cast<std::size_t>(from_top / row_height);
    if (row >= rows) return std::nullopt;
    return row;
}

// At scale 100, row 1 spans 36 to 66; with a key width of 40 and a width of 240 the key runs from
// 16 to 56 and the expansion from 70 to 224.
PopupRowBoxes popup_row_boxes(std::size_t row, std::int32_t s, std::int32_t kw, std::int32_t w) {
    const std::int32_t top = s * 6 / 100 + static_cast<std::int32_t>(row) * (s * 30 / 100);
    const std::int32_t bottom = top + s * 30 / 100;
    const std::int32_t key_left = s * 16 / 100;
    return {.row = {.left = s * 6 / 100, .top = top, .right = w - s * 6 / 100, .bottom = bottom},
            .key = {.left = key_left, .top = top, .right = key_left + kw, .bottom = bottom},
            .expansion = {.left = key_left + kw + s * 14 / 100,
                          .top = top,
                          .right = w - s * 16 / 100,
                          .bottom = bottom}};
}

PopupRect popup_hint_box(std::int32_t s, std::int32_t w, std::int32_t h) {
    return {.left = s * 16 / 100,
            .top = h - s * 30 / 100,
            .right = w - s * 16 / 100,
            .bottom = h - s * 6 / 100};
}

}  // namespace mirtel
