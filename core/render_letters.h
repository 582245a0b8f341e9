// The letter model of the typing engine: base letters, their marks and tones, and
// the code points they compose to and come from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirtel {

// What is added to a base letter.
enum class Mark : std::uint8_t {
    None = 0,
    Circumflex = 1,  // â ê ô
    Breve = 2,       // ă
    Horn = 3,        // ơ ư
    Stroke = 4,      // đ
};

// One tone per word, carried by one vowel when the word is composed.
enum class Tone : std::uint8_t {
    None = 0,
    Acute = 1,
    Grave = 2,
    HookAbove = 3,
    Tilde = 4,
    DotBelow = 5
};

// The working form of one letter.
struct Letter {
    bool upper = false;     // shown in upper case: the key that created it was A to Z
    bool from_w = false;    // the ư that a lone Telex w produced
    bool from_ext = false;  // added by a telex_ext doubling
    Mark mark = Mark::None;
    // a to z in lower case; for a key that is not a letter (a VNI digit or a VIQR
    // sign taken literally) the key byte itself.
    std::uint8_t base = 0;

    friend constexpr bool operator==(const Letter&, const Letter&) = default;
};

constexpr bool is_vowel(std::uint8_t base) {
    // One bit per letter a to z: a, e, i, o, u, y.
    const unsigned index = static_cast<unsigned>(base) - 'a';
    return index < 26 && ((0x1104111U >> index) & 1U) != 0;
}

// The precomposed code point of every vowel: one row per base letter and mark, one
// column per tone (none, acute, grave, hook above, tilde, dot below).
inline constexpr char32_t LETTER_TABLE[12][6] = {
    {U'a', U'á', U'à', U'ả', U'ã', U'ạ'}, {U'ă', U'ắ', U'ằ', U'ẳ', U'ẵ', U'ặ'},
    {U'â', U'ấ', U'ầ', U'ẩ', U'ẫ', U'ậ'}, {U'e', U'é', U'è', U'ẻ', U'ẽ', U'ẹ'},
    {U'ê', U'ế', U'ề', U'ể', U'ễ', U'ệ'}, {U'i', U'í', U'ì', U'ỉ', U'ĩ', U'ị'},
    {U'o', U'ó', U'ò', U'ỏ', U'õ', U'ọ'}, {U'ô', U'ố', U'ồ', U'ổ', U'ỗ', U'ộ'},
    {U'ơ', U'ớ', U'ờ', U'ở', U'ỡ', U'ợ'}, {U'u', U'ú', U'ù', U'ủ', U'ũ', U'ụ'},
    {U'ư', U'ứ', U'ừ', U'ử', U'ữ', U'ự'}, {U'y', U'ý', U'ỳ', U'ỷ', U'ỹ', U'ỵ'},
};

// Base letter and mark of each LETTER_TABLE row.
struct LetterRow {
    std::uint8_t base;
    Mark mark;
};
inline constexpr std::array<LetterRow, 12> LETTER_ROWS{{
    {'a', Mark::None},
    {'a', Mark::Breve},
    {'a', Mark::Circumflex},
    {'e', Mark::None},
    {'e', Mark::Circumflex},
    {'i', Mark::None},
    {'o', Mark::None},
    {'o', Mark::Circumflex},
    {'o', Mark::Horn},
    {'u', Mark::None},
    {'u', Mark::Horn},
    {'y', Mark::None},
}};

// What decompose_letter tells of a code point. letter_case: 0 lower case or uncased,
// 1 upper case, 2 not a letter of the Vietnamese alphabet (the other fields then
// carry no meaning). base is the lower-case base letter, or for any ASCII character
// the character itself in lower case.
struct LetterParts {
    std::uint8_t letter_case = 2;
    Mark mark = Mark::None;
    std::uint8_t base = 0;
    Tone tone = Tone::None;
    friend constexpr bool operator==(const LetterParts&, const LetterParts&) = default;
};

namespace letters_detail {

// Upper case of the letters the alphabet composes to.
constexpr char32_t upper_of(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    // Latin Extended-A pairs, upper case first, as far as the alphabet needs them.
    if ((c >= 0x101 && c <= 0x137) || (c >= 0x14B && c <= 0x177)) return c % 2 == 1 ? c - 1 : c;
    if (c == 0x1A1 || c == 0x1B0) return c - 1;  // ơ ư
    // Latin Extended Additional: the pairs hold every toned vowel.
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return c % 2 == 1 ? c - 1 : c;
    return c;
}

constexpr std::size_t row_of(std::uint8_t base, Mark mark) {
    switch (base) {
        case 'a':
            return mark == Mark::Circumflex ? 2 : mark == Mark::Breve ? 1 : 0;
        case 'e':
            return mark == Mark::Circumflex ? 4 : 3;
        case 'i':
            return 5;
        case 'o':
            return mark == Mark::Horn ? 8 : mark == Mark::Circumflex ? 7 : 6;
        case 'u':
            return mark == Mark::Horn ? 10 : 9;
        default:
            return 11;
    }
}

// compose_letter for a to z, by mark, case, letter and tone: each letter is
// looked up once.
inline constexpr std::size_t MARKS = 5;
inline constexpr std::size_t TONES = 6;

}  // namespace letters_detail

// The code point of a letter. A mark that does not belong to the base letter is
// ignored, and so is a tone on a consonant.
constexpr char32_t compose_letter(bool upper, Mark mark, std::uint8_t base, Tone tone) {
    char32_t c = base;
    if (is_vowel(base)) {
        auto column = static_cast<std::size_t>(tone);
        c = LETTER_TABLE[letters_detail::row_of(base, mark)][column < 6 ? column : 0];
    } else if (base == 'd' && mark == Mark::Stroke) {
        c = U'đ';
    }
    return upper ? letters_detail::upper_of(c) : c;
}

namespace letters_detail {

inline constexpr auto GLYPHS = [] {
    std::array<char32_t, MARKS * 2 * 26 * TONES> t{};
    for (std::size_t m = 0; m < MARKS; ++m) {
        for (std::size_t u = 0; u < 2; ++u) {
            for (std::size_t b = 0; b < 26; ++b) {
                for (std::size_t tone = 0; tone < TONES; ++tone)
                    t[((m * 2 + u) * 26 + b) * TONES + tone] =
                        compose_letter(u != 0, static_cast<Mark>(m),
                                       static_cast<std::uint8_t>('a' + b), static_cast<Tone>(tone));
            }
        }
    }
    return t;
}();

}  // namespace letters_detail

// compose_letter by one table look-up for a to z.
constexpr char32_t glyph_of(bool upper, Mark mark, std::uint8_t base, Tone tone) {
    const auto b = static_cast<unsigned>(base - 'a');
    const auto m = static_cast<std::size_t>(mark), t = static_cast<std::size_t>(tone);
    if (b < 26 && m < letters_detail::MARKS && t < letters_detail::TONES)
        return letters_detail::GLYPHS[((m * 2 + (upper ? 1 : 0)) * 26 + b) * letters_detail::TONES +
                                      t];
    return compose_letter(upper, mark, base, tone);
}

// compose_letter without a tone.
constexpr char32_t plain_glyph(bool upper, Mark mark, std::uint8_t base) {
    return glyph_of(upper, mark, base, Tone::None);
}

LetterParts decompose_letter(char32_t c);

}  // namespace mirtel
