#include "aibar/bar_layout.h"

#include <algorithm>

namespace mirtel {

namespace {

using Kind = BarState::Kind;

// n × s / 100, the logical-to-physical step everything below uses.
constexpr std::int32_t px(std::int32_t n, std::int32_t s) { return n * s / 100; }

// The icon images stored for the bar, with the limit of 18 × s below which each serves.
struct IconRow {
    std::int32_t below;  // of 18 × s
    std::int32_t image;
};
constexpr IconRow ICON_ROWS[] = {{1700, 16}, {2100, 20}, {2500, 24}, {3300, 32},
                                 {4100, 40}, {4900, 48}, {6500, 64}};
constexpr std::int32_t ICON_LARGEST = 256;

constexpr bool icon_rows_ok() {
    for (std::size_t i = 0; i < std::size(ICON_ROWS); ++i) {
        // An image serves until the drawn size passes it: the limit is just above
        // 100 × its size.
        if (ICON_ROWS[i].below <= ICON_ROWS[i].image * 100) return false;
        if (i > 0 && ICON_ROWS[i].below <= ICON_ROWS[i - 1].below) return false;
    }
    return true;
}
static_assert(icon_rows_ok(), "icon thresholds grow and each image covers its range");

std::uint32_t status_colour(Kind kind) {
    switch (kind) {
        case Kind::Busy:
            return BAR_COLOUR_BUSY;
        case Kind::Question:
            return BAR_COLOUR_QUESTION;
        case Kind::Replaced:
            return BAR_COLOUR_REPLACED;
        default:
            return BAR_COLOUR_NOTICE;
    }
}

BarPaintStep fill(BarRect rect, std::uint32_t colour) {
    BarPaintStep step;
    step.kind = BarPaintStep::Kind::Fill;
    step.rect = rect;
    step.colour = colour;
    return step;
}

BarPaintStep text(BarPaintStep::Kind kind, BarRect rect, std::string_view what,
                  std::uint32_t colour, bool semibold) {
    BarPaintStep step;
    step.kind = kind;
    step.rect = rect;
    step.text = std::string(what);
    step.colour = colour;
    step.semibold = semibold;
    return step;
}

BarPaintStep shape(BarPaintStep::Kind kind, BarRect rect, std::uint32_t colour, std::int32_t pen,
                   std::int32_t diameter = 0) {
    BarPaintStep step;
    step.kind = kind;
    step.rect = rect;
    step.colour = colour;
    step.pen = pen;
    step.diameter = diameter;
    return step;
}

// The list glyph of the menu button, in a P × P box at (g, t) drawn on a 240 grid.
void menu_glyph(std::vector<BarPaintStep>& steps, std::int32_t g, std::int32_t t, std::int32_t s,
                std::int32_t box, std::uint32_t colour) {
    const auto u = [box](std::int32_t k) { return k * box / 240; };
    const std::int32_t pen = std::max(1, 18 * s / 1400);
    const std::int32_t r = std::max(1, 18 * s / 2400);
    steps.push_back(shape(BarPaintStep::Kind::Frame,
                          {g + u(27), t + u(27), g + u(213) + 1, t + u(213) + 1}, colour, pen,
                          u(104)));
    const std::int32_t cx = g + u(76);
    for (const std::int32_t k : {84, 120, 156}) {
        const std::int32_t y = t + u(k);
        steps.push_back(
            shape(BarPaintStep::Kind::Line, {g + u(104), y, g + u(168) + 1, y}, colour, pen));
        BarPaintStep dot = fill({cx - r, y - r, cx + r + 1, y + r + 1}, colour);
        dot.kind = BarPaintStep::Kind::Dot;
        steps.push_back(dot);
    }
}

}  // namespace

std::int32_t bar_scale(std::uint32_t dpi) {
    if (dpi == 0) dpi = 96;
    const auto s = static_cast<std::int64_t>(dpi) * 100 / 96;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 100, 100000));
}

BarLayout bar_layout(const BarState& state, BarPoint anchor, std::uint32_t dpi, const BarRect& work,
                     BarMeasure& measure) {
    BarLayout layout;
    layout.scale = bar_scale(dpi);
    const std::int32_t s = layout.scale;
    layout.font_px = px(13, s);
    layout.row_height = px(32, s);
    if (state.kind == Kind::Idle) return layout;

    const auto width = [&](std::string_view what) {
        return measure.text_width(what, layout.font_px);
    };
    std::int32_t m = 0;
    switch (state.kind) {
        case Kind::Offer:
            m = px(34, s);
            break;
        case Kind::Answer:
            m = 0;
            break;
        case Kind::Replaced:
            m = width(BAR_REPLACED_TEXT) + px(24, s);
            break;
        default:
            m = width(state.text) + px(24, s);
            break;
    }
    layout.edges.push_back(m);
    std::int32_t sum = m;
    for (const std::string_view label : bar_buttons(state)) {
        sum += label == BAR_MENU_LABEL ? px(38, s) : width(label) + px(24, s);
        layout.edges.push_back(sum);
    }

    std::int32_t w = sum;
    if (state.kind == Kind::Answer) w = px(400, s);
    if (state.kind == Kind::Notice && !state.tab) {
        w = std::min(w, px(460, s));
        // The text part ends with the window, so that its ellipsis shows.
        layout.edges[0] = w;
    }

    std::int32_t h = layout.row_height;
    if (state.kind == Kind::Answer) {
        const std::int32_t text_h =
            measure.wrapped_height(state.text, w - px(24, s), layout.font_px);
        h = layout.row_height + px(12, s) + std::min(px(300, s), text_h);
    }

    const std::int32_t y =
        anchor.y + h + 18 <= work.bottom ? anchor.y + 18 : std::max(work.top, anchor.y - h - 18);
    const std::int32_t x =
        std::clamp(anchor.x - 16, work.left, std::max(work.left, work.right - w));
    layout.window = {x, y, x + w, y + h};
    return layout;
}

std::optional<std::size_t> bar_hit(const BarLayout& layout, BarPoint client) {
    if (client.y < layout.window.height() - layout.row_height) return std::nullopt;
    const auto& edges = layout.edges;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        if (edges[i] <= client.x && client.x < edges[i + 1]) return i;
    }
    return std::nullopt;
}

std::int32_t bar_icon_image_size(std::int32_t scale) {
    for (const IconRow& row : ICON_ROWS) {
        if (18 * scale < row.below) return row.image;
    }
    return ICON_LARGEST;
}

std::vector<BarPaintStep> bar_paint(const BarState& state, const BarLayout& layout,
                                    std::optional<std::size_t> hover) {
    std::vector<BarPaintStep> steps;
    if (state.kind == Kind::Idle || layout.edges.empty()) return steps;
    const std::int32_t s = layout.scale;
    const std::int32_t w = layout.window.width();
    const std::int32_t h = layout.window.height();
    const std::int32_t r = layout.row_height;
    const std::int32_t line = std::max(1, s / 100);
    const std::int32_t icon = px(18, s);
    const std::int32_t top = h - r;
    const auto& edges = layout.edges;
    const std::vector<std::string_view> labels = bar_buttons(state);
    const auto separator = [&](std::int32_t right) {
        steps.push_back(fill({right - line, top, right, h}, BAR_COLOUR_SEPARATOR));
    };

    steps.push_back(fill({0, 0, w, h}, BAR_COLOUR_BACKGROUND));
    switch (state.kind) {
        case Kind::Answer:
            steps.push_back(fill({0, 0, w, top}, BAR_COLOUR_BACKGROUND));
            steps.push_back(fill({0, top, w, top + line}, BAR_COLOUR_SEPARATOR));
            steps.push_back(text(BarPaintStep::Kind::Wrapped,
                                 {px(12, s), px(12, s), w - px(12, s), top}, state.text,
                                 BAR_COLOUR_TEXT, false));
            break;
        case Kind::Offer: {
            BarPaintStep image;
            image.kind = BarPaintStep::Kind::Icon;
            const std::int32_t ix = (edges[0] - icon) / 2;
            const std::int32_t iy = top + (r - icon) / 2;
            image.rect = {ix, iy, ix + icon, iy + icon};
            image.image = bar_icon_image_size(s);
            steps.push_back(image);
            separator(edges[0]);
            break;
        }
        default: {
            const bool replaced = state.kind == Kind::Replaced;
            const std::string_view status = replaced ? BAR_REPLACED_TEXT : state.text;
            steps.push_back(text(BarPaintStep::Kind::Text, {px(6, s), top, edges[0] - px(6, s), h},
                                 status, status_colour(state.kind), replaced));
            if (!labels.empty()) separator(edges[0]);
            break;
        }
    }

    const std::size_t n = std::min(labels.size(), edges.size() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const bool hovered = hover == i;
        const std::int32_t left = edges[i];
        const std::int32_t right = edges[i + 1];
        if (hovered) {
            steps.push_back(fill({left, top + (state.kind == Kind::Answer ? line : 0),
                                  right - (i + 1 < n ? line : 0), h},
                                 BAR_COLOUR_HOVER_FILL));
        }
        if (labels[i] == BAR_MENU_LABEL) {
            menu_glyph(steps, (left + right) / 2 - px(9, s), top + px(16, s) - px(9, s), s, icon,
                       hovered ? BAR_COLOUR_HOVER_TEXT : BAR_COLOUR_MENU_GLYPH);
        } else {
            const bool primary =
                i == 0 && (state.kind == Kind::Question || state.kind == Kind::Answer);
            const std::uint32_t colour = primary   ? BAR_COLOUR_PRIMARY
                                         : hovered ? BAR_COLOUR_HOVER_TEXT
                                                   : BAR_COLOUR_TEXT;
            steps.push_back(
                text(BarPaintStep::Kind::Text, {left, top, right, h}, labels[i], colour, primary));
        }
        if (i + 1 < n) separator(right);
    }

    steps.push_back(shape(BarPaintStep::Kind::Frame, {0, 0, w, h}, BAR_COLOUR_BORDER, line, icon));
    return steps;
}

}  // namespace mirtel
