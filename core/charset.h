// The four output character sets: precomposed Unicode (the engine's own form),
// composite Unicode (the tone as a separate combining mark after a precomposed
// letter) and the 8-bit legacy sets TCVN3 and VNI-Windows. Legacy text travels as
// the characters U+0000 to U+00FF, one per byte, so that an application showing a
// legacy font displays the right glyph.
//
// Deleting on screen: the engine counts characters of its own (precomposed) word.
// In composite Unicode and VNI-Windows one engine character can be two on screen,
// so a caller converts a deletion with charset_backspaces and a copy of the word
// taken before the engine call: deleting ấ takes 1 backspace in Unicode, 2 in
// composite Unicode (â and U+0301).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/options.h"

namespace mirtel {

std::string_view charset_name(Charset c);  // its word in CHARSET_WORDS (core/options.h)
std::optional<Charset> parse_charset(std::string_view name);

// One Vietnamese letter that has no ASCII form: its TCVN3 byte, the letter, and its
// VNI-Windows bytes (a base byte and a mark byte, or one byte with a second 0).
struct CharsetRow {
    std::uint8_t tcvn3;
    char32_t letter;
    std::array<std::uint8_t, 2> vni;

    constexpr std::size_t vni_size() const { return vni[1] == 0 ? 1 : 2; }
};

// 67 upper- and lower-case pairs, sorted by code point (so Latin-1's upper-case
// letters come before all of its lower-case ones). TCVN3 gives most upper-case
// letters with a tone the byte of the lower-case letter; only Ă Â Ê Ô Ơ Ư Đ have
// bytes of their own.
inline constexpr std::array<CharsetRow, 134> CHARSET_TABLE{{
    {.tcvn3 = 0xB5, .letter = U'À', .vni = {0x41, 0xD8}},
    {.tcvn3 = 0xB8, .letter = U'Á', .vni = {0x41, 0xD9}},
    {.tcvn3 = 0xA2, .letter = U'Â', .vni = {0x41, 0xC2}},
    {.tcvn3 = 0xB7, .letter = U'Ã', .vni = {0x41, 0xD5}},
    {.tcvn3 = 0xCC, .letter = U'È', .vni = {0x45, 0xD8}},
    {.tcvn3 = 0xD0, .letter = U'É', .vni = {0x45, 0xD9}},
    {.tcvn3 = 0xA3, .letter = U'Ê', .vni = {0x45, 0xC2}},
    {.tcvn3 = 0xD7, .letter = U'Ì', .vni = {0xCC}},
    {.tcvn3 = 0xDD, .letter = U'Í', .vni = {0xCD}},
    {.tcvn3 = 0xDF, .letter = U'Ò', .vni = {0x4F, 0xD8}},
    {.tcvn3 = 0xE3, .letter = U'Ó', .vni = {0x4F, 0xD9}},
    {.tcvn3 = 0xA4, .letter = U'Ô', .vni = {0x4F, 0xC2}},
    {.tcvn3 = 0xE2, .letter = U'Õ', .vni = {0x4F, 0xD5}},
    {.tcvn3 = 0xEF, .letter = U'Ù', .vni = {0x55, 0xD8}},
    {.tcvn3 = 0xF3, .letter = U'Ú', .vni = {0x55, 0xD9}},
    {.tcvn3 = 0xFD, .letter = U'Ý', .vni = {0x59, 0xD9}},
    {.tcvn3 = 0xB5, .letter = U'à', .vni = {0x61, 0xF8}},
    {.tcvn3 = 0xB8, .letter = U'á', .vni = {0x61, 0xF9}},
    {.tcvn3 = 0xA9, .letter = U'â', .vni = {0x61, 0xE2}},
    {.tcvn3 = 0xB7, .letter = U'ã', .vni = {0x61, 0xF5}},
    {.tcvn3 = 0xCC, .letter = U'è', .vni = {0x65, 0xF8}},
    {.tcvn3 = 0xD0, .letter = U'é', .vni = {0x65, 0xF9}},
    {.tcvn3 = 0xAA, .letter = U'ê', .vni = {0x65, 0xE2}},
    {.tcvn3 = 0xD7, .letter = U'ì', .vni = {0xEC}},
    {.tcvn3 = 0xDD, .letter = U'í', .vni = {0xED}},
    {.tcvn3 = 0xDF, .letter = U'ò', .vni = {0x6F, 0xF8}},
    {.tcvn3 = 0xE3, .letter = U'ó', .vni = {0x6F, 0xF9}},
    {.tcvn3 = 0xAB, .letter = U'ô', .vni = {0x6F, 0xE2}},
    {.tcvn3 = 0xE2, .letter = U'õ', .vni = {0x6F, 0xF5}},
    {.tcvn3 = 0xEF, .letter = U'ù', .vni = {0x75, 0xF8}},
    {.tcvn3 = 0xF3, .letter = U'ú', .vni = {0x75, 0xF9}},
    {.tcvn3 = 0xFD, .letter = U'ý', .vni = {0x79, 0xF9}},
    {.tcvn3 = 0xA1, .letter = U'Ă', .vni = {0x41, 0xCA}},
    {.tcvn3 = 0xA8, .letter = U'ă', .vni = {0x61, 0xEA}},
    {.tcvn3 = 0xA7, .letter = U'Đ', .vni = {0xD1}},
    {.tcvn3 = 0xAE, .letter = U'đ', .vni = {0xF1}},
    {.tcvn3 = 0xDC, .letter = U'Ĩ', .vni = {0xD3}},
    {.tcvn3 = 0xDC, .letter = U'ĩ', .vni = {0xF3}},
    {.tcvn3 = 0xF2, .letter = U'Ũ', .vni = {0x55, 0xD5}},
    {.tcvn3 = 0xF2, .letter = U'ũ', .vni = {0x75, 0xF5}},
    {.tcvn3 = 0xA5, .letter = U'Ơ', .vni = {0xD4}},
    {.tcvn3 = 0xAC, .letter = U'ơ', .vni = {0xF4}},
    {.tcvn3 = 0xA6, .letter = U'Ư', .vni = {0xD6}},
    {.tcvn3 = 0xAD, .letter = U'ư', .vni = {0xF6}},
    {.tcvn3 = 0xB9, .letter = U'Ạ', .vni = {0x41, 0xCF}},
    {.tcvn3 = 0xB9, .letter = U'ạ', .vni = {0x61, 0xEF}},
    {.tcvn3 = 0xB6, .letter = U'Ả', .vni = {0x41, 0xDB}},
    {.tcvn3 = 0xB6, .letter = U'ả', .vni = {0x61, 0xFB}},
    {.tcvn3 = 0xCA, .letter = U'Ấ', .vni = {0x41, 0xC1}},
    {.tcvn3 = 0xCA, .letter = U'ấ', .vni = {0x61, 0xE1}},
    {.tcvn3 = 0xC7, .letter = U'Ầ', .vni = {0x41, 0xC0}},
    {.tcvn3 = 0xC7, .letter = U'ầ', .vni = {0x61, 0xE0}},
    {.tcvn3 = 0xC8, .letter = U'Ẩ', .vni = {0x41, 0xC5}},
    {.tcvn3 = 0xC8, .letter = U'ẩ', .vni = {0x61, 0xE5}},
    {.tcvn3 = 0xC9, .letter = U'Ẫ', .vni = {0x41, 0xC3}},
    {.tcvn3 = 0xC9, .letter = U'ẫ', .vni = {0x61, 0xE3}},
    {.tcvn3 = 0xCB, .letter = U'Ậ', .vni = {0x41, 0xC4}},
    {.tcvn3 = 0xCB, .letter = U'ậ', .vni = {0x61, 0xE4}},
    {.tcvn3 = 0xBE, .letter = U'Ắ', .vni = {0x41, 0xC9}},
    {.tcvn3 = 0xBE, .letter = U'ắ', .vni = {0x61, 0xE9}},
    {.tcvn3 = 0xBB, .letter = U'Ằ', .vni = {0x41, 0xC8}},
    {.tcvn3 = 0xBB, .letter = U'ằ', .vni = {0x61, 0xE8}},
    {.tcvn3 = 0xBC, .letter = U'Ẳ', .vni = {0x41, 0xDA}},
    {.tcvn3 = 0xBC, .letter = U'ẳ', .vni = {0x61, 0xFA}},
    {.tcvn3 = 0xBD, .letter = U'Ẵ', .vni = {0x41, 0xDC}},
    {.tcvn3 = 0xBD, .letter = U'ẵ', .vni = {0x61, 0xFC}},
    {.tcvn3 = 0xC6, .letter = U'Ặ', .vni = {0x41, 0xCB}},
    {.tcvn3 = 0xC6, .letter = U'ặ', .vni = {0x61, 0xEB}},
    {.tcvn3 = 0xD1, .letter = U'Ẹ', .vni = {0x45, 0xCF}},
    {.tcvn3 = 0xD1, .letter = U'ẹ', .vni = {0x65, 0xEF}},
    {.tcvn3 = 0xCE, .letter = U'Ẻ', .vni = {0x45, 0xDB}},
    {.tcvn3 = 0xCE, .letter = U'ẻ', .vni = {0x65, 0xFB}},
    {.tcvn3 = 0xCF, .letter = U'Ẽ', .vni = {0x45, 0xD5}},
    {.tcvn3 = 0xCF, .letter = U'ẽ', .vni = {0x65, 0xF5}},
    {.tcvn3 = 0xD5, .letter = U'Ế', .vni = {0x45, 0xC1}},
    {.tcvn3 = 0xD5, .letter = U'ế', .vni = {0x65, 0xE1}},
    {.tcvn3 = 0xD2, .letter = U'Ề', .vni = {0x45, 0xC0}},
    {.tcvn3 = 0xD2, .letter = U'ề', .vni = {0x65, 0xE0}},
    {.tcvn3 = 0xD3, .letter = U'Ể', .vni = {0x45, 0xC5}},
    {.tcvn3 = 0xD3, .letter = U'ể', .vni = {0x65, 0xE5}},
    {.tcvn3 = 0xD4, .letter = U'Ễ', .vni = {0x45, 0xC3}},
    {.tcvn3 = 0xD4, .letter = U'ễ', .vni = {0x65, 0xE3}},
    {.tcvn3 = 0xD6, .letter = U'Ệ', .vni = {0x45, 0xC4}},
    {.tcvn3 = 0xD6, .letter = U'ệ', .vni = {0x65, 0xE4}},
    {.tcvn3 = 0xD8, .letter = U'Ỉ', .vni = {0xC6}},
    {.tcvn3 = 0xD8, .letter = U'ỉ', .vni = {0xE6}},
    {.tcvn3 = 0xDE, .letter = U'Ị', .vni = {0xD2}},
    {.tcvn3 = 0xDE, .letter = U'ị', .vni = {0xF2}},
    {.tcvn3 = 0xE4, .letter = U'Ọ', .vni = {0x4F, 0xCF}},
    {.tcvn3 = 0xE4, .letter = U'ọ', .vni = {0x6F, 0xEF}},
    {.tcvn3 = 0xE1, .letter = U'Ỏ', .vni = {0x4F, 0xDB}},
    {.tcvn3 = 0xE1, .letter = U'ỏ', .vni = {0x6F, 0xFB}},
    {.tcvn3 = 0xE8, .letter = U'Ố', .vni = {0x4F, 0xC1}},
    {.tcvn3 = 0xE8, .letter = U'ố', .vni = {0x6F, 0xE1}},
    {.tcvn3 = 0xE5, .letter = U'Ồ', .vni = {0x4F, 0xC0}},
    {.tcvn3 = 0xE5, .letter = U'ồ', .vni = {0x6F, 0xE0}},
    {.tcvn3 = 0xE6, .letter = U'Ổ', .vni = {0x4F, 0xC5}},
    {.tcvn3 = 0xE6, .letter = U'ổ', .vni = {0x6F, 0xE5}},
    {.tcvn3 = 0xE7, .letter = U'Ỗ', .vni = {0x4F, 0xC3}},
    {.tcvn3 = 0xE7, .letter = U'ỗ', .vni = {0x6F, 0xE3}},
    {.tcvn3 = 0xE9, .letter = U'Ộ', .vni = {0x4F, 0xC4}},
    {.tcvn3 = 0xE9, .letter = U'ộ', .vni = {0x6F, 0xE4}},
    {.tcvn3 = 0xED, .letter = U'Ớ', .vni = {0xD4, 0xD9}},
    {.tcvn3 = 0xED, .letter = U'ớ', .vni = {0xF4, 0xF9}},
    {.tcvn3 = 0xEA, .letter = U'Ờ', .vni = {0xD4, 0xD8}},
    {.tcvn3 = 0xEA, .letter = U'ờ', .vni = {0xF4, 0xF8}},
    {.tcvn3 = 0xEB, .letter = U'Ở', .vni = {0xD4, 0xDB}},
    {.tcvn3 = 0xEB, .letter = U'ở', .vni = {0xF4, 0xFB}},
    {.tcvn3 = 0xEC, .letter = U'Ỡ', .vni = {0xD4, 0xD5}},
    {.tcvn3 = 0xEC, .letter = U'ỡ', .vni = {0xF4, 0xF5}},
    {.tcvn3 = 0xEE, .letter = U'Ợ', .vni = {0xD4, 0xCF}},
    {.tcvn3 = 0xEE, .letter = U'ợ', .vni = {0xF4, 0xEF}},
    {.tcvn3 = 0xF4, .letter = U'Ụ', .vni = {0x55, 0xCF}},
    {.tcvn3 = 0xF4, .letter = U'ụ', .vni = {0x75, 0xEF}},
    {.tcvn3 = 0xF1, .letter = U'Ủ', .vni = {0x55, 0xDB}},
    {.tcvn3 = 0xF1, .letter = U'ủ', .vni = {0x75, 0xFB}},
    {.tcvn3 = 0xF8, .letter = U'Ứ', .vni = {0xD6, 0xD9}},
    {.tcvn3 = 0xF8, .letter = U'ứ', .vni = {0xF6, 0xF9}},
    {.tcvn3 = 0xF5, .letter = U'Ừ', .vni = {0xD6, 0xD8}},
    {.tcvn3 = 0xF5, .letter = U'ừ', .vni = {0xF6, 0xF8}},
    {.tcvn3 = 0xF6, .letter = U'Ử', .vni = {0xD6, 0xDB}},
    {.tcvn3 = 0xF6, .letter = U'ử', .vni = {0xF6, 0xFB}},
    {.tcvn3 = 0xF7, .letter = U'Ữ', .vni = {0xD6, 0xD5}},
    {.tcvn3 = 0xF7, .letter = U'ữ', .vni = {0xF6, 0xF5}},
    {.tcvn3 = 0xF9, .letter = U'Ự', .vni = {0xD6, 0xCF}},
    {.tcvn3 = 0xF9, .letter = U'ự', .vni = {0xF6, 0xEF}},
    {.tcvn3 = 0xFA, .letter = U'Ỳ', .vni = {0x59, 0xD8}},
    {.tcvn3 = 0xFA, .letter = U'ỳ', .vni = {0x79, 0xF8}},
    {.tcvn3 = 0xFE, .letter = U'Ỵ', .vni = {0xCE}},
    {.tcvn3 = 0xFE, .letter = U'ỵ', .vni = {0xEE}},
    {.tcvn3 = 0xFB, .letter = U'Ỷ', .vni = {0x59, 0xDB}},
    {.tcvn3 = 0xFB, .letter = U'ỷ', .vni = {0x79, 0xFB}},
    {.tcvn3 = 0xFC, .letter = U'Ỹ', .vni = {0x59, 0xD5}},
    {.tcvn3 = 0xFC, .letter = U'ỹ', .vni = {0x79, 0xF5}},
}};

// Text in the given set. Unicode: unchanged (not even normalised). The others
// normalise to form C first; composite Unicode then splits the tone off every
// Vietnamese letter that has one; the legacy sets write each letter of the table as
// its bytes. Everything else passes through.
std::u32string encode_charset(std::u32string_view text, Charset charset);

// The number of characters to delete in the given set for deleting the last
// `backspaces` characters of the engine's word (the whole word when it is shorter).
std::uint64_t charset_backspaces(Charset charset, std::u32string_view old_word,
                                 std::uint64_t backspaces);

// Legacy text (UTF-8, characters up to U+00FF standing for bytes) back to Unicode in
// form C. Tcvn3 selects TCVN3, any other value VNI-Windows. A pair of bytes is tried
// before a single byte; bytes of no letter stay as they are. Malformed UTF-8 bytes
// become U+FFFD.
std::string decode_legacy(std::string_view text, Charset charset);

// The letter whose bytes in the selected set are exactly these (one or two bytes).
// Where an upper- and a lower-case letter share bytes, the lower-case one.
std::optional<char32_t> find_legacy_char(std::span<const std::uint8_t> bytes, Charset charset);

// Words (runs of letters) that are Vietnamese syllables written with at least one
// letter beyond ASCII. The text is taken in form C, so composite Unicode counts the
// same as precomposed.
std::size_t count_vietnamese_words(std::string_view text);

// The legacy set the text is most likely written in: the one whose decoding yields
// strictly more Vietnamese words than the text as it is (TCVN3 first on a tie), or
// nothing.
std::optional<Charset> detect_legacy_charset(std::string_view text);

}  // namespace mirtel
