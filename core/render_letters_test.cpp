/*
 * Checks that compose_letter and decompose_letter undo each other over the whole letter table in
 * both cases, and that characters outside the alphabet get letter_case 2. The first test walks
 * LETTER_ROWS and LETTER_TABLE by one shared row index and then pins single results; the second
 * feeds the search characters that have no entry.
 */
#include "core/render_letters.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_text.h"

namespace mirtel {
namespace {

using testing::utf8;

TEST(Letters, ComposeAndDecomposeRoundTrip) {
    for (std::size_t row = 0; row < LETTER_ROWS.size(); ++row) {
        for (std::uint8_t t = 0; t < 6; ++t) {
            const auto tone = static_cast<Tone>(t);
            const char32_t lower = LETTER_TABLE[row][t];
            const LetterRow r = LETTER_ROWS[row];
            EXPECT_EQ(compose_letter(false, r.mark, r.base, tone), lower);
            const char32_t upper = compose_letter(true, r.mark, r.base, tone);
            // upper_of returns its argument when no range matches, so an unequal result shows that
            // the letter is covered.
            EXPECT_NE(upper, lower) << utf8(std::u32string(1, lower)) << " has an upper case";
            for (char32_t c : {lower, upper}) {
                const LetterParts p = decompose_letter(c);
                EXPECT_EQ(compose_letter(p.letter_case == 1, p.mark, p.base, p.tone), c)
                    << utf8(std::u32string(1, c));
            }
            EXPECT_EQ(decompose_letter(upper).letter_case, 1);
        }
    }
    EXPECT_EQ(compose_letter(true, Mark::Stroke, 'd', Tone::None), U'Đ');
    EXPECT_EQ(decompose_letter(U'Đ'),
              (LetterParts{.letter_case = 1, .mark = Mark::Stroke, .base = 'd'}));
    EXPECT_EQ(
        decompose_letter(U'Ắ'),
        (LetterParts{.letter_case = 1, .mark = Mark::Breve, .base = 'a', .tone = Tone::Acute}));
    // A digit counts as uncased, not as foreign: ASCII input gets letter_case 0 or 1.
    EXPECT_EQ(decompose_letter(U'7'), (LetterParts{.letter_case = 0, .base = '7'}));
    EXPECT_EQ(decompose_letter(U'G'), (LetterParts{.letter_case = 1, .base = 'g'}));
    // A mark that does not belong to the vowel is ignored; a tone on a consonant too.
    EXPECT_EQ(compose_letter(false, Mark::Breve, 'e', Tone::Grave), U'è');
    EXPECT_EQ(compose_letter(false, Mark::None, 'b', Tone::Acute), U'b');
}

TEST(Letters, OtherCharactersAreNotVietnameseLetters) {
    // The misses end at different places in the sorted index: U+1E9E falls in the gap before Ạ
    // (U+1EA0), while U+1EFA lies past the last entry ỹ (U+1EF9), where the search returns end().
    for (char32_t c : {U'ç', U'ñ', U'ā', U'ǎ', U'€', U'ж', U'\u0301', U'\u1EFA', U'\u1E9E'}) {
        EXPECT_EQ(decompose_letter(c).letter_case, 2) << utf8(std::u32string(1, c));
    }
    EXPECT_EQ(decompose_letter(U'É').letter_case, 1);
}

}  // namespace
}  // namespace mirtel
