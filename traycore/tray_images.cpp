/*
 * Finds the generated pixels for a language and size by exact match in ICON_SIZES; the width
 * variant first rounds to a listed size, so its image is never empty.
 */
#include "traycore/tray_images.h"

#include "traycore/tray_menu.h"

namespace mirtel {

TrayImage tray_image(bool vietnamese, int size) {
    const auto& pixels = vietnamese ? VIETNAMESE_PIXELS : ENGLISH_PIXELS;
    for (std::size_t i = 0; i < ICON_SIZES.size(); ++i)
        if (ICON_SIZES[i] == size) return {.width = size, .height = size, .rgba = pixels[i]};
    return {};
}

TrayImage tray_image_for(bool vietnamese, int small_icon_width) {
    return tray_image(vietnamese, icon_size_for(small_icon_width));
}

}  // namespace mirtel
