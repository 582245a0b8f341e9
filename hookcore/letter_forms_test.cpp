/*
 * Compares the cached letter forms with encode_charset and charset_backspaces for four output
 * sets, then checks that text with a character outside the tables is refused. Both tests go
 * through letter_forms, so they use the same shared instances as other callers.
 */
#include "hookcore/letter_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "core/unicode.h"

namespace mirtel {
namespace {

constexpr Charset SETS[] = {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3,
                            Charset::VniWindows};

// encode_charset is the oracle: the forms are a cache of it, letter by letter.
TEST(LetterForms, AgreeWithEncodeCharsetOnEveryLetterAndOnWords) {
    // One long word of all 128 ASCII characters, NUL included, and each table letter, so that no
    // cached entry goes unchecked.
    std::u32string letters;
    for (char32_t c = 0; c < 128; ++c) letters.push_back(c);
    for (const CharsetRow& row : CHARSET_TABLE) letters.push_back(row.letter);
    const std::u32string words[] = {letters, U"Tiếng Việt", U"ĐƯỜNG ỐNG", U"nước", U"x"};
    for (Charset set : SETS) {
        const LetterForms& forms = letter_forms(set);
        for (const std::u32string& word : words) {
            SCOPED_TRACE(std::string(charset_name(set)) + " " + unicode::encode_utf8(word));
            // encode writes MAX_FORM slots for each character even when its form is shorter, so
            // the buffer needs the full room; it is cut to the returned length afterwards.
            std::u32string out(word.size() * LetterForms::MAX_FORM, U'\0');
            const auto length = forms.encode(word, out.data());
            ASSERT_TRUE(length.has_value());
            out.resize(*length);
            EXPECT_EQ(out, encode_charset(word, set));
            // 1000 is longer than any of the words and so covers the whole-word case; 3 does the
            // same for "x".
            for (std::uint64_t backspaces : {0, 1, 3, 1000}) {
                EXPECT_EQ(forms.width(word, backspaces), charset_backspaces(set, word, backspaces))
                    << backspaces << " backspaces";
            }
        }
    }
}

TEST(LetterForms, TextBeyondTheLettersIsLeftToEncodeCharset) {
    for (Charset set : SETS) {
        const LetterForms& forms = letter_forms(set);
        char32_t out[3 * LetterForms::MAX_FORM];
        EXPECT_FALSE(forms.encode(U"a₫b", out).has_value()) << charset_name(set);
        // The plain e has a form but the combining accent has none, and one such character refuses
        // the whole text.
        EXPECT_FALSE(forms.encode(U"e\u0301", out).has_value()) << charset_name(set);
        EXPECT_FALSE(forms.width(U"a😀", 1).has_value()) << charset_name(set);
        // With no backspaces width looks at no character, so the emoji doesn't matter and the
        // answer is 0, not nothing.
        EXPECT_EQ(forms.width(U"a😀", 0), 0u) << charset_name(set);
    }
}

}  // namespace
}  // namespace mirtel
