// The AI bar's painter: replays the drawing steps of the bar's layout
// (aibar/bar_layout.h) with GDI into one off-screen bitmap of the window's size and
// copies it to the window with one BitBlt. Bar thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "agent/bar/bar_gdi.h"
#include "agent/bar/bar_icon.h"
#include "aibar/bar_layout.h"

namespace mirtel {

inline constexpr std::wstring_view BAR_FONT_FACE = L"Segoe UI";

// The bar's fonts ("Segoe UI", DEFAULT_CHARSET, ClearType), made once per text
// height and weight and kept.
class BarFonts {
  public:
    // Null when the font cannot be made (GDI then draws with the DC's own font).
    HFONT get(std::int32_t font_px, bool semibold);

  private:
    std::map<std::pair<std::int32_t, bool>, UniqueFont> fonts_;
};

// Text measured with the bar's normal font on the screen's device context.
class GdiBarMeasure final : public BarMeasure {
  public:
    explicit GdiBarMeasure(BarFonts& fonts) : fonts_(fonts) {}
    std::int32_t text_width(std::string_view text, std::int32_t font_px) override;
    std::int32_t wrapped_height(std::string_view text, std::int32_t width,
                                std::int32_t font_px) override;

  private:
    BarFonts& fonts_;
};

// 0xRRGGBB as a COLORREF.
constexpr COLORREF bar_colour(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The index into BAR_ICON_SIZES of the stored image of `pixels` (the first at
// least that big; the largest beyond).
std::size_t bar_icon_index(std::int32_t pixels);

// Draws `steps` over white into a width × height bitmap and copies it to `target`
// at (0, 0). A GDI call that fails leaves its step out.
void paint_bar(HDC target, std::int32_t width, std::int32_t height,
               std::span<const BarPaintStep> steps, std::int32_t font_px, BarFonts& fonts,
               BarIcon& icon);

}  // namespace mirtel
