// The generated Unicode tables against ICU, over every code point and over a large
// set of strings built to exercise composition, reordering, Hangul and final sigma.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <random>
#include <string>
#include <vector>

#include "core/test_text.h"
#include "core/unicode.h"

namespace mirtel::unicode {
namespace {

// Surrogates pass through unchanged, so callers have to keep them out for the result to be valid
// UTF-16.
std::u16string to_utf16(std::u32string_view s) {
    std::u16string out;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            // 0x10000 is a multiple of 0x400, so the low ten bits are the same without subtracting
            // it.
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Takes the unit after a high surrogate as its partner without checking it, which is enough for
// the well-formed text ICU returns for well-formed input.
std::u32string from_utf16(std::u16string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        }
        out.push_back(c);
    }
    return out;
}

using IcuStringFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Runs one of ICU's whole-string case functions, which share the IcuStringFn signature, with the
// conversions to and from UTF-16 around it.
std::u32string icu_case(IcuStringFn fn, std::u32string_view s) {
    std::u16string in = to_utf16(s);
    // A full case mapping gives at most three code points for one. The extra 8 keeps the buffer
    // non-empty for an empty input.
    std::u16string out(in.size() * 3 + 8, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
           reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "", &err);
    EXPECT_TRUE(U_SUCCESS(err));
    // n is the length ICU reports, so this cuts off the zero padding that from_utf16() would
    // otherwise return as characters.
    out.resize(static_cast<std::size_t>(n));
    return from_utf16(out);
}

std::u32string icu_normalize(const UNormalizer2* norm, std::u32string_view s) {
    std::u16string in = to_utf16(s);
    // Canonical decomposition can make four units of one: U+1F82 becomes alpha and three marks.
    std::u16string out(in.size() * 4 + 8, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = unorm2_normalize(
        norm, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
        reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err));
    out.resize(static_cast<std::size_t>(n));
    return from_utf16(out);
}

using mirtel::testing::hex;

// A lone surrogate has no valid UTF-16 form, so the tests that hand strings to ICU leave these
// out.
bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Reduces ICU's general category to the three numeric ones; all others count as None.
NumericType icu_numeric(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
            return NumericType::DecimalDigit;
        case U_LETTER_NUMBER:
            return NumericType::LetterNumber;
        case U_OTHER_NUMBER:
            return NumericType::OtherNumber;
        default:
            return NumericType::None;
    }
}

TEST(UnicodeAgainstIcu, SameUnicodeVersion) {
    // Both sides must describe the same Unicode version, or differences are expected.
    UVersionInfo v;
    u_getUnicodeVersion(v);
    // Compares the major version only. EXPECT lets the other tests run, and their failures then
    // show which characters differ.
    EXPECT_EQ(v[0], 15) << "ICU's Unicode version changed; regenerate against the matching UCD";
}

TEST(UnicodeAgainstIcu, PropertiesOfEveryCodePoint) {
    int failures = 0;
    // Surrogates are included, since properties are asked by number and no UTF-16 string is built.
    // The limit of 20 failures keeps a broken table from flooding the log with over a million
    // messages.
    for (char32_t c = 0; c <= 0x10FFFF && failures < 20; ++c) {
        auto u = static_cast<UChar32>(c);
        bool ok =
            is_alphabetic(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) &&
            is_uppercase(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_UPPERCASE)) &&
            is_white_space(c) == static_cast<bool>(u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) &&
            numeric_type(c) == icu_numeric(c) && combining_class(c) == u_getCombiningClass(u);
        if (!ok) {
            ++failures;
            ADD_FAILURE() << "U+" << hex(std::u32string(1, c)) << ": alphabetic "
                          << is_alphabetic(c) << " uppercase " << is_uppercase(c) << " white space "
                          << is_white_space(c) << " numeric " << numeric_type_name(numeric_type(c))
                          << " ccc " << int(combining_class(c));
        }
    }
}

TEST(UnicodeAgainstIcu, CaseMappingOfEveryCodePoint) {
    int failures = 0;
    for (char32_t c = 0; c <= 0x10FFFF && failures < 20; ++c) {
        if (is_surrogate(c)) continue;
        std::u32string one(1, c);
        // The single-character functions can be compared with ICU's string functions because a
        // string of one character has no neighbours: a lone Σ gives σ on both sides.
        std::u32string lower(lower_mapping(c).view()), upper(upper_mapping(c).view());
        std::u32string icu_lower = icu_case(u_strToLower, one),
                       icu_upper = icu_case(u_strToUpper, one);
        if (lower != icu_lower || upper != icu_upper) {
            ++failures;
            ADD_FAILURE() << "U+" << hex(one) << ": lower " << hex(lower) << " (ICU "
                          << hex(icu_lower) << "), upper " << hex(upper) << " (ICU "
                          << hex(icu_upper) << ")";
        }
    }
}

TEST(UnicodeAgainstIcu, NormalisationOfEveryCodePoint) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    // One check covers both calls, as ICU functions do nothing when err already holds a failure.
    // ASSERT stops here because the instances would be unusable below.
    ASSERT_TRUE(U_SUCCESS(err));
    int failures = 0;
    for (char32_t c = 0; c <= 0x10FFFF && failures < 20; ++c) {
        if (is_surrogate(c)) continue;
        std::u32string one(1, c);
        std::u32string d = to_nfd(one), icu_d = icu_normalize(nfd, one);
        // Covers characters that don't compose back as well: U+0958 stays U+0915 U+093C in form C.
        std::u32string k = to_nfc(one), icu_k = icu_normalize(nfc, one);
        if (d != icu_d || k != icu_k) {
            ++failures;
            ADD_FAILURE() << "U+" << hex(one) << ": NFD " << hex(d) << " (ICU " << hex(icu_d)
                          << "), NFC " << hex(k) << " (ICU " << hex(icu_k) << ")";
        }
    }
}

// Code points that make normalisation and case mapping interesting: every one with a
// decomposition, a non-zero class or a composition role, Hangul jamo and syllables,
// Greek sigma and its neighbours, and Vietnamese letters with their marks.
std::vector<char32_t> interesting_code_points() {
    std::vector<char32_t> pool;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_surrogate(c)) continue;
        std::u32string one(1, c);
        // The last test adds characters that have class 0 and no decomposition but may join the
        // one before them, such as the vowel jamo U+1161.
        if (combining_class(c) != 0 || to_nfd(one) != one || !is_nfc(one)) pool.push_back(c);
    }
    for (char32_t c : {U'a', U'A', U'e', U'o', U'u',  U'y', U'd',      U'Σ',      U'σ',
                       U'ς', U'Α', U'ά', U'.', U'\'', U' ', U'\u00AD', U'\u0345', U'ơ',
                       U'ư', U'ă', U'â', U'İ', U'ß',  U'ŉ', U'ǰ',      U'ﬃ'}) {
        // Some of these are in the pool already; a repeated entry just makes that character a
        // likelier pick.
        pool.push_back(c);
    }
    // The upper bounds are exclusive: 19 leading consonants here, then 21 vowels and 27 trailing
    // consonants. U+11A7 is left out because it is only the base of the trailing ones.
    for (char32_t c = 0x1100; c < 0x1113; ++c) pool.push_back(c);
    for (char32_t c = 0x1161; c < 0x1176; ++c) pool.push_back(c);
    for (char32_t c = 0x11A8; c < 0x11C3; ++c) pool.push_back(c);
    // U+AC00 and U+B098 have no trailing consonant and can still take one; U+AC01 and U+D7A3, the
    // last syllable, have one and can't.
    for (char32_t c : {U'\uAC00', U'\uAC01', U'\uD7A3', U'\uB098'}) pool.push_back(c);
    return pool;
}

TEST(UnicodeAgainstIcu, StringsAgreeWithIcu) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    ASSERT_TRUE(U_SUCCESS(err));
    std::vector<char32_t> pool = interesting_code_points();
    // The fixed seed repeats the same strings on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1), length(1, 8);
    int failures = 0;
    for (int round = 0; round < 300000 && failures < 20; ++round) {
        std::u32string s;
        for (std::size_t n = length(rng); n > 0; --n) s.push_back(pool[pick(rng)]);
        // Keeps both results under a label, so that one loop compares and reports all four
        // operations.
        struct Check {
            const char* what;
            std::u32string ours, icu;
        } checks[] = {
            {"NFC", to_nfc(s), icu_normalize(nfc, s)},
            {"NFD", to_nfd(s), icu_normalize(nfd, s)},
            {"lower", to_lower(s), icu_case(u_strToLower, s)},
            {"upper", to_upper(s), icu_case(u_strToUpper, s)},
        };
        for (const Check& c : checks) {
            if (c.ours != c.icu) {
                ++failures;
                ADD_FAILURE() << c.what << " of " << hex(s) << ": " << hex(c.ours) << ", ICU "
                              << hex(c.icu);
            }
        }
        // Only a true answer is tested. False is allowed for text that is in form C, so it proves
        // nothing. The comparison uses ICU's result, which keeps a fault in to_nfc() from hiding
        // one in is_nfc().
        if (is_nfc(s) && checks[0].icu != s) {
            ++failures;
            ADD_FAILURE() << "is_nfc of " << hex(s) << " is " << is_nfc(s);
        }
    }
}

// Runs of marks longer than the in-place sort handles: a starter, then up to a few
// hundred non-starters of mixed classes (with a few starters and composites among
// them), and the alternating run of thousands that pasted text can hold.
TEST(UnicodeAgainstIcu, LongMarkRunsAgreeWithIcu) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    ASSERT_TRUE(U_SUCCESS(err));
    std::vector<char32_t> marks;
    // Starts at U+0300 because combining_class() returns 0 for everything below it.
    for (char32_t c = 0x300; c <= 0x10FFFF; ++c) {
        if (!is_surrogate(c) && combining_class(c) != 0) marks.push_back(c);
    }
    // U+0F73 and U+0344 decompose into marks alone. U+0F73 has class 0 itself, so a run that it
    // seems to split in the input is joined again once decomposed.
    const char32_t others[] = {U'a', U'ơ', U'ệ', U'\u1EA0', U'\u0F73', U'\u0344', U'\uAC00'};
    std::mt19937 rng(20261226);
    std::vector<std::u32string> cases;
    for (int round = 0; round < 2000; ++round) {
        std::u32string s(1, others[rng() % std::size(others)]);
        // Nine is one more than SHORT_RUN, so a string without further starters reaches the merge
        // sort. Every tenth round goes up to 408 characters, the others up to 48.
        const std::size_t length = 9 + rng() % (round % 10 == 0 ? 400 : 40);
        // Few distinct classes per run, so that equal classes meet and order matters.
        const std::size_t palette = 2 + rng() % 6;
        std::vector<char32_t> picked;
        for (std::size_t k = 0; k < palette; ++k) picked.push_back(marks[rng() % marks.size()]);
        for (std::size_t k = 0; k < length; ++k) {
            // About one character in fifty comes from others, which splits some strings into
            // several runs.
            s.push_back(rng() % 50 == 0 ? others[rng() % std::size(others)]
                                        : picked[rng() % picked.size()]);
        }
        cases.push_back(std::move(s));
    }
    std::u32string alternating = U"a";
    // Even positions hold U+0301 (class 230) and odd ones U+0323 (class 220), so ordering has to
    // bring 5,000 marks forward past the others.
    for (int k = 0; k < 10000; ++k) alternating.push_back(k % 2 ? U'\u0323' : U'\u0301');
    cases.push_back(alternating);
    int failures = 0;
    for (const auto& s : cases) {
        if (failures >= 20) break;
        if (to_nfc(s) != icu_normalize(nfc, s)) {
            ++failures;
            // Prints only the first 60 characters, as the longest case holds 10,001.
            ADD_FAILURE() << "NFC of " << hex(s.substr(0, 60));
        }
        if (to_nfd(s) != icu_normalize(nfd, s)) {
            ++failures;
            ADD_FAILURE() << "NFD of " << hex(s.substr(0, 60));
        }
    }
}

TEST(UnicodeAgainstIcu, FinalSigmaContextsAgreeWithIcu) {
    // A small alphabet, so that sigma meets cased, uncased and case-ignorable
    // neighbours on both sides in every arrangement.
    const std::u32string alphabet = U"ΣΣΣaA' .\u00AD\u0345\u0301ά1ß";
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(1, 7);
    int failures = 0;
    for (int round = 0; round < 50000 && failures < 20; ++round) {
        std::u32string s;
        for (std::size_t n = length(rng); n > 0; --n) s.push_back(alphabet[pick(rng)]);
        // Whole strings have to be compared here, because lower_mapping() sees no neighbours and
        // can't apply the final-sigma rule.
        std::u32string ours = to_lower(s), icu = icu_case(u_strToLower, s);
        if (ours != icu) {
            ++failures;
            ADD_FAILURE() << "lower of " << hex(s) << ": " << hex(ours) << ", ICU " << hex(icu);
        }
    }
}

}  // namespace
}  // namespace mirtel::unicode
