#include "aibar/bar_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirtel {
namespace {

// 7 px per code point; wrapped text takes `wrapped` px and the width asked is kept.
struct FakeMeasure : BarMeasure {
    std::int32_t wrapped = 17;
    std::int32_t wrap_width = -1;
    std::int32_t font_seen = -1;

    std::int32_t text_width(std::string_view text, std::int32_t font_px) override {
        font_seen = font_px;
        return 7 * static_cast<std::int32_t>(std::count_if(
                       text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    }
    std::int32_t wrapped_height(std::string_view, std::int32_t width, std::int32_t) override {
        wrap_width = width;
        return wrapped;
    }
};

constexpr BarRect WORK{0, 0, 1920, 1040};

TEST(BarLayout, ScaleFromDpi) {
    struct Row {
        std::uint32_t dpi;
        std::int32_t scale, row, font;
    };
    const Row rows[] = {
        {96, 100, 32, 13},  {144, 150, 48, 19},
        {192, 200, 64, 26}, {72, 100, 32, 13},  // below 100 % nothing shrinks
        {0, 100, 32, 13},                       // unreadable DPI counts as 96
        {120, 125, 40, 16},
    };
    for (const Row& row : rows) {
        FakeMeasure measure;
        const BarLayout layout = bar_layout(BarState::offer(), {500, 500}, row.dpi, WORK, measure);
        EXPECT_EQ(layout.scale, row.scale) << row.dpi;
        EXPECT_EQ(layout.row_height, row.row) << row.dpi;
        EXPECT_EQ(layout.window.height(), row.row) << row.dpi;
        EXPECT_EQ(layout.font_px, row.font) << row.dpi;
        EXPECT_EQ(measure.font_seen, row.font) << row.dpi;
    }
}

TEST(BarLayout, EdgesOfEachStrip) {
    struct Row {
        const char* what;
        BarState state;
        std::vector<std::int32_t> edges;  // at 100 %
    };
    const Row rows[] = {
        // Icon cell 34, then 7 × letters + 24 per button, the menu 38.
        {"offer", BarState::offer(), {34, 34 + 73, 107 + 52, 159 + 108, 267 + 73, 340 + 38}},
        {"busy", BarState::busy("Đang dịch…"), {70 + 24, 94 + 45}},
        {"question", BarState::question("abc", 1), {21 + 24, 45 + 73, 118 + 45}},
        {"answer", BarState::answer("x"), {0, 52, 52 + 52, 104 + 52}},
        {"replaced", BarState::replaced(false), {49 + 24, 73 + 80}},
        {"replaced, retry", BarState::replaced(true), {73, 153, 153 + 73}},
        {"notice", BarState::notice("abcd"), {28 + 24}},
        {"notice, tab", BarState::notice("abcd", "ai"), {52, 52 + 94}},
    };
    for (const Row& row : rows) {
        FakeMeasure measure;
        const BarLayout layout = bar_layout(row.state, {500, 500}, 96, WORK, measure);
        EXPECT_EQ(layout.edges, row.edges) << row.what;
        if (row.state.kind != BarState::Kind::Answer) {
            EXPECT_EQ(layout.window.width(), row.edges.back()) << row.what;
        }
    }
}

TEST(BarLayout, Placement) {
    struct Row {
        const char* what;
        BarRect work;
        BarPoint anchor;
        BarRect window;  // an Offer strip, 378 × 32 at 100 %
    };
    const Row rows[] = {
        {"below and left of the anchor", WORK, {500, 500}, {484, 518, 862, 550}},
        {"fits exactly above the bottom", WORK, {500, 990}, {484, 1008, 862, 1040}},
        {"one pixel more goes above", WORK, {500, 991}, {484, 941, 862, 973}},
        {"never above the work area", {0, 100, 1920, 160}, {500, 120}, {484, 100, 862, 132}},
        {"pushed left at the right edge", WORK, {1900, 500}, {1542, 518, 1920, 550}},
        {"not left of the work area", WORK, {5, 500}, {0, 518, 378, 550}},
        {"narrower than the strip: its left edge",
         {10, 0, 300, 1040},
         {200, 500},
         {10, 518, 388, 550}},
        {"a monitor left of the main one", {-1920, 0, 0, 1040}, {-10, 500}, {-378, 518, 0, 550}},
    };
    for (const Row& row : rows) {
        FakeMeasure measure;
        const BarLayout layout = bar_layout(BarState::offer(), row.anchor, 96, row.work, measure);
        EXPECT_EQ(layout.window, row.window) << row.what;
    }
}

TEST(BarLayout, NoticeWithoutTabIsCapped) {
    FakeMeasure measure;
    const BarState notice = BarState::notice(std::string(200, 'x'));
    const BarLayout capped = bar_layout(notice, {100, 100}, 144, WORK, measure);
    EXPECT_EQ(capped.window.width(), 690);  // 460 × 150 / 100
    EXPECT_EQ(capped.edges, std::vector<std::int32_t>{690});
    // The status text ends inside the window so that its ellipsis shows.
    const auto steps = bar_paint(notice, capped, std::nullopt);
    const auto text = std::find_if(steps.begin(), steps.end(), [](const BarPaintStep& step) {
        return step.kind == BarPaintStep::Kind::Text;
    });
    ASSERT_NE(text, steps.end());
    EXPECT_EQ(text->rect, (BarRect{9, 0, 681, 48}));
    EXPECT_EQ(text->colour, BAR_COLOUR_NOTICE);

    const BarLayout short_one = bar_layout(BarState::notice("ok"), {100, 100}, 144, WORK, measure);
    EXPECT_EQ(short_one.window.width(), 14 + 36);
    // With a tab the button must stay reachable: no cap.
    const BarLayout with_tab =
        bar_layout(BarState::notice(std::string(200, 'x'), "ai"), {100, 100}, 144, WORK, measure);
    EXPECT_EQ(with_tab.window.width(), 1400 + 36 + 70 + 36);
}

TEST(BarLayout, AnswerSize) {
    struct Row {
        std::uint32_t dpi;
        std::int32_t wrapped;
        std::int32_t width, wrap_width, height;
    };
    const Row rows[] = {
        {96, 17, 400, 376, 32 + 12 + 17},
        {96, 1000, 400, 376, 32 + 12 + 300},  // the text area is at most 300 × s / 100
        {144, 1000, 600, 564, 48 + 18 + 450},
        {144, 450, 600, 564, 48 + 18 + 450},
    };
    for (const Row& row : rows) {
        FakeMeasure measure;
        measure.wrapped = row.wrapped;
        const BarLayout layout =
            bar_layout(BarState::answer("a long answer"), {100, 100}, row.dpi, WORK, measure);
        EXPECT_EQ(layout.window.width(), row.width) << row.dpi << " " << row.wrapped;
        EXPECT_EQ(measure.wrap_width, row.wrap_width) << row.dpi << " " << row.wrapped;
        EXPECT_EQ(layout.window.height(), row.height) << row.dpi << " " << row.wrapped;
    }
}

TEST(BarLayout, HitTest) {
    BarLayout layout;
    layout.window = {0, 0, 400, 80};
    layout.row_height = 32;
    layout.edges = {0, 50, 100, 150};
    struct Row {
        BarPoint client;
        std::optional<std::size_t> hit;
    };
    const Row rows[] = {
        {{10, 47}, std::nullopt},  // above the button row: the answer text
        {{10, 48}, 0},
        {{49, 79}, 0},
        {{50, 60}, 1},
        {{149, 60}, 2},
        {{150, 60}, std::nullopt},
        {{-1, 60}, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bar_hit(layout, row.client), row.hit) << row.client.x << "," << row.client.y;
    }
    layout.edges = {50};
    EXPECT_EQ(bar_hit(layout, {60, 60}), std::nullopt);  // no buttons
}

TEST(BarLayout, IconSizeThresholds) {
    struct Row {
        std::int32_t scale, image;
    };
    const Row rows[] = {{94, 16},  {95, 20},  {100, 20},  {116, 20}, {117, 24}, {138, 24},
                        {139, 32}, {183, 32}, {184, 40},  {227, 40}, {228, 48}, {272, 48},
                        {273, 64}, {361, 64}, {362, 256}, {500, 256}};
    for (const Row& row : rows) EXPECT_EQ(bar_icon_image_size(row.scale), row.image) << row.scale;
}

std::vector<BarPaintStep> steps_of(const std::vector<BarPaintStep>& steps,
                                   BarPaintStep::Kind kind) {
    std::vector<BarPaintStep> out;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(out),
                 [kind](const BarPaintStep& step) { return step.kind == kind; });
    return out;
}

TEST(BarPaint, OfferAtTwoHundredPercent) {
    FakeMeasure measure;
    const BarLayout layout = bar_layout(BarState::offer(), {500, 500}, 192, WORK, measure);
    const auto steps = bar_paint(BarState::offer(), layout, 4);  // the menu hovered
    ASSERT_GE(steps.size(), 2u);
    BarPaintStep background;
    background.rect = {0, 0, layout.window.width(), 64};
    background.colour = BAR_COLOUR_BACKGROUND;
    EXPECT_EQ(steps.front(), background);
    // The border: pen L = 2, corner diameter P = 36.
    BarPaintStep border;
    border.kind = BarPaintStep::Kind::Frame;
    border.rect = background.rect;
    border.colour = BAR_COLOUR_BORDER;
    border.pen = 2;
    border.diameter = 36;
    EXPECT_EQ(steps.back(), border);
    const auto icons = steps_of(steps, BarPaintStep::Kind::Icon);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].rect, (BarRect{16, 14, 52, 50}));  // 36 px centred in the 68 px cell
    EXPECT_EQ(icons[0].image, 40);

    // Four labels as text; the menu as a glyph in the hover colour.
    const auto texts = steps_of(steps, BarPaintStep::Kind::Text);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].text, "Dịch");
    EXPECT_EQ(texts[1].rect, (BarRect{layout.edges[1], 0, layout.edges[2], 64}));
    EXPECT_EQ(texts[1].colour, BAR_COLOUR_TEXT);
    EXPECT_FALSE(texts[1].semibold);
    const auto lines = steps_of(steps, BarPaintStep::Kind::Line);
    const auto dots = steps_of(steps, BarPaintStep::Kind::Dot);
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(dots.size(), 3u);
    const std::int32_t g = (layout.edges[4] + layout.edges[5]) / 2 - 18;
    const std::int32_t t = 32 - 18;
    EXPECT_EQ(lines[0].rect, (BarRect{g + 15, t + 12, g + 25 + 1, t + 12}));  // u(k) = k × 36 / 240
    EXPECT_EQ(lines[0].colour, BAR_COLOUR_HOVER_TEXT);
    EXPECT_EQ(lines[0].pen, 2);
    EXPECT_EQ(dots[2].rect, (BarRect{g + 11 - 1, t + 23 - 1, g + 11 + 2, t + 23 + 2}));
    // The last button's hover fill reaches the window's edge.
    const auto fills = steps_of(steps, BarPaintStep::Kind::Fill);
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const BarPaintStep& step) {
        return step.colour == BAR_COLOUR_HOVER_FILL &&
               step.rect == BarRect{layout.edges[4], 0, layout.edges[5], 64};
    }));
}

TEST(BarPaint, ButtonsAndStatusColours) {
    FakeMeasure measure;
    struct Row {
        const char* what;
        BarState state;
        std::optional<std::size_t> hover;
        std::vector<std::pair<std::string, std::uint32_t>> texts;  // text, colour
        std::vector<bool> semibold;
    };
    const Row rows[] = {
        {"question",
         BarState::question("Đoạn chữ có số thẻ.", 3),
         1,
         {{"Đoạn chữ có số thẻ.", BAR_COLOUR_QUESTION},
          {"Vẫn gửi", BAR_COLOUR_PRIMARY},
          {"Hủy", BAR_COLOUR_HOVER_TEXT}},
         {false, true, false}},
        {"primary stays primary when hovered",
         BarState::question("q", 3),
         0,
         {{"q", BAR_COLOUR_QUESTION}, {"Vẫn gửi", BAR_COLOUR_PRIMARY}, {"Hủy", BAR_COLOUR_TEXT}},
         {false, true, false}},
        {"replaced",
         BarState::replaced(true),
         std::nullopt,
         {{"Đã thay", BAR_COLOUR_REPLACED},
          {"Hoàn tác", BAR_COLOUR_TEXT},
          {"Thử lại", BAR_COLOUR_TEXT}},
         {true, false, false}},
        {"busy",
         BarState::busy("Đang dịch…"),
         std::nullopt,
         {{"Đang dịch…", BAR_COLOUR_BUSY}, {"Hủy", BAR_COLOUR_TEXT}},
         {false, false}},
        {"answer",
         BarState::answer("Hello"),
         std::nullopt,
         {{"Thay", BAR_COLOUR_PRIMARY}, {"Chép", BAR_COLOUR_TEXT}, {"Đóng", BAR_COLOUR_TEXT}},
         {true, false, false}},
    };
    for (const Row& row : rows) {
        const BarLayout layout = bar_layout(row.state, {100, 100}, 96, WORK, measure);
        const auto texts =
            steps_of(bar_paint(row.state, layout, row.hover), BarPaintStep::Kind::Text);
        ASSERT_EQ(texts.size(), row.texts.size()) << row.what;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].text, row.texts[i].first) << row.what << " " << i;
            EXPECT_EQ(texts[i].colour, row.texts[i].second) << row.what << " " << i;
            EXPECT_EQ(texts[i].semibold, row.semibold[i]) << row.what << " " << i;
        }
    }
}

TEST(BarPaint, AnswerTextAndRow) {
    FakeMeasure measure;
    measure.wrapped = 40;
    const BarState answer = BarState::answer("Hello there");
    const BarLayout layout = bar_layout(answer, {100, 100}, 144, WORK, measure);
    const std::int32_t top = layout.window.height() - 48;  // 18 + 40
    const auto steps = bar_paint(answer, layout, 0);
    const auto wrapped = steps_of(steps, BarPaintStep::Kind::Wrapped);
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].rect, (BarRect{18, 18, 600 - 18, top}));
    EXPECT_EQ(wrapped[0].colour, BAR_COLOUR_TEXT);
    const auto fills = steps_of(steps, BarPaintStep::Kind::Fill);
    // The row's separator, and the hovered first button below it (its right separator kept).
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const BarPaintStep& step) {
        return step.colour == BAR_COLOUR_SEPARATOR && step.rect == BarRect{0, top, 600, top + 1};
    }));
    EXPECT_TRUE(std::any_of(fills.begin(), fills.end(), [&](const BarPaintStep& step) {
        return step.colour == BAR_COLOUR_HOVER_FILL &&
               step.rect == BarRect{0, top + 1, layout.edges[1] - 1, layout.window.height()};
    }));
}

TEST(BarPaint, IdleDrawsNothing) {
    FakeMeasure measure;
    EXPECT_TRUE(bar_paint(BarState::idle(), bar_layout(BarState::idle(), {}, 96, WORK, measure),
                          std::nullopt)
                    .empty());
}

}  // namespace
}  // namespace mirtel
