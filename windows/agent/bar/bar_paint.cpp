/*
 * Draws a list of paint steps into an off-screen bitmap and copies the result to the target in one
 * go, so no half-drawn bar is seen. The painter sends each step to a small helper that makes its
 * own pen or brush and drops it afterwards, while fonts and icon images come from caches the
 * caller keeps between paints. The measuring class takes its fonts from the same kind of cache, so
 * layout and drawing can share them.
 */
#include "agent/bar/bar_paint.h"

#include <string>

#include "windows/agent/wide.h"

namespace mirtel {
namespace {

// The right and bottom edges are not filled, as FillRect leaves them out: a rect from 0 to 32
// covers rows 0 to 31.
void fill(HDC dc, const BarRect& r, std::uint32_t colour) {
    const UniqueBrush brush(CreateSolidBrush(bar_colour(colour)));
    if (!brush) return;
    const RECT rect{r.left, r.top, r.right, r.bottom};
    FillRect(dc, &rect, brush.get());
}

// A null font falls back to the stock GUI font, so the text still appears. Stock objects need no
// deleting.
void text(HDC dc, const BarPaintStep& step, HFONT font, UINT format) {
    const Selected selected(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, bar_colour(step.colour));
    std::wstring w = wide(step.text);
    RECT rect{step.rect.left, step.rect.top, step.rect.right, step.rect.bottom};
    DrawTextW(dc, w.data(), static_cast<int>(w.size()), &rect, format);
}

// The null brush leaves the inside as earlier steps painted it. The pen is declared before its
// selection, so it is deselected before it is deleted; the other helpers keep the same order.
void frame(HDC dc, const BarPaintStep& step) {
    const UniquePen pen(CreatePen(PS_SOLID, step.pen, bar_colour(step.colour)));
    if (!pen) return;
    const Selected p(dc, pen.get());
    const Selected b(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, step.rect.left, step.rect.top, step.rect.right, step.rect.bottom, step.diameter,
              step.diameter);
}

// Both ends use the rect's top, so the line is horizontal and the bottom is ignored. LineTo leaves
// out the end pixel.
void line(HDC dc, const BarPaintStep& step) {
    const UniquePen pen(CreatePen(PS_SOLID, step.pen, bar_colour(step.colour)));
    if (!pen) return;
    const Selected p(dc, pen.get());
    MoveToEx(dc, step.rect.left, step.rect.top, nullptr);
    LineTo(dc, step.rect.right, step.rect.top);
}

// Pen and brush share one colour, so the outline does not show as a ring.
void dot(HDC dc, const BarPaintStep& step) {
    const UniquePen pen(CreatePen(PS_SOLID, 1, bar_colour(step.colour)));
    const UniqueBrush brush(CreateSolidBrush(bar_colour(step.colour)));
    if (!pen || !brush) return;
    const Selected p(dc, pen.get());
    const Selected b(dc, brush.get());
    Ellipse(dc, step.rect.left, step.rect.top, step.rect.right, step.rect.bottom);
}

}  // namespace

// The map owns the font, so callers must not delete it. A failed creation leaves the entry empty,
// and the next call with that key tries again.
HFONT BarFonts::get(std::int32_t font_px, bool semibold) {
    auto& font = fonts_[{font_px, semibold}];
    if (!font) {
        LOGFONTW lf{};
        // A negative height asks for the character height; a positive one would mean the cell
        // height, which includes internal leading.
        lf.lfHeight = -font_px;
        lf.lfWeight = semibold ? 600 : FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = CLEARTYPE_QUALITY;
        // copy writes no terminator. The zeroed struct supplies it, and the limit keeps the last
        // element free.
        BAR_FONT_FACE.copy(lf.lfFaceName, LF_FACESIZE - 1);
        font.reset(CreateFontIndirectW(&lf));
    }
    return font.get();
}

// Measures as a single line in the normal weight. A failing GDI call gives 0.
std::int32_t GdiBarMeasure::text_width(std::string_view text, std::int32_t font_px) {
    const ScreenDc screen;
    if (screen.get() == nullptr) return 0;
    const HFONT font = fonts_.get(font_px, false);
    const Selected selected(screen.get(),
                            font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring w = wide(text);
    SIZE size{};
    if (!GetTextExtentPoint32W(screen.get(), w.c_str(), static_cast<int>(w.size()), &size))
        return 0;
    return size.cx;
}

std::int32_t GdiBarMeasure::wrapped_height(std::string_view text, std::int32_t width,
                                           std::int32_t font_px) {
    const ScreenDc screen;
    if (screen.get() == nullptr) return 0;
    const HFONT font = fonts_.get(font_px, false);
    const Selected selected(screen.get(),
                            font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    std::wstring w = wide(text);
    RECT rect{0, 0, width, 0};
    // DT_CALCRECT draws nothing and only extends the rect's bottom to fit the text. The other
    // flags equal those of the Wrapped step, so lines break by the same rules when painted.
    DrawTextW(screen.get(), w.data(), static_cast<int>(w.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return rect.bottom - rect.top;
}

// Prefers shrinking a larger image to enlarging a smaller one: 36 gives index 4 (40 px), while 300
// passes every size and gives index 7 (256 px).
std::size_t bar_icon_index(std::int32_t pixels) {
    for (std::size_t i = 0; i < BAR_ICON_SIZES.size(); ++i)
        if (BAR_ICON_SIZES[i] >= pixels) return i;
    return BAR_ICON_SIZES.size() - 1;
}

void paint_bar(HDC target, std::int32_t width, std::int32_t height,
               std::span<const BarPaintStep> steps, std::int32_t font_px, BarFonts& fonts,
               BarIcon& icon) {
    if (width <= 0 || height <= 0) return;
    UniqueMemoryDc dc(CreateCompatibleDC(target));
    // Made from the target, because a new memory DC holds a monochrome bitmap and would yield
    // another one.
    UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
    if (!dc || !bitmap) return;
    const Selected selected(dc.get(), bitmap.get());
    // A new bitmap's contents are undefined, so the background has to cover it before any step.
    fill(dc.get(), BarRect{0, 0, width, height}, BAR_COLOUR_BACKGROUND);
    // Keeps text from painting a box of background colour over earlier steps.
    SetBkMode(dc.get(), TRANSPARENT);
    for (const BarPaintStep& step : steps) {
        switch (step.kind) {
            case BarPaintStep::Kind::Fill:
                fill(dc.get(), step.rect, step.colour);
                break;
            case BarPaintStep::Kind::Text:
                // Text is centred on one line and ends in an ellipsis when too wide. DT_NOPREFIX
                // shows an ampersand as it is instead of underlining the next letter.
                text(dc.get(), step, fonts.get(font_px, step.semibold),
                     DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
                break;
            case BarPaintStep::Kind::Wrapped:
                text(dc.get(), step, fonts.get(font_px, false), DT_WORDBREAK | DT_NOPREFIX);
                break;
            case BarPaintStep::Kind::Icon:
                // `image` chooses the stored picture and the rect's width sets the drawn size, so
                // the icon is always square.
                icon.draw(dc.get(), bar_icon_index(step.image), step.rect.left, step.rect.top,
                          step.rect.width());
                break;
            case BarPaintStep::Kind::Frame:
                frame(dc.get(), step);
                break;
            case BarPaintStep::Kind::Line:
                line(dc.get(), step);
                break;
            case BarPaintStep::Kind::Dot:
                dot(dc.get(), step);
                break;
        }
    }
    BitBlt(target, 0, 0, width, height, dc.get(), 0, 0, SRCCOPY);
}

}  // namespace mirtel
