/*
 * Splits a code point back into case, mark, base letter and tone, the reverse of compose_letter.
 * The table of non-ASCII letters is filled at compile time through compose_letter itself, so both
 * directions follow LETTER_TABLE. decompose_letter answers ASCII by arithmetic and looks up the
 * rest by binary search; a character with no entry gets the default LetterParts, whose letter_case
 * is 2.
 */
#include "core/render_letters.h"

#include <algorithm>

namespace mirtel {
namespace {

// Every non-ASCII letter of the alphabet, lower and upper case, sorted by code
// point for decompose_letter.
struct LetterEntry {
    char32_t c;
    LetterParts parts;
};
using LetterIndex = std::array<LetterEntry, 134>;

// The 12 rows of 6 tones less the 6 plain vowels give 66 letters, and đ makes 67; in both cases
// they fill the 134 entries exactly.
constexpr LetterIndex make_letter_index() {
    LetterIndex index{};
    std::size_t n = 0;
    auto add = [&](Mark mark, std::uint8_t base, Tone tone) {
        const char32_t lower = compose_letter(false, mark, base, tone);
        index[n++] = {lower, {.letter_case = 0, .mark = mark, .base = base, .tone = tone}};
        index[n++] = {letters_detail::upper_of(lower),
                      {.letter_case = 1, .mark = mark, .base = base, .tone = tone}};
    };
    for (const LetterRow& row : LETTER_ROWS) {
        for (std::uint8_t t = 0; t < 6; ++t) {
            if (row.mark == Mark::None && t == 0) continue;  // plain ASCII vowels
            add(row.mark, row.base, static_cast<Tone>(t));
        }
    }
    add(Mark::Stroke, 'd', Tone::None);
    std::sort(index.begin(), index.end(),
              [](const LetterEntry& a, const LetterEntry& b) { return a.c < b.c; });
    return index;
}

constexpr LetterIndex LETTER_INDEX = make_letter_index();

}  // namespace

LetterParts decompose_letter(char32_t c) {
    if (c < 0x80) {
        const bool upper = c >= U'A' && c <= U'Z';
        return {.letter_case = static_cast<std::uint8_t>(upper ? 1 : 0),
                .base = static_cast<std::uint8_t>(upper ? c + 0x20 : c)};
    }
    if (c == 0x212A) return {.letter_case = 1, .base = 'k'};  // KELVIN SIGN lower-cases to k
    const auto* it = std::lower_bound(LETTER_INDEX.begin(), LETTER_INDEX.end(), c,
                                      [](const LetterEntry& e, char32_t v) { return e.c < v; });
    // lower_bound gives the first entry not below c, which may be another letter: ç (0xE7) lands
    // on è (0xE8).
    if (it != LETTER_INDEX.end() && it->c == c) return it->parts;
    return {};
}

}  // namespace mirtel
