// The suggestion popup's geometry and colours, pure over an injected text width:
// its size, where it goes next to the caret, which row a click hits, the palette
// and the rows' rectangles the painter fills.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "hookcore/caret.h"
#include "hookcore/command_list.h"

namespace mirtel {

// The hint line under the rows.
inline constexpr std::string_view POPUP_HINT = "↑↓ chọn · Tab chèn · Esc đóng";

// Colours as 0xRRGGBB.
struct PopupPalette {
    std::uint32_t background, border, secondary, accent, on_accent;
};
inline constexpr PopupPalette LIGHT_PALETTE{.background = 0xFFFFFF,
                                            .border = 0xDAD6CC,
                                            .secondary = 0x5A5F6B,
                                            .accent = 0xC4401F,
                                            .on_accent = 0xFFFFFF};
inline constexpr PopupPalette DARK_PALETTE{.background = 0x23252B,
                                           .border = 0x3A3D45,
                                           .secondary = 0xA3A7B0,
                                           .accent = 0xC4401F,
                                           .on_accent = 0xFFFFFF};
constexpr const PopupPalette& popup_palette(bool dark) {
    return dark ? DARK_PALETTE : LIGHT_PALETTE;
}

enum class PopupFont : std::uint8_t { Key, Expansion, Hint };
struct FontSpec {
    std::int32_t height;  // character height in pixels (the font height is its negative)
    std::int32_t weight;
};
constexpr FontSpec popup_font(PopupFont font, std::int32_t scale) {
    switch (font) {
        case PopupFont::Key:
            return {.height = scale * 15 / 100, .weight = 600};
        case PopupFont::Expansion:
            return {.height = scale * 15 / 100, .weight = 400};
        case PopupFont::Hint:
            break;
    }
    return {.height = scale * 12 / 100, .weight = 400};
}

// Display scale in percent from a monitor's DPI; never below 100.
constexpr std::int32_t scale_of_dpi(std::uint32_t dpi) {
    const auto s = static_cast<std::int32_t>(dpi * 100 / 96);
    return s < 100 ? 100 : s;
}

// The text shown for an expansion: its first line, with " …" when more follows.
std::string first_line(std::string_view text);

// The displayed key: always a slash, whatever the trigger.
std::string shown_key(std::string_view key);

struct PopupSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t key_width = 0;
};
using TextWidth = std::function<std::int32_t(PopupFont, std::string_view)>;
PopupSize measure_popup(std::span<const CommandRow> rows, std::int32_t scale,
                        const TextWidth& width);

struct PopupRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PopupRect&, const PopupRect&) = default;
};
// The top-left corner: above the caret's line, below it when there is no room,
// kept inside the work area horizontally.
ScreenPoint place_popup(const CaretPos& pos, PopupSize size, const PopupRect& work,
                        std::int32_t scale);

// The row under a click at client y; none in the top margin or below the rows.
std::optional<std::size_t> popup_row_at(std::int32_t y, std::int32_t scale, std::size_t rows);

// What the painter draws, in client pixels of a W × H popup.
struct PopupRowBoxes {
    PopupRect row;        // the selected row's fill
    PopupRect key;        // the key column
    PopupRect expansion;  // the expansion column
};
PopupRowBoxes popup_row_boxes(std::size_t row, std::int32_t scale, std::int32_t key_width,
                              std::int32_t width);
PopupRect popup_hint_box(std::int32_t scale, std::int32_t width, std::int32_t height);

}  // namespace mirtel
