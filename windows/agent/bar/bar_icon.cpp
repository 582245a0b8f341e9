/*
 * Turns the icon images stored as PNG in a module's resources into bitmaps and blends them,
 * scaled, onto a device context. A draw asks for its cached slot; the first request finds the
 * image through the icon group's directory, decodes it with WIC and records the outcome, so later
 * draws go straight to the blend. COM has to be ready on the calling thread before that first
 * request, because a failed decode is remembered for the life of the object.
 */
#include "agent/bar/bar_icon.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace mirtel {
namespace {

using Microsoft::WRL::ComPtr;

#pragma pack(push, 2)
// One entry of an icon group resource.
struct GroupIconEntry {
    BYTE width;  // 0 means 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    // Number of the RT_ICON resource that holds this entry's image.
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)
// The structs are copied straight from resource bytes, so their sizes must match the stored
// layout. Without the 2-byte packing the DWORD would pad an entry from 14 to 16 bytes, and each
// entry after the first would be read from the wrong place.
static_assert(sizeof(GroupIconEntry) == 14 && sizeof(GroupIconHeader) == 6);

// The span points into the loaded module's own memory: nothing is copied or freed, and it holds
// only while the module stays loaded. A missing or empty resource gives nullopt.
std::optional<std::span<const BYTE>> resource_bytes(HMODULE module, const wchar_t* name,
                                                    const wchar_t* type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return std::nullopt;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) return std::nullopt;
    return std::span<const BYTE>(static_cast<const BYTE*>(data), size);
}

// The image of the icon group whose width is `size`.
std::optional<std::span<const BYTE>> icon_image(HMODULE module, int size) {
    const auto group = resource_bytes(module, MAKEINTRESOURCEW(APP_ICON_RESOURCE),
                                      reinterpret_cast<const wchar_t*>(RT_GROUP_ICON));
    if (!group || group->size() < sizeof(GroupIconHeader)) return std::nullopt;
    GroupIconHeader header;
    std::memcpy(&header, group->data(), sizeof header);
    for (std::size_t i = 0; i < header.count; ++i) {
        // Entries follow the 6-byte header, so the second starts at 6 + 14 = 20. The check below
        // stops at a group shorter than its count claims, before reading past its end.
        const std::size_t at = sizeof header + i * sizeof(GroupIconEntry);
        if (at + sizeof(GroupIconEntry) > group->size()) break;
        GroupIconEntry entry;
        std::memcpy(&entry, group->data() + at, sizeof entry);
        // A BYTE cannot hold 256, so that width is stored as 0.
        const int width = entry.width == 0 ? 256 : entry.width;
        if (width == size)
            return resource_bytes(module, MAKEINTRESOURCEW(entry.id),
                                  reinterpret_cast<const wchar_t*>(RT_ICON));
    }
    return std::nullopt;
}

// PNG bytes to a top-down premultiplied BGRA bitmap.
UniqueBitmap decode_png(std::span<const BYTE> png, int& width, int& height) {
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))))
        return {};
    ComPtr<IWICStream> stream;
    // The stream reads the caller's bytes in place, so they must outlive the decoding; resource
    // memory does. The const_cast only satisfies the signature.
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                            static_cast<DWORD>(png.size()))))
        return {};
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, &decoder)))
        return {};
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, &frame))) return {};
    ComPtr<IWICBitmapSource> converted;
    // AlphaBlend expects colours already multiplied by their alpha, which this format delivers.
    if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(), &converted)))
        return {};
    UINT w = 0;
    UINT h = 0;
    // The limit of 1024 keeps the byte count below at 4 MiB or less, well within a UINT.
    if (FAILED(converted->GetSize(&w, &h)) || w == 0 || h == 0 || w > 1024 || h > 1024) return {};

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) return {};
    // Rows of 32-bit pixels need no padding, so the stride is w * 4: a 48 px image has rows of 192
    // bytes and 9216 bytes in all.
    if (FAILED(converted->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits))))
        return {};
    GdiFlush();
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return bitmap;
}

}  // namespace

// `index` must be in range, which draw checks first. `tried` is set before the work, so a missing
// or undecodable image is not looked up again.
BarIcon::Image& BarIcon::image(std::size_t index) {
    Image& image = images_[index];
    if (!image.tried) {
        image.tried = true;
        if (const auto png = icon_image(module_, BAR_ICON_SIZES[index]))
            image.bitmap = decode_png(*png, image.width, image.height);
    }
    return image;
}

bool BarIcon::draw(HDC dc, std::size_t index, int x, int y, int size) {
    if (index >= images_.size()) return false;
    Image& source = image(index);
    if (!source.bitmap) return false;
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    if (!memory) return false;
    // Declared after the memory DC, so the cached bitmap is deselected before that DC is deleted
    // and can be selected again next time.
    const Selected selected(memory.get(), source.bitmap.get());
    // A constant alpha of 255 leaves the transparency to the pixels' own alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(dc, x, y, size, size, memory.get(), 0, 0, source.width, source.height,
                      blend) != FALSE;
}

}  // namespace mirtel
