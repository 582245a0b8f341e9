/*
 * Checks the placement arithmetic with literal inputs and expected values, without a window. The
 * two tables run one function per row and attach the row's name, or its task and text length, to a
 * failure. The expected numbers restate the constants in the code, so changing a gap, a width or a
 * row height means changing rows here too.
 */
#include "aipopup/place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace mirtel {
namespace {

constexpr WorkArea SCREEN{0, 0, 1920, 1040};

// Rows hold area, scale, caret as x, top and bottom, logical size, then the expected frame. In the
// 90 % row, width 600 is cut to 450 while height 560 stays under its cap of 900, and y is 950 -
// 560 - 8 = 382.
TEST(PopupRect, Table) {
    struct Row {
        const char* what;
        WorkArea area;
        double scale;
        CaretPos caret;
        LogicalSize size;
        PopupRect want;
    };
    const Row rows[] = {
        {"above the caret", SCREEN, 1, {100, 500, 520}, {480, 360}, {100, 132, 480, 360}},
        {"below when the top is near",
         SCREEN,
         1,
         {100, 300, 320},
         {480, 360},
         {100, 328, 480, 360}},
        {"below but not past the bottom",
         {0, 0, 1920, 400},
         1,
         {100, 300, 320},
         {480, 360},
         {100, 40, 480, 360}},
        {"ends at the right edge", SCREEN, 1, {1800, 500, 520}, {480, 360}, {1440, 132, 480, 360}},
        {"never left of the left edge",
         {100, 0, 600, 1040},
         1,
         {50, 500, 520},
         {480, 360},
         {100, 132, 450, 360}},
        {"shrunk to 90 %", {0, 0, 500, 1000}, 1, {0, 950, 970}, {600, 560}, {0, 382, 450, 560}},
        {"scale 1.5", SCREEN, 1.5, {100, 700, 730}, {480, 360}, {100, 152, 720, 540}},
        {"scale 1.5, the fraction dropped",
         SCREEN,
         1.5,
         {100, 700, 730},
         {480, 412.9},
         {100, 73, 720, 619}},
        {"unreadable scale is 1",
         SCREEN,
         std::nan(""),
         {100, 500, 520},
         {480, 360},
         {100, 132, 480, 360}},
        {"an empty work area does not cap",
         {0, 0, 0, 0},
         1,
         {10, 500, 520},
         {480, 360},
         {0, 132, 480, 360}},
        {"second monitor left of the first",
         {-1920, 0, 0, 1040},
         1,
         {-100, 500, 520},
         {480, 360},
         {-480, 132, 480, 360}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(popup_rect(r.area, r.scale, r.caret, r.size), r.want) << r.what;
    }
}

// Heights are written as rows * 22.4 + 170 where neither limit applies. 150 characters at 30 a row
// make 5 rows; 200 characters switch to width 700 and 43 a row, again 5. 800 characters need 19
// rows, which would be 595.6 and stops at 470.
TEST(DirectSize, Table) {
    struct Row {
        const char* task;
        std::string text;
        bool answer;
        LogicalSize want;
    };
    const Row rows[] = {
        {"fix", std::string(150, 'a'), false, {540, 300}},
        {"summary", std::string(150, 'a'), true, {540, 300}},
        {"to-english", "x", true, {540, 300}},
        {"fix", std::string(150, 'a'), true, {520, 5 * 22.4 + 170}},
        {"polite", std::string(10, 'a'), true, {520, 200}},
        {"shorter", std::string(900, 'a'), true, {860, 480}},
        {"fix", std::string(200, 'a'), true, {700, 5 * 22.4 + 170}},
        {"fix", "a\nb\nc", true, {520, 3 * 22.4 + 170}},
        {"fix", "", true, {520, 200}},
        {"fix", std::string(30, 'a') + "\n", true, {520, 200}},
        {"fix",
         std::string(31, 'a') + "\r\n" + std::string(30, 'b') + "\n\n\n\n\n\n\n\n",
         true,
         {520, 10 * 22.4 + 170}},
        {"fix", std::string(800, 'a'), true, {700, 470}},
    };
    for (const Row& r : rows) {
        const LogicalSize got = direct_size(r.task, r.text, r.answer);
        // Widths are picked constants and compare exactly; heights come from floating-point
        // arithmetic and get a tolerance.
        EXPECT_EQ(got.width, r.want.width) << r.task << " " << r.text.size();
        EXPECT_DOUBLE_EQ(got.height, r.want.height) << r.task << " " << r.text.size();
    }
    // Characters, not bytes: 150 Vietnamese letters of two bytes each stay narrow.
    std::string vietnamese;
    // The string is 300 bytes long, so counting bytes would pass the limit of 200 and choose width
    // 700.
    for (int i = 0; i < 150; ++i) vietnamese += "ă";
    EXPECT_EQ(direct_size("fix", vietnamese, true).width, 520);
}

// Covers rounding at the half, the exact width of 480, rejected heights and the upper limit.
TEST(MenuHeight, Rules) {
    EXPECT_EQ(remembered_menu_height(480, 412.6), 413u);
    EXPECT_EQ(remembered_menu_height(480, 412.5), 413u);
    EXPECT_EQ(remembered_menu_height(480, 412.4), 412u);
    EXPECT_EQ(remembered_menu_height(480.5, 412.6), std::nullopt);
    EXPECT_EQ(remembered_menu_height(480, 0), std::nullopt);
    EXPECT_EQ(remembered_menu_height(480, -3), std::nullopt);
    EXPECT_EQ(remembered_menu_height(480, std::nan("")), std::nullopt);
    EXPECT_EQ(remembered_menu_height(480, std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(remembered_menu_height(480, 1e12), std::numeric_limits<std::uint32_t>::max());
    EXPECT_FALSE(usable_size(0, 10));
    // A width other than the menu's is still usable for resizing; only remembering the height
    // demands 480.
    EXPECT_TRUE(usable_size(480.5, 10));
}

}  // namespace
}  // namespace mirtel
