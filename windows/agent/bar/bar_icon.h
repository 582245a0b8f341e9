// The application icon as the AI bar draws it: the eight PNG images of the
// executable's own icon (resource 32512), each decoded with WIC the first time it
// is needed and kept as a premultiplied 32-bit bitmap. Bar thread only.
#pragma once

#include <windows.h>

#include <array>

#include "agent/bar/bar_gdi.h"

namespace mirtel {

// The icon's image sizes, in the order the size thresholds pick them.
inline constexpr std::array<int, 8> BAR_ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256};
inline constexpr int APP_ICON_RESOURCE = 32512;

class BarIcon {
  public:
    explicit BarIcon(HMODULE module) : module_(module) {}
    BarIcon(const BarIcon&) = delete;
    BarIcon& operator=(const BarIcon&) = delete;

    // Draws image `index` (into BAR_ICON_SIZES) scaled to size × size at (x, y).
    // False, drawing nothing, when the image is not in the executable or cannot be
    // decoded (it is not tried again).
    bool draw(HDC dc, std::size_t index, int x, int y, int size);

  private:
    struct Image {
        bool tried = false;
        UniqueBitmap bitmap;
        int width = 0;
        int height = 0;
    };
    Image& image(std::size_t index);

    HMODULE module_;
    std::array<Image, BAR_ICON_SIZES.size()> images_;
};

}  // namespace mirtel
