// Unicode services for every target: UTF-8 and UTF-16 conversion, canonical normalisation
// (forms C and D), full case mapping and the few character properties the system
// asks about. The tables are generated at build time from the Unicode Character
// Database, so the Windows build needs no Unicode library.
//
// Case mapping is the language-neutral one: SpecialCasing's unconditional rows are
// applied, its Lithuanian, Turkish and Azeri rows are not, and lower-casing a string
// applies the final-sigma rule (Σ at the end of a word becomes ς).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirtel::unicode {

// ----- UTF-8 -----

// The code points of a UTF-8 text; nothing when the bytes are not well-formed UTF-8
// (overlong forms, surrogates, values above U+10FFFF and cut sequences included).
std::optional<std::u32string> decode_utf8(std::string_view text);
// The same, with every malformed byte taken as U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);
// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view text);
// Reads the sequence at text[at] (at < size): its length, or 0 when malformed.
std::size_t decode_utf8_char(std::string_view text, std::size_t at, char32_t& out);
// Appends one code point; a surrogate or a value above U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// ----- Properties -----

bool is_alphabetic(char32_t c);
bool is_uppercase(char32_t c);
bool is_white_space(char32_t c);

// The numeric general categories.
enum class NumericType : std::uint8_t {
    None = 0,
    DecimalDigit = 1,  // Nd
    LetterNumber = 2,  // Nl
    OtherNumber = 3,   // No
};
std::string_view numeric_type_name(NumericType t);
NumericType numeric_type(char32_t c);
inline bool is_numeric(char32_t c) { return numeric_type(c) != NumericType::None; }

std::uint8_t combining_class(char32_t c);

// ----- Case mapping -----

// The full mapping of one code point: one to three code points.
struct CaseMapped {
    std::array<char32_t, 3> chars{};
    std::uint8_t count = 0;
    std::u32string_view view() const { return {chars.data(), count}; }
};
CaseMapped lower_mapping(char32_t c);
CaseMapped upper_mapping(char32_t c);

// Whole strings; lower-casing applies the final-sigma rule.
std::u32string to_lower(std::u32string_view text);
std::u32string to_upper(std::u32string_view text);
// The same on UTF-8 text that is known to be well-formed (other bytes come out as
// U+FFFD).
std::string to_lower_utf8(std::string_view text);

// ----- Normalisation -----

std::u32string to_nfc(std::u32string_view text);
std::u32string to_nfd(std::u32string_view text);
// A quick check without building anything: true means the text is in form C;
// false means it may not be (to_nfc then does the full work).
bool is_nfc(std::u32string_view text);

// ----- Helpers -----

// The text without White_Space characters at either end.
std::u32string_view trim(std::u32string_view text);
// The same on UTF-8; a malformed byte counts as not white space.
std::string_view trim_utf8(std::string_view text);

}  // namespace mirtel::unicode

namespace mirtel {

// ----- UTF-16, as Windows calls hand text over -----

// Nothing when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// The units up to the first zero unit (all of them when there is none).
std::u16string_view until_nul(std::u16string_view units);
// Malformed bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace mirtel
