/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Both directions to UTF-8 share one
 * decoder and differ only in what they do with an unpaired surrogate: give up, or put U+FFFD.
 */
#include "config/utf16.h"

#include "core/unicode.h"

namespace mirtel {

namespace {

// Decodes one code point at `i`, moving `i` on; nothing for an unpaired surrogate.
std::optional<char32_t> next_code_point(std::u16string_view units, std::size_t& i) {
    // `i` must be inside the text. It moves on even when the unit is unpaired, so the lossy loop
    // always ends.
    const char32_t c = units[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    if (c <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size();) {
        const auto c = next_code_point(units, i);
        if (!c) return std::nullopt;
        unicode::append_utf8(out, *c);
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size();) {
        unicode::append_utf8(out, next_code_point(units, i).value_or(U'\uFFFD'));
    }
    return out;
}

std::u16string_view until_nul(std::u16string_view units) {
    const auto nul = units.find(u'\0');
    // The result points into the caller's buffer and is valid only as long as that is.
    return nul == std::u16string_view::npos ? units : units.substr(0, nul);
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A well-formed sequence at i, else one replacement per byte.
        char32_t c = U'\uFFFD';
        if (const std::size_t len = unicode::decode_utf8_char(text, i, c); len > 0) {
            i += len;
        } else {
            c = U'\uFFFD';
            ++i;
        }
        // Code points above U+FFFF need two units: U+1F600 leaves 0xF600, whose upper bits give
        // D83D and lower ten DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace mirtel
