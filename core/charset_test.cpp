/*
 * Checks the character sets from the table upwards: first the rules that its rows must keep, then
 * encoding, deletion counts, decoding, and the guess of which set a text is in. Examples fix known
 * results, while loops over the table, the single bytes and the code points below U+2000 look for
 * exceptions. Legacy text appears throughout as characters numbered like their bytes, passed to
 * the decoder as UTF-8. The round-trip test relies on the table holding both cases of a letter,
 * which the table test establishes.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/render.h"
#include "core/test_text.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

using testing::hex;
using testing::utf8;

std::u32string u32(std::string_view s) { return unicode::decode_utf8_lossy(s); }

TEST(CharsetTable, SortedPairsOfUpperAndLower) {
    for (std::size_t i = 0; i < CHARSET_TABLE.size(); ++i) {
        const CharsetRow& row = CHARSET_TABLE[i];
        SCOPED_TRACE(utf8(std::u32string(1, row.letter)));
        if (i > 0) {
            // Strictly less, so a letter may not appear twice either.
            EXPECT_LT(CHARSET_TABLE[i - 1].letter, row.letter);
        }
        // Each letter's other case is in the table too.
        char32_t other = unicode::is_uppercase(row.letter)
                             ? unicode::lower_mapping(row.letter).chars[0]
                             : unicode::upper_mapping(row.letter).chars[0];
        // A plain scan, so that this check does not depend on the lookup functions tested further
        // down.
        EXPECT_TRUE(std::any_of(CHARSET_TABLE.begin(), CHARSET_TABLE.end(),
                                [&](const CharsetRow& r) { return r.letter == other; }));
        // Keeps TCVN3 letters clear of ASCII, so that plain letters and punctuation in the same
        // text cannot be mistaken for them.
        EXPECT_GE(row.tcvn3, 0xA1);
        EXPECT_GE(row.vni[0], 0x41);
        // A two-byte VNI-Windows letter is its base (ASCII, or ơ, ư in their
        // one-byte forms) followed by a mark byte.
        if (row.vni_size() == 2) {
            // Looks up the first byte alone. For ớ, written F4 F9, the base F4 is not ASCII and
            // must itself be the one-byte letter ơ.
            auto base = find_legacy_char(std::span(row.vni.data(), 1), Charset::VniWindows);
            bool ascii = row.vni[0] < 0x80;
            EXPECT_TRUE(ascii || base) << "VNI base byte " << int(row.vni[0]);
        }
    }
}

// Vie, U+0323, U+0302, t shows the two steps of composite Unicode: the marks first join into ệ,
// which is then split into ê and U+0323, giving five characters for Việt. In VNI-Windows ớ becomes
// its base F4 and the mark byte F9.
TEST(EncodeCharset, Examples) {
    struct Row {
        Charset charset;
        std::u32string text, encoded;
    } rows[] = {
        {Charset::Unicode, U"a\u0301", U"a\u0301"},  // no normalisation
        {Charset::Unicode, U"Việt", U"Việt"},
        {Charset::UnicodeComposite, U"Việt", U"Viê\u0323t"},
        {Charset::UnicodeComposite, U"Vie\u0323\u0302t", U"Viê\u0323t"},
        {Charset::UnicodeComposite, U"ấ Ờ đư", U"â\u0301 Ơ\u0300 đư"},
        {Charset::UnicodeComposite, U"a\u0301", U"a\u0301"},
        {Charset::Tcvn3, U"Áá", U"\u00B8\u00B8"},
        {Charset::Tcvn3, U"Ââ", U"\u00A2\u00A9"},
        {Charset::Tcvn3, U"a\u0301", U"\u00B8"},  // normalised first
        {Charset::Tcvn3, U"Tiếng Việt!", U"Ti\u00D5ng Vi\u00D6t!"},
        {Charset::VniWindows, U"Ấ", U"A\u00C1"},
        {Charset::VniWindows, U"ớ", U"\u00F4\u00F9"},
        {Charset::VniWindows, U"Đ", U"\u00D1"},
        {Charset::VniWindows, U"ß€😀", U"ß€😀"},  // not in the table: unchanged
    };
    for (const Row& r : rows) {
        // Compared as hex, so that a failure shows combining marks and legacy characters by
        // number.
        EXPECT_EQ(hex(encode_charset(r.text, r.charset)), hex(r.encoded))
            << charset_name(r.charset) << " of " << utf8(r.text);
    }
}

TEST(EncodeCharset, LegacyRoundTripOfEveryLetter) {
    for (const CharsetRow& row : CHARSET_TABLE) {
        std::u32string one(1, row.letter);
        for (Charset c : {Charset::Tcvn3, Charset::VniWindows}) {
            std::string back = decode_legacy(utf8(encode_charset(one, c)), c);
            // TCVN3 shares most toned upper-case bytes with lower case.
            std::u32string expected = one;
            // Á and á share the byte B8, so á is expected back for both. Â is A2 and â is A9, so
            // that pair stays apart, which is why the bytes of the two rows are compared instead
            // of assuming that capitals are lost.
            if (c == Charset::Tcvn3 && unicode::is_uppercase(row.letter)) {
                char32_t lower = unicode::lower_mapping(row.letter).chars[0];
                auto it = std::find_if(CHARSET_TABLE.begin(), CHARSET_TABLE.end(),
                                       [&](const CharsetRow& r) { return r.letter == lower; });
                if (it->tcvn3 == row.tcvn3) expected = std::u32string(1, lower);
            }
            EXPECT_EQ(back, utf8(expected)) << charset_name(c);
        }
    }
}

// Composite Unicode writes each toned Vietnamese letter as its toneless letter and
// one combining tone mark, and leaves every other code point as it is; either way
// the text means the same in form C.
TEST(EncodeCharset, CompositeSplitsOnlyTheToneOfEveryLetter) {
    // The circumflex, breve and horn are missing on purpose: splitting one of them off would fail
    // the test.
    const std::u32string_view tone_marks = U"\u0300\u0301\u0303\u0309\u0323";
    // The range reaches past U+1EFF, the end of the block that holds the toned Vietnamese letters.
    for (char32_t c = 1; c < 0x2000; ++c) {
        const std::u32string one(1, c);
        if (unicode::to_nfc(one) != one) continue;  // encoding starts from form C
        const std::u32string got = encode_charset(one, Charset::UnicodeComposite);
        const LetterParts parts = decompose_letter(c);
        // A letter_case of 2 stands for a code point that is not one of these letters. So é must
        // give two characters, while ê, which has a mark but no tone, must give one.
        const bool toned = parts.letter_case != 2 && parts.tone != Tone::None;
        // Has to stop the test on failure, because the second character is read below.
        ASSERT_EQ(got.size(), toned ? 2u : 1u) << "U+" << std::hex << static_cast<unsigned>(c);
        if (toned) {
            EXPECT_NE(tone_marks.find(got[1]), std::u32string_view::npos) << hex(got);
            EXPECT_EQ(decompose_letter(got[0]).tone, Tone::None) << hex(got);
        }
        EXPECT_EQ(hex(unicode::to_nfc(got)), hex(unicode::to_nfc(one)));
    }
}

TEST(CharsetBackspaces, DeletionsCountCharactersOnScreen) {
    struct Row {
        Charset charset;
        std::u32string word;
        // The first number counts letters of the word, the second the characters that stand for
        // them on screen. Two letters of việt in VNI-Windows are ệ, a base and a mark byte, and t,
        // so 3; TCVN3 has one byte for ệ, so 2. Asking for 9 of ấn stops at the word: 2 + 1 = 3.
        std::uint64_t backspaces, expected;
    } rows[] = {
        {Charset::Unicode, U"ấ", 1, 1},
        {Charset::UnicodeComposite, U"ấ", 1, 2},
        {Charset::UnicodeComposite, U"việt", 2, 3},  // ệ t
        {Charset::UnicodeComposite, U"việt", 1, 1},
        {Charset::UnicodeComposite, U"đư", 2, 2},
        {Charset::VniWindows, U"việt", 2, 3},
        {Charset::VniWindows, U"Đ", 1, 1},
        {Charset::VniWindows, U"ơ", 1, 1},
        {Charset::VniWindows, U"ớ", 1, 2},
        {Charset::Tcvn3, U"việt", 2, 2},
        {Charset::UnicodeComposite, U"ấn", 9, 3},  // more than the word: the whole word
        {Charset::UnicodeComposite, U"", 1, 0},
        {Charset::VniWindows, U"ba", 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(charset_backspaces(r.charset, r.word, r.backspaces), r.expected)
            << charset_name(r.charset) << " " << utf8(r.word) << " " << r.backspaces;
    }
}

// In D1 F6 F4 F8 n g the first two bytes are Đ and ư by themselves. F4 alone would be ơ, but with
// the mark byte F8 after it the pair is read as ờ, so a pair has to be tried before a single byte.
TEST(DecodeLegacy, Examples) {
    struct Row {
        Charset charset;
        std::u32string text;
        std::string decoded;
    } rows[] = {
        {Charset::Tcvn3, U"\u00B5", "à"},  // never À
        {Charset::Tcvn3, U"\u00A2\u00A9", "Ââ"},
        {Charset::Tcvn3, U"Ti\u00D5ng Vi\u00D6t", "Tiếng Việt"},
        {Charset::VniWindows, U"a\u00F8", "à"},
        {Charset::VniWindows, U"a\u0300",
         "à"},  // a then a character above U+00FF: two characters, then form C
        {Charset::VniWindows, U"a\u1EA0", "aẠ"},
        {Charset::VniWindows, U"Tie\u00E1ng Vie\u00E4t", "Tiếng Việt"},
        {Charset::VniWindows, U"\u00D1\u00F6\u00F4\u00F8ng", "Đường"},
        {Charset::VniWindows, U"\u00F8", "\u00F8"},  // a mark byte alone is no letter
        {Charset::Tcvn3, U"e\u0301", "é"},           // no legacy letter: just form C
        {Charset::Tcvn3, U"", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(decode_legacy(utf8(r.text), r.charset), r.decoded)
            << charset_name(r.charset) << " " << hex(r.text);
    }
    // Any selector other than TCVN3 reads VNI-Windows.
    EXPECT_EQ(decode_legacy(utf8(U"a\u00F8"), Charset::Unicode), "à");
    // The input must be UTF-8: a bare byte FF is not taken as a TCVN3 byte but replaced.
    EXPECT_EQ(decode_legacy("\xFF", Charset::Tcvn3), "\uFFFD");
}

TEST(FindLegacyChar, AgreesWithTheDecoderOnEveryByteAndPair) {
    for (Charset c : {Charset::Tcvn3, Charset::VniWindows}) {
        // The single bytes are tried in full, ASCII included; pairs are covered by the examples
        // after the loop.
        for (unsigned a = 0; a < 256; ++a) {
            std::uint8_t one[1] = {static_cast<std::uint8_t>(a)};
            auto letter = find_legacy_char(one, c);
            // A byte that is no letter in the set is expected to stay the character of the same
            // number.
            std::string expected =
                letter ? utf8(std::u32string(1, *letter)) : utf8(std::u32string(1, a));
            ASSERT_EQ(decode_legacy(utf8(std::u32string(1, a)), c),
                      utf8(unicode::to_nfc(u32(expected))))
                << charset_name(c) << " byte " << a;
        }
    }
    // B8 stands for both Á and á, and the lookup must settle on the lower case as the decoder
    // does.
    std::uint8_t shared[1] = {0xB8};
    EXPECT_EQ(find_legacy_char(shared, Charset::Tcvn3), U'á');
    std::uint8_t pair[2] = {0x41, 0xC1};
    EXPECT_EQ(find_legacy_char(pair, Charset::VniWindows), U'Ấ');
    // TCVN3 letters are one byte long, so a pair finds nothing, whatever its bytes.
    EXPECT_EQ(find_legacy_char(pair, Charset::Tcvn3), std::nullopt);
}

// A word counts when it holds Vietnamese letters beyond ASCII: in "việt-nam, đẹp." việt and đẹp
// give 2 and nam adds nothing. Straße and ñandú have other such letters and do not count. The same
// sentence must give 4 whether its letters are precomposed or split into marks.
TEST(CountVietnameseWords, Texts) {
    struct Row {
        std::string text;
        std::size_t count;
    } rows[] = {
        {"Tiếng Việt rất hay", 3},  // hay is ASCII only
        {"plain ASCII text", 0},
        {"", 0},
        {"Tôi yêu Hà Nội", 4},
        {"To\u0302i ye\u0302u Ha\u0300 No\u0323\u0302i", 4},  // decomposed
        {"Tôi yêu Ha\u0300 Nô\u0323i", 4},                    // composite Unicode
        {"TIẾNG VIỆT", 2},
        {"việt-nam, đẹp.", 2},
        {"Straße ñandú", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(count_vietnamese_words(r.text), r.count) << r.text;
}

TEST(DetectLegacyCharset, Texts) {
    // One sentence feeds the Unicode and legacy rows, so the encoding alone decides the answer.
    std::u32string words = U"Tôi yêu tiếng Việt của chúng ta, Hà Nội mùa thu";
    struct Row {
        const char* what;
        std::string text;
        std::optional<Charset> charset;
    } rows[] = {
        {"precomposed Unicode", utf8(words), std::nullopt},
        {"composite Unicode", utf8(encode_charset(words, Charset::UnicodeComposite)), std::nullopt},
        {"TCVN3", utf8(encode_charset(words, Charset::Tcvn3)), Charset::Tcvn3},
        {"VNI-Windows", utf8(encode_charset(words, Charset::VniWindows)), Charset::VniWindows},
        {"ASCII", "hello world", std::nullopt},
    };
    for (const Row& r : rows) {
        auto got = detect_legacy_charset(r.text);
        EXPECT_EQ(got, r.charset) << r.what << ": got " << (got ? charset_name(*got) : "nothing");
    }
    // Converting composite text keeps â, ê and ô: nothing is chosen, so nothing
    // is rewritten.
    std::string composite = utf8(encode_charset(U"Tôi yêu Hà Nội", Charset::UnicodeComposite));
    EXPECT_EQ(detect_legacy_charset(composite), std::nullopt);
}

TEST(CharsetNames, RoundTrip) {
    for (Charset c :
         {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3, Charset::VniWindows}) {
        EXPECT_EQ(parse_charset(charset_name(c)), c);
    }
    // An unknown name gives no value instead of falling back to a default set.
    EXPECT_EQ(parse_charset("utf8"), std::nullopt);
}

}  // namespace
}  // namespace mirtel
