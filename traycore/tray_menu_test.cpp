/*
 * Checks the menu's constant tables, the texts built from them and the checked-in icon pixels. The
 * menu tests are mostly tables of inputs with their expected results, run through the lookup
 * functions. The image tests read single pixels at positions scaled to the side, so that the same
 * checks hold at all six sizes. Nothing here needs a window or a configuration file.
 */
#include "traycore/tray_menu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/config.h"
#include "traycore/tray_images.h"

namespace mirtel {
namespace {

TEST(TrayMenu, IconSizeFollowsTheSmallIconWidth) {
    // Each listed size is probed from just above the one before it: 16 stays 16 but 17 already
    // needs 20. The ends are covered by widths of 0 or less, which give 16, and by 64, which is
    // above the largest size and gives 48.
    const struct {
        int width;
        int size;
    } rows[] = {{-3, 16}, {0, 16},  {16, 16}, {17, 20}, {21, 24},
                {25, 32}, {33, 40}, {41, 48}, {64, 48}};
    for (const auto& row : rows) EXPECT_EQ(icon_size_for(row.width), row.size) << row.width;
}

TEST(TrayMenu, LabelAndTooltipNameTheToggleKey) {
    const struct {
        const char* toggle;
        const char* label;
        const char* tooltip_on;
        const char* tooltip_off;
    } rows[] = {
        {"alt+z", "Tiếng Việt (Alt+Z)", "Mirtel — Tiếng Việt (bấm để đổi, Alt+Z)",
         "Mirtel — Tiếng Anh (bấm để đổi, Alt+Z)"},
        {" ALT+Z ", "Tiếng Việt (Alt+Z)", "Mirtel — Tiếng Việt (bấm để đổi, Alt+Z)",
         "Mirtel — Tiếng Anh (bấm để đổi, Alt+Z)"},
        {"ctrl+shift", "Tiếng Việt (Ctrl+Shift)", "Mirtel — Tiếng Việt (bấm để đổi, Ctrl+Shift)",
         "Mirtel — Tiếng Anh (bấm để đổi, Ctrl+Shift)"},
        {"", "Tiếng Việt (Ctrl+Shift)", "Mirtel — Tiếng Việt (bấm để đổi, Ctrl+Shift)",
         "Mirtel — Tiếng Anh (bấm để đổi, Ctrl+Shift)"},
        {"win+space", "Tiếng Việt (Ctrl+Shift)", "Mirtel — Tiếng Việt (bấm để đổi, Ctrl+Shift)",
         "Mirtel — Tiếng Anh (bấm để đổi, Ctrl+Shift)"},
    };
    // The raw setting goes through toggle_is_alt_z first, so the rows also fix how it is read:
    // case and surrounding spaces do not matter, and an empty or unknown word falls back to
    // Ctrl+Shift.
    for (const auto& row : rows) {
        const bool alt_z = toggle_is_alt_z(row.toggle);
        EXPECT_EQ(vietnamese_label(alt_z), row.label) << row.toggle;
        EXPECT_EQ(tray_tooltip(alt_z), row.tooltip_on) << row.toggle;
        EXPECT_EQ(tray_tooltip(alt_z, false), row.tooltip_off) << row.toggle;
    }
}

TEST(TrayMenu, ItemIdsMapToTheirConfigurationValues) {
    const struct {
        const char* id;
        const char* word;
    } methods[] = {{"method-telex", "telex"},
                   {"method-telex-simple", "telex-simple"},
                   {"method-vni", "vni"},
                   {"method-viqr", "viqr"}};
    for (const auto& row : methods) {
        const auto method = method_of_item(row.id);
        ASSERT_TRUE(method) << row.id;
        EXPECT_EQ(method_word(*method), row.word);
        // The two lookups must not overlap, since one click's id is tried as a method and as a
        // character set.
        EXPECT_FALSE(charset_of_item(row.id)) << row.id;
    }
    const struct {
        const char* id;
        const char* word;
    } charsets[] = {{"charset-unicode", "unicode"},
                    {"charset-composite", "unicode-composite"},
                    {"charset-tcvn3", "tcvn3"},
                    {"charset-vni", "vni-windows"}};
    for (const auto& row : charsets) {
        const auto charset = charset_of_item(row.id);
        ASSERT_TRUE(charset) << row.id;
        EXPECT_EQ(charset_word(*charset), row.word);
    }
    // Configuration words are not item ids.
    for (const char* id : {"vni", "unicode-composite", "charset-vni-windows", "Method-vni", ""}) {
        EXPECT_FALSE(method_of_item(id)) << id;
        EXPECT_FALSE(charset_of_item(id)) << id;
    }
}

TEST(TrayMenu, EveryIdIsUniqueAndTheFirstMarksAreAsBuilt) {
    std::set<std::string_view> ids;
    int separators = 0;
    for (const MenuEntry& e : MENU_ENTRIES) {
        if (e.kind == EntryKind::Separator) {
            ++separators;
            continue;
        }
        // insert reports false for an id already in the set. The rows of both submenus go into the
        // same set below, because texts and marks are set by id alone, whichever menu holds the
        // item.
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        EXPECT_EQ(e.checked, e.id == "vietnamese") << e.id;
    }
    for (const auto& row : METHOD_ROWS) EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    for (const auto& row : CHARSET_ITEMS) EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_EQ(separators, 3);
    // Twelve entries less three separators leave 9 ids, and the two submenus add 4 rows each.
    EXPECT_EQ(ids.size(), 9u + 8u);
}

struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}
Rgba pixel(const TrayImage& image, int x, int y) {
    // Rows run top to bottom without padding, 4 bytes a pixel: in a 16-wide image the pixel (1, 8)
    // starts at byte (8 * 16 + 1) * 4 = 516. The caller keeps x and y inside the image; nothing is
    // checked here.
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

TEST(TrayImages, SizesBytesCornersAndColours) {
    // Side times side times 4, in the order of ICON_SIZES: 16 * 16 * 4 = 1024 up to 48 * 48 * 4 =
    // 9216.
    const std::size_t bytes[] = {1024, 1600, 2304, 4096, 6400, 9216};
    const struct {
        bool vietnamese;
        Rgba background;
        // A point of the letter's stroke, as a share of the side.
        double letter_x, letter_y;
    } sets[] = {{true, {196, 64, 31, 255}, 0.5, 0.72}, {false, {90, 95, 107, 255}, 0.33, 0.5}};
    for (const auto& set : sets) {
        for (std::size_t i = 0; i < ICON_SIZES.size(); ++i) {
            const int n = ICON_SIZES[i];
            SCOPED_TRACE(std::string(set.vietnamese ? "vi " : "en ") + std::to_string(n));
            const TrayImage image = tray_image(set.vietnamese, n);
            // These are assertions because an empty or short image would make the pixel reads
            // below run past its bytes.
            ASSERT_EQ(image.width, n);
            ASSERT_EQ(image.height, n);
            ASSERT_EQ(image.rgba.size(), bytes[i]);
            // Transparent curved corners; the edges' middles are fully covered.
            for (auto [x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
                EXPECT_EQ(pixel(image, x, y).a, 0) << x << "," << y;
            EXPECT_EQ(pixel(image, 1, n / 2), set.background);
            EXPECT_EQ(pixel(image, n / 2, n - 1).a, 255);
            // Soft edges: the first covered pixel of the top row is partly covered and,
            // alpha being straight, keeps the background's colour.
            int x0 = 0;
            while (x0 < n && pixel(image, x0, 0).a == 0) ++x0;
            // Bounds x0 before it is used: a fully transparent top row would leave it at n,
            // outside the row.
            ASSERT_LT(x0, n / 2);
            const Rgba edge = pixel(image, x0, 0);
            EXPECT_GT(edge.a, 0);
            EXPECT_LT(edge.a, 255);
            // With premultiplied alpha the colour would be scaled down with the coverage, so a
            // half-covered 196 would read about 98.
            EXPECT_EQ((Rgba{edge.r, edge.g, edge.b, 255}), set.background);
            // The shares are cut to whole pixels: at side 16 the V is read at (8, 11) and the E at
            // (5, 8).
            const Rgba letter = pixel(image, static_cast<int>(set.letter_x * n),
                                      static_cast<int>(set.letter_y * n));
            // Bounds instead of exact white leave room for smoothing, yet both backgrounds fail
            // them, their red being 196 and 90.
            EXPECT_GT(letter.r, 235) << letter;
            EXPECT_GT(letter.g, 200) << letter;
            EXPECT_GT(letter.b, 200) << letter;
        }
    }
    // 18 lies between two listed sizes; tray_image does not round, while tray_image_for takes 21
    // up to 24.
    EXPECT_TRUE(tray_image(true, 18).rgba.empty());
    EXPECT_EQ(tray_image_for(false, 21).width, 24);
}

TEST(TrayImages, TheTwoSetsDiffer) {
    for (int n : ICON_SIZES) {
        const auto vi = tray_image(true, n).rgba;
        const auto en = tray_image(false, n).rgba;
        EXPECT_FALSE(std::equal(vi.begin(), vi.end(), en.begin(), en.end())) << n;
    }
}

}  // namespace
}  // namespace mirtel
