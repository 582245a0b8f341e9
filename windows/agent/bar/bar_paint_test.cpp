// The bar's painter against pixels: every kind of drawing step lands where the
// layout put it, in its colour, and every image of the application icon decodes
// from the executable's resource and draws.
#include "agent/bar/bar_paint.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace mirtel {
namespace {

// A white 32-bit bitmap in a memory DC, its pixels readable.
class Canvas {
  public:
    Canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_.reset(CreateCompatibleDC(nullptr));
        bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS,
                                       reinterpret_cast<void**>(&bits_), nullptr, 0));
        old_ = SelectObject(dc_.get(), bitmap_.get());
        PatBlt(dc_.get(), 0, 0, width, height, WHITENESS);
    }
    ~Canvas() { SelectObject(dc_.get(), old_); }

    HDC dc() const { return dc_.get(); }
    // 0xRRGGBB.
    std::uint32_t at(int x, int y) const {
        GdiFlush();
        return bits_[y * width_ + x] & 0xFFFFFF;
    }
    bool any_not_white(const BarRect& r) const {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (at(x, y) != 0xFFFFFF) return true;
        return false;
    }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_;
    int height_;
    UniqueMemoryDc dc_;
    UniqueBitmap bitmap_;
    std::uint32_t* bits_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// WIC, like the bar thread, in a multithreaded apartment.
class BarPaint : public testing::Test {
  protected:
    ComScope com_{COINIT_MULTITHREADED};
};

bool bluish(std::uint32_t rgb) { return (rgb & 0xFF) > ((rgb >> 16) & 0xFF) + 40; }

TEST_F(BarPaint, EveryIconImageDecodesAndDraws) {
    BarIcon icon(GetModuleHandleW(nullptr));
    for (std::size_t i = 0; i < BAR_ICON_SIZES.size(); ++i) {
        SCOPED_TRACE(BAR_ICON_SIZES[i]);
        Canvas canvas(64, 64);
        ASSERT_TRUE(icon.draw(canvas.dc(), i, 8, 8, 36));
        // The blue square's left part, clear of the white letter; outside stays white.
        EXPECT_TRUE(bluish(canvas.at(8 + 5, 8 + 18))) << std::hex << canvas.at(13, 26);
        EXPECT_EQ(canvas.at(4, 4), 0xFFFFFFu);
        EXPECT_EQ(canvas.at(50, 50), 0xFFFFFFu);
    }
}

TEST_F(BarPaint, IconIndexOfEachStoredSize) {
    for (std::size_t i = 0; i < BAR_ICON_SIZES.size(); ++i)
        EXPECT_EQ(bar_icon_index(BAR_ICON_SIZES[i]), i);
    EXPECT_EQ(bar_icon_index(17), 1u);
    EXPECT_EQ(bar_icon_index(300), BAR_ICON_SIZES.size() - 1);
}

TEST_F(BarPaint, EachStepKindLandsInItsPlace) {
    using K = BarPaintStep::Kind;
    const auto step = [](K kind, BarRect rect, std::uint32_t colour) {
        BarPaintStep s;
        s.kind = kind;
        s.rect = rect;
        s.colour = colour;
        return s;
    };
    std::vector<BarPaintStep> steps;
    steps.push_back(step(K::Fill, {10, 10, 30, 30}, BAR_COLOUR_HOVER_FILL));
    steps.push_back(step(K::Text, {40, 0, 140, 32}, BAR_COLOUR_TEXT));
    steps.back().text = "Sửa lỗi";
    steps.push_back(step(K::Wrapped, {0, 40, 200, 100}, BAR_COLOUR_TEXT));
    steps.back().text = "Một câu trả lời dài, xuống dòng trong khung.";
    steps.push_back(step(K::Icon, {150, 5, 168, 23}, 0));
    steps.back().image = 20;
    steps.push_back(step(K::Line, {10, 110, 60, 110}, BAR_COLOUR_BUSY));
    steps.push_back(step(K::Dot, {80, 105, 87, 112}, BAR_COLOUR_NOTICE));
    steps.push_back(step(K::Frame, {0, 0, 220, 120}, BAR_COLOUR_BORDER));
    steps.back().diameter = 18;
    Canvas canvas(220, 120);
    BarFonts fonts;
    BarIcon icon(GetModuleHandleW(nullptr));
    paint_bar(canvas.dc(), canvas.width(), canvas.height(), steps, 13, fonts, icon);

    EXPECT_EQ(canvas.at(20, 20), BAR_COLOUR_HOVER_FILL);
    EXPECT_TRUE(canvas.any_not_white({40, 0, 140, 32})) << "no text";
    EXPECT_FALSE(canvas.any_not_white({140, 26, 148, 32})) << "text outside its cell";
    EXPECT_TRUE(canvas.any_not_white({0, 40, 200, 100})) << "no wrapped text";
    EXPECT_TRUE(bluish(canvas.at(152, 14))) << "no icon";
    EXPECT_EQ(canvas.at(30, 110), BAR_COLOUR_BUSY);
    EXPECT_EQ(canvas.at(60, 110), 0xFFFFFFu) << "a line ends before its right end";
    EXPECT_EQ(canvas.at(83, 108), BAR_COLOUR_NOTICE);
    EXPECT_EQ(canvas.at(110, 0), BAR_COLOUR_BORDER);
    EXPECT_EQ(canvas.at(110, 119), BAR_COLOUR_BORDER);
    EXPECT_EQ(canvas.at(210, 60), 0xFFFFFFu);
}

// A measure that wraps more text higher and widens with the text.
TEST_F(BarPaint, MeasuresGrowWithTheText) {
    BarFonts fonts;
    GdiBarMeasure measure(fonts);
    EXPECT_GT(measure.text_width("Viết hay hơn", 13), measure.text_width("Dịch", 13));
    EXPECT_GT(measure.text_width("Dịch", 26), measure.text_width("Dịch", 13));
    const std::string one = "ngắn";
    std::string many;
    for (int i = 0; i < 40; ++i) many += "một đoạn chữ ";
    EXPECT_GT(measure.wrapped_height(many, 200, 13), measure.wrapped_height(one, 200, 13));
}

}  // namespace
}  // namespace mirtel
