// The tray icon's images: a white V on red (Vietnamese) and a white E on grey
// (English), six square sizes each, rows top to bottom, 4 bytes a pixel in the
// order red, green, blue, alpha, alpha not premultiplied. The pixels live in
// tray_images_data.cpp, written by tools/gen_tray_images.py.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace mirtel {

struct TrayImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, static storage
};

// The generated pixels, one span per size of ICON_SIZES in order.
extern const std::array<std::span<const std::uint8_t>, 6> VIETNAMESE_PIXELS;
extern const std::array<std::span<const std::uint8_t>, 6> ENGLISH_PIXELS;

// The image of one set at one of ICON_SIZES; an empty image for any other size.
TrayImage tray_image(bool vietnamese, int size);

// The image for the system's small-icon width (icon_size_for picks the size).
TrayImage tray_image_for(bool vietnamese, int small_icon_width);

}  // namespace mirtel
