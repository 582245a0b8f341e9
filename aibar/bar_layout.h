// The AI bar's geometry as pure arithmetic: where the strip goes and how big it
// is for a state, which button a client point hits, and the drawing steps the
// Windows painter replays into its off-screen bitmap. Text is measured through
// BarMeasure (GDI with the bar's font on Windows, a fake in tests).
//
// All arithmetic is on signed 32-bit integers, divisions truncating; s is the
// display scale in percent, never below 100. Sizes given "× s / 100" are logical
// pixels; the 18 px gap below the anchor and the 16 px shift left are not scaled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aibar/bar.h"

namespace mirtel {

// A rectangle, right and bottom excluded.
struct BarRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool contains(BarPoint p) const {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }
    friend bool operator==(const BarRect&, const BarRect&) = default;
};

// Text measures with the bar's normal font ("Segoe UI", weight 400, created with
// the height -font_px).
class BarMeasure {
  public:
    virtual ~BarMeasure() = default;
    // The width of `text` on one line.
    virtual std::int32_t text_width(std::string_view text, std::int32_t font_px) = 0;
    // The height of `text` word-wrapped into `width` (DT_CALCRECT | DT_WORDBREAK |
    // DT_NOPREFIX).
    virtual std::int32_t wrapped_height(std::string_view text, std::int32_t width,
                                        std::int32_t font_px) = 0;
};

struct BarLayout {
    BarRect window;  // screen pixels, as given to SetWindowPos
    // Client x positions: edges[0] ends the text part, edges[i + 1] ends button i.
    std::vector<std::int32_t> edges;
    std::int32_t scale = 100;      // percent
    std::int32_t row_height = 32;  // the button row, at the bottom of the window
    std::int32_t font_px = 13;     // text height
    friend bool operator==(const BarLayout&, const BarLayout&) = default;
};

// The scale of a monitor's effective DPI: max(100, dpi × 100 / 96); 0 (unknown)
// counts as 96.
std::int32_t bar_scale(std::uint32_t dpi);

// The strip for `state` at `anchor` on a monitor of `dpi` whose work area is
// `work`. Idle gives an empty layout (the window is hidden).
BarLayout bar_layout(const BarState& state, BarPoint anchor, std::uint32_t dpi, const BarRect& work,
                     BarMeasure& measure);

// The button under a client point: only in the button row (y ≥ height − row
// height), the i with edges[i] ≤ x < edges[i + 1].
std::optional<std::size_t> bar_hit(const BarLayout& layout, BarPoint client);

// The stored application icon image (16, 20, 24, 32, 40, 48, 64 or 256 pixels)
// drawn at 18 × s / 100: the first at least that big.
std::int32_t bar_icon_image_size(std::int32_t scale);

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t BAR_COLOUR_BACKGROUND = 0xFFFFFF;
inline constexpr std::uint32_t BAR_COLOUR_SEPARATOR = 0xEDEDED;
inline constexpr std::uint32_t BAR_COLOUR_TEXT = 0x17181C;
inline constexpr std::uint32_t BAR_COLOUR_BUSY = 0x5A5F6B;
inline constexpr std::uint32_t BAR_COLOUR_QUESTION = 0x8A4B00;
inline constexpr std::uint32_t BAR_COLOUR_REPLACED = 0x1F7A4D;
inline constexpr std::uint32_t BAR_COLOUR_NOTICE = 0xB23A1C;
inline constexpr std::uint32_t BAR_COLOUR_HOVER_FILL = 0xFBE9E2;
inline constexpr std::uint32_t BAR_COLOUR_HOVER_TEXT = 0xC4401F;
inline constexpr std::uint32_t BAR_COLOUR_PRIMARY = 0x9A2F15;  // "Vẫn gửi", "Thay"
inline constexpr std::uint32_t BAR_COLOUR_MENU_GLYPH = 0x5A5F6B;
inline constexpr std::uint32_t BAR_COLOUR_BORDER = 0xDCDCDC;

// One drawing step in client pixels, replayed in order over a white bitmap.
struct BarPaintStep {
    enum class Kind : std::uint8_t {
        Fill,     // a filled rectangle
        Text,     // one line, centred both ways, ellipsis at the end, no prefixes
        Wrapped,  // word-wrapped from the top left, no prefixes
        Icon,     // the application icon image `image` scaled into rect
        Frame,    // an unfilled rounded rectangle: pen width, corner diameter
        Line,     // from (left, top) to (right, top), pen width
        Dot,      // a filled ellipse in rect
    };
    Kind kind = Kind::Fill;
    BarRect rect;
    std::uint32_t colour = 0;
    std::string text;           // Text, Wrapped
    bool semibold = false;      // Text: weight 600, else 400
    std::int32_t pen = 1;       // Frame, Line
    std::int32_t diameter = 0;  // Frame
    std::int32_t image = 0;     // Icon
    friend bool operator==(const BarPaintStep&, const BarPaintStep&) = default;
};

// The drawing of `state` laid out as `layout`, the button `hover` highlighted.
// The font height of every text step is layout.font_px.
std::vector<BarPaintStep> bar_paint(const BarState& state, const BarLayout& layout,
                                    std::optional<std::size_t> hover);

}  // namespace mirtel
