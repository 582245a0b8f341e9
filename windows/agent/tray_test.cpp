// The Win32 tray's pieces that need no desktop: the icon made from the pixels and
// the decoding of the icon's notifications.
#include "agent/tray.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <vector>

namespace mirtel {
namespace {

// Each size makes a round trip: the drawn pixels become an icon, Windows hands back its colour
// bitmap, and the bytes are compared one by one with the source.
TEST(IconFromRgba, KeepsSizeColoursAndStraightAlpha) {
    for (int size : ICON_SIZES) {
        SCOPED_TRACE(size);
        const TrayImage image = tray_image(true, size);
        Result<UniqueIcon, WinError> icon = icon_from_rgba(image);
        ASSERT_TRUE(icon) << icon.error().text();
        ICONINFO info{};
        // GetIconInfo makes new copies of the colour and mask bitmaps, which the caller must
        // delete; the icon itself stays with its UniqueIcon.
        ASSERT_TRUE(GetIconInfo(icon->get(), &info));
        BITMAP color{};
        GetObjectW(info.hbmColor, sizeof color, &color);
        EXPECT_EQ(color.bmWidth, size);
        EXPECT_EQ(color.bmHeight, size);
        EXPECT_EQ(color.bmBitsPixel, 32);
        // Read the colour bitmap back, top-down, as blue, green, red, alpha.
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = size;
        // With a positive height the bottom row would come first, and index i would name different
        // pixels in the two buffers.
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        // Rows of 32-bit pixels need no padding, so the size is exact: 1024 bytes for a 16 by 16
        // icon.
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size) * size * 4);
        HDC dc = GetDC(nullptr);
        ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, size, bgra.data(), &bi, DIB_RGB_COLORS), size);
        ReleaseDC(nullptr, dc);
        // Both copies go before the loop, because a failing ASSERT_EQ there returns from the test
        // at once.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        // Red and blue trade places between the two layouts. The colours must not be multiplied by
        // alpha: a red of 200 at alpha 128 has to come back as 200, not about 100.
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            ASSERT_EQ(bgra[i + 0], image.rgba[i + 2]) << i;
            ASSERT_EQ(bgra[i + 1], image.rgba[i + 1]) << i;
            ASSERT_EQ(bgra[i + 2], image.rgba[i + 0]) << i;
            ASSERT_EQ(bgra[i + 3], image.rgba[i + 3]) << i;
        }
    }
    EXPECT_FALSE(icon_from_rgba(TrayImage{}));
    // The length must fit the stated size: 16 by 16 needs 1024 bytes, while the 20 by 20 pixels
    // bring 1600.
    EXPECT_FALSE(
        icon_from_rgba(TrayImage{.width = 16, .height = 16, .rgba = tray_image(true, 20).rgba}));
}

// A right click can send WM_RBUTTONUP and then WM_CONTEXTMENU, so the previous code decides
// whether the second one is a repeat or a request from the keyboard.
TEST(TrayNotices, ReleaseOfTheRightButtonOpensTheMenuOnce) {
    const struct {
        UINT code;
        UINT previous;
        std::optional<TrayEvent> event;
        bool menu;
    } rows[] = {
        {WM_LBUTTONUP, 0, TrayEvent{TrayButton::Left, TrayAction::Up}, false},
        {WM_LBUTTONDOWN, 0, TrayEvent{TrayButton::Left, TrayAction::Down}, false},
        {WM_LBUTTONDBLCLK, 0, TrayEvent{TrayButton::Left, TrayAction::DoubleClick}, false},
        {WM_RBUTTONDOWN, 0, TrayEvent{TrayButton::Right, TrayAction::Down}, false},
        {WM_RBUTTONUP, WM_RBUTTONDOWN, TrayEvent{TrayButton::Right, TrayAction::Up}, true},
        {WM_CONTEXTMENU, WM_RBUTTONUP, std::nullopt, false},  // the same click
        {WM_CONTEXTMENU, NIN_KEYSELECT, std::nullopt, true},  // Shift+F10
        {WM_MBUTTONUP, 0, TrayEvent{TrayButton::Middle, TrayAction::Up}, false},
        {WM_MOUSEMOVE, 0, TrayEvent{TrayButton::None, TrayAction::Move}, false},
        {NIN_POPUPOPEN, 0, TrayEvent{TrayButton::None, TrayAction::Enter}, false},
        {NIN_POPUPCLOSE, 0, TrayEvent{TrayButton::None, TrayAction::Leave}, false},
        {NIN_SELECT, WM_LBUTTONUP, TrayEvent{TrayButton::None, TrayAction::Select}, false},
        {WM_USER + 77, 0, std::nullopt, false},
    };
    for (const auto& row : rows) {
        const TrayNotice notice = decode_tray_notice(row.code, row.previous);
        EXPECT_EQ(notice.menu, row.menu) << std::hex << row.code;
        // This check has to stop the test, since the lines below dereference notice.event.
        ASSERT_EQ(notice.event.has_value(), row.event.has_value()) << std::hex << row.code;
        if (row.event) {
            EXPECT_EQ(notice.event->button, row.event->button) << std::hex << row.code;
            EXPECT_EQ(notice.event->action, row.event->action) << std::hex << row.code;
        }
    }
}

}  // namespace
}  // namespace mirtel
