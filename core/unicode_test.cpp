// Unicode services on both targets. The full comparison with ICU is native-only
// (unicode_icu_test.cpp); these rows check what the system leans on, so the Windows
// build's tables are checked too.
#include "core/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace mirtel::unicode {
namespace {

std::string show(std::u32string_view s) { return encode_utf8(s); }

TEST(Utf8, WellFormedTextRoundTrips) {
    for (std::string text : {"", "abc", "Tiếng Việt", "Σ ς", "\xF0\x9F\x98\x80", "a\0b"}) {
        auto cps = decode_utf8(text);
        ASSERT_TRUE(cps) << text;
        EXPECT_EQ(encode_utf8(*cps), text);
        EXPECT_TRUE(is_utf8(text));
    }
    EXPECT_EQ(decode_utf8("\xF0\x9F\x98\x80"), std::u32string(1, 0x1F600));
}

TEST(Utf8, MalformedBytesAreRefused) {
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"lone continuation", "a\x80"},          {"cut two-byte", "\xC3"},
        {"cut four-byte", "\xF0\x9F\x98"},       {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"}, {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},  {"invalid lead", "\xFF"},
        {"bad continuation", "\xE1\x41\x41"},
    };
    for (const Row& r : rows) {
        EXPECT_FALSE(decode_utf8(r.bytes)) << r.what;
        EXPECT_FALSE(is_utf8(r.bytes)) << r.what;
    }
}

TEST(Utf8, UnencodableCodePointsBecomeReplacement) {
    EXPECT_EQ(encode_utf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(Properties, SampleCodePoints) {
    struct Row {
        char32_t c;
        bool alphabetic, uppercase, white_space;
        NumericType numeric;
    } rows[] = {
        {U'a', true, false, false, NumericType::None},
        {U'Ệ', true, true, false, NumericType::None},
        {U'đ', true, false, false, NumericType::None},
        {0x0301, false, false, false, NumericType::None},  // combining acute: not a letter
        {0x00AA, true, false, false, NumericType::None},   // feminine ordinal
        {U' ', false, false, true, NumericType::None},
        {0x3000, false, false, true, NumericType::None},
        {0x00A0, false, false, true, NumericType::None},
        {0x200B, false, false, false, NumericType::None},  // zero-width space is not white space
        {U'7', false, false, false, NumericType::DecimalDigit},
        {0x0663, false, false, false, NumericType::DecimalDigit},
        {0x2166, true, true, false, NumericType::LetterNumber},  // Roman numeral seven
        {0x00BD, false, false, false, NumericType::OtherNumber},
        {0x1F600, false, false, false, NumericType::None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(std::u32string(1, r.c)));
        EXPECT_EQ(is_alphabetic(r.c), r.alphabetic);
        EXPECT_EQ(is_uppercase(r.c), r.uppercase);
        EXPECT_EQ(is_white_space(r.c), r.white_space);
        EXPECT_EQ(numeric_type_name(numeric_type(r.c)), numeric_type_name(r.numeric));
    }
}

TEST(CaseMapping, FullMappingsOfStrings) {
    struct Row {
        std::u32string text, lower, upper;
    } rows[] = {
        {U"Tiếng VIỆT", U"tiếng việt", U"TIẾNG VIỆT"},
        {U"Đường", U"đường", U"ĐƯỜNG"},
        {U"straße", U"straße", U"STRASSE"},
        {U"İ", U"i\u0307", U"İ"},
        {U"ŉ", U"ŉ", U"ʼN"},
        {U"ΣΑΣ", U"σας", U"ΣΑΣ"},                 // final sigma at the word's end only
        {U"Σ", U"σ", U"Σ"},                       // a lone sigma is not final
        {U"ΑΣ Σ", U"ας σ", U"ΑΣ Σ"},              // a space is no case-ignorable
        {U"ΑΣ\u0301", U"ας\u0301", U"ΑΣ\u0301"},  // marks after it are skipped
    };
    for (const Row& r : rows) {
        EXPECT_EQ(show(to_lower(r.text)), show(r.lower));
        EXPECT_EQ(show(to_upper(r.text)), show(r.upper));
    }
    EXPECT_EQ(to_lower_utf8("ĐC"), "đc");
    EXPECT_EQ(lower_mapping(U'İ').count, 2);
    EXPECT_EQ(upper_mapping(U'ﬃ').view(), U"FFI");
}

TEST(Normalisation, VietnameseAndHangul) {
    struct Row {
        std::u32string composed, decomposed;
    } rows[] = {
        {U"Việt", U"Vie\u0323\u0302t"},  // dot below (220) before circumflex (230)
        {U"ấ", U"a\u0302\u0301"},
        {U"Ờ", U"O\u031B\u0300"},
        {U"đ", U"đ"},  // the stroke does not decompose
        {U"\uAC01", U"\u1100\u1161\u11A8"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(show(to_nfd(r.composed)), show(r.decomposed));
        EXPECT_EQ(show(to_nfc(r.decomposed)), show(r.composed));
    }
    // Marks in either order come out in canonical order; the dot below sorts first.
    EXPECT_EQ(show(to_nfc(U"e\u0323\u0302")), show(U"ệ"));
    EXPECT_EQ(show(to_nfc(U"e\u0302\u0323")), show(U"ệ"));
    // Composite Unicode as some applications write it: base with circumflex, then tone.
    EXPECT_EQ(show(to_nfc(U"â\u0301")), show(U"ấ"));
    // A singleton decomposition never recomposes.
    EXPECT_EQ(show(to_nfc(U"\u212B")), show(U"Å"));
    EXPECT_TRUE(is_nfc(U"Tiếng Việt"));
    EXPECT_FALSE(is_nfc(U"a\u0301"));
}

TEST(Trim, WhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim(U"\u3000 btw\t\u00A0"), U"btw");
    EXPECT_EQ(trim(U"  "), U"");
    EXPECT_EQ(trim_utf8("\xE3\x80\x80 b t w \n"), "b t w");
    EXPECT_EQ(trim_utf8(" \xFF "), "\xFF");
    EXPECT_EQ(trim_utf8("\xC3\xA1 "), "\xC3\xA1");
}

}  // namespace
}  // namespace mirtel::unicode

namespace mirtel {
namespace {

TEST(Utf16, StrictLossyAndBack) {
    const std::u16string text = u"Tiếng Việt \U0001F600";
    EXPECT_EQ(utf16_to_utf8(text), "Tiếng Việt \U0001F600");
    EXPECT_EQ(utf8_to_utf16("Tiếng Việt \U0001F600"), text);
    const std::u16string broken = {u'a', 0xD800, u'b'};
    EXPECT_EQ(utf16_to_utf8(broken), std::nullopt);
    EXPECT_EQ(utf16_to_utf8_lossy(broken), "a\uFFFDb");
    EXPECT_EQ(until_nul(std::u16string_view(u"ab\0cd", 5)), u"ab");
    EXPECT_EQ(utf8_to_utf16("a\xFF"
                            "b"),
              u"a\uFFFDb");
}

}  // namespace
}  // namespace mirtel
