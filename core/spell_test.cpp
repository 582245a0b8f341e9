/*
 * Holds the spelling check to references that are simple enough to read. The tables are compared
 * with lists written out a second time, and chosen words pin down what passes and what fails. A
 * plain scan then serves as the model for the whole check over a large generated set of words.
 * Since that scan reads the same tables, a changed table entry shows up in the list comparison and
 * not in the scan. Last, random keys build up a render state, whose check must equal the check of
 * the word it renders.
 */
#include "core/spell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/test_text.h"

namespace mirtel {
namespace {

// The capital of a letter of the Vietnamese alphabet; anything else unchanged.
char32_t upper_of_letter(char32_t c) {
    // Mark and tone are taken apart and put back, so ế becomes Ế and not a bare E. A letter_case
    // of 2 leaves nothing to recompose.
    const LetterParts p = decompose_letter(c);
    return p.letter_case == 2 ? c : compose_letter(true, p.mark, p.base, p.tone);
}

using testing::utf8;

// Cuts at each comma and space, so the list ", b, c" gives an empty entry, then b, then c. The
// pieces are views into the argument, whose text must outlive them; the callers pass literals.
std::vector<std::u32string_view> split(std::u32string_view list) {
    std::vector<std::u32string_view> out;
    while (true) {
        const std::size_t comma = list.find(U", ");
        out.push_back(list.substr(0, comma));
        if (comma == std::u32string_view::npos) return out;
        list.remove_prefix(comma + 2);
    }
}

bool valid(std::u32string_view w) { return is_valid_syllable(w.data(), w.size()); }

TEST(SpellTables, MatchTheLists) {
    const auto onsets = split(
        U", b, c, ch, d, đ, g, gh, gi, h, k, kh, l, m, n, ng, ngh, nh, p, ph, qu, r, s, t, th, "
        U"tr, v, x");
    auto rhymes = split(
        U"a, ac, ach, ai, am, an, ang, anh, ao, ap, at, au, ay, ăc, ăm, ăn, ăng, ăp, ăt, âc, âm, "
        U"ân, âng, âp, ât, âu, "
        U"ây, e, ec, em, en, eng, eo, ep, et, ê, êch, êm, ên, ênh, êp, êt, êu, i, ia, ich, im, in, "
        U"inh, ip, it, iu, "
        U"iêc, iêm, iên, iêng, iêp, iêt, iêu, o, oc, oi, om, on, ong, op, ot, ooc, oong, ô, ôc, "
        U"ôi, ôm, ôn, ông, ôp, "
        U"ôt, ơ, ơi, ơm, ơn, ơp, ơt, u, ua, uc, ui, um, un, ung, up, ut, uôc, uôi, uôm, uôn, uông, "
        U"uôt, ư, ưa, ưc, "
        U"ưi, ưm, ưn, ưng, ưt, ưu, ươc, ươi, ươm, ươn, ương, ươp, ươt, ươu, y, yêm, yên, yêng, "
        U"yêt, yêu, oa, oac, "
        U"oach, oai, oam, oan, oang, oanh, oap, oat, oay, oăc, oăm, oăn, oăng, oăt, oe, oen, oet, "
        U"oeo, uân, uâng, "
        U"uât, uây, uê, uêch, uênh, uy, uych, uyn, uynh, uyp, uyt, uya, uyên, uyêt, uyu, uơ");
    // Counted before the five extra rhymes are appended; 159 and 5 make the 164 entries of RHYMES.
    ASSERT_EQ(rhymes.size(), 159U);
    for (auto added : {U"ynh", U"yt", U"ych", U"ăk", U"uk"}) rhymes.push_back(added);
    // Comparing whole vectors checks order and number too, so a moved or doubled entry fails as
    // well.
    EXPECT_EQ(std::vector<std::u32string_view>(SPELL_ONSETS.begin(), SPELL_ONSETS.end()), onsets);
    EXPECT_EQ(std::vector<std::u32string_view>(RHYMES.begin(), RHYMES.end()), rhymes);
}

TEST(ValidSyllable, Accepts) {
    // Some words pass by one split only: gìn is g and in, because gi would leave n, which is no
    // rhyme. The word zz passes because it has no vowel and no tone.
    for (std::u32string_view w :
         {U"việt",  U"Việt",  U"VIỆT",  U"người", U"các", U"chặt", U"chạt",  U"cháu",  U"quốc",
          U"thuở",  U"gìn",   U"giếng", U"khuya", U"hoà", U"hòa",  U"boong", U"xoong", U"nghiêng",
          U"ươn",   U"ác",    U"ạch",   U"oóc",   U"đ",   U"",     U"zz",    U"Quỳnh", U"quýt",
          U"quých", U"ĐƯỜNG", U"Đắk",   U"Lắk",   U"ĐẮK", U"Búk",  U"đặk"}) {
        EXPECT_TRUE(valid(w)) << utf8(w);
    }
}

TEST(ValidSyllable, Rejects) {
    // The words fail for different reasons: càc has a grave before a stop, qu leaves no rhyme
    // after its onset, áá has two tones, and bák has a fitting tone but ak is no rhyme.
    for (std::u32string_view w :
         {U"càc", U"àc", U"ãch", U"qu", U"ủe", U"user", U"a1", U"áá", U"việt!", U"cafè",
          U"nghiiiiiiiiiiiiiiê", U"đằk", U"bủk", U"bák", U"bâk", U"bík"}) {
        EXPECT_FALSE(valid(w)) << utf8(w);
    }
    // Eighteen letters are too many even when each is fine.
    EXPECT_FALSE(valid(U"bbbbbbbbbbbbbbbbbb"));
    // Seventeen is the last length allowed. With no vowel no rhyme is needed, so length alone
    // separates this word from the one above.
    EXPECT_TRUE(valid(U"bbbbbbbbbbbbbbbbb"));
}

// The check as a plain scan over the tables, kept to hold the fast lookups to.
bool plain_valid_syllable(std::u32string_view chars) {
    if (chars.size() > 17) return false;
    std::u32string word;
    Tone tone = Tone::None;
    std::size_t toned = 0, vowels = 0;
    for (char32_t c : chars) {
        const LetterParts p = decompose_letter(c);
        if (p.letter_case == 2) return false;
        if (p.tone != Tone::None) {
            tone = p.tone;
            ++toned;
        }
        // Vowels are counted by base letter, so ê and ơ count like e and o.
        if (is_vowel(p.base)) ++vowels;
        // Drops case and tone but keeps the mark, which is the form the tables use: Ế becomes ê.
        const char32_t plain = compose_letter(false, p.mark, p.base, Tone::None);
        if (plain < 0x80 && !(plain >= U'a' && plain <= U'z')) return false;
        word.push_back(plain);
    }
    // With two tones, only the later one would be left in tone, so this must come before the tests
    // that read it.
    if (toned > 1) return false;
    // A word without a vowel is settled here; the table search below would reject it for want of a
    // rhyme.
    if (vowels == 0) return tone == Tone::None;
    const std::u32string_view w(word);
    // The ending ch needs its own test because it ends in h. A stop ending allows no tone, acute
    // or dot below, so các and cạc pass and càc fails.
    const bool stop = w.ends_with(U'c') || w.ends_with(U"ch") || w.ends_with(U'k') ||
                      w.ends_with(U'p') || w.ends_with(U't');
    if (stop && tone != Tone::None && tone != Tone::Acute && tone != Tone::DotBelow) return false;
    // Tries every onset that fits and not just the longest: for gin, gi leaves n and fails, but g
    // leaves in and passes. The empty onset lets a word such as ươn be looked up whole.
    for (std::u32string_view onset : SPELL_ONSETS) {
        if (w.starts_with(onset) &&
            std::find(RHYMES.begin(), RHYMES.end(), w.substr(onset.size())) != RHYMES.end())
            return true;
    }
    return false;
}

// The lower-case letter of each spell id, from 1.
constexpr std::u32string_view ID_LETTERS = U"abcdefghijklmnopqrstuvwxyzăâêôơưđ";

// Every code point reads as the letter and tone that decompose_letter gives it.
TEST(SpellLookup, LettersAgreeWithDecompose) {
    // Runs one past the last code point, 0x10FFFF, so a value outside Unicode is covered too.
    for (char32_t c = 0; c <= 0x110000; ++c) {
        const LetterParts p = decompose_letter(c);
        const char32_t plain = compose_letter(false, p.mark, p.base, Tone::None);
        const bool letter =
            p.letter_case != 2 && (plain >= 0x80 || (plain >= U'a' && plain <= U'z'));
        const SpellLetter l = spell_letter(c);
        // What is no letter must have id 0; its tone is not compared.
        if (!letter) {
            ASSERT_EQ(l.id, 0) << "U+" << std::hex << static_cast<std::uint32_t>(c);
            continue;
        }
        ASSERT_EQ(l.id, spell_letter_id(p.mark, p.base))
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(l.tone, p.tone) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        // Ids start at 1, hence the subtraction. An id above 33 makes at() throw, which fails the
        // test instead of reading past the text.
        ASSERT_EQ(ID_LETTERS.at(l.id - 1u), plain)
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

// Every string of up to four letters (three for onsets) is found exactly when the
// table lists it; longer ones never are.
TEST(SpellLookup, OnsetsAndRhymesAgreeWithTheTables) {
    // The table is taken by value, so the copy can be sorted for binary_search while the constant
    // stays in its own order.
    auto sorted = [](auto table) {
        std::sort(table.begin(), table.end());
        return table;
    };
    const auto onsets = sorted(SPELL_ONSETS);
    const auto rhymes = sorted(RHYMES);
    std::uint8_t ids[5] = {};
    char32_t text[5] = {};
    std::size_t found_onsets = 0, found_rhymes = 0;
    for (std::size_t len = 0; len <= 4; ++len) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < len; ++i) total *= ID_LETTERS.size();
        for (std::size_t n = 0; n < total; ++n) {
            // Reads n as a number in base 33, lowest digit first, so each n gives another string.
            // With two letters, n = 35 has the digits 2 and 1, which are the ids 3 and 2, or "cb".
            // Four letters make 1185921 strings.
            for (std::size_t i = 0, rest = n; i < len; ++i, rest /= ID_LETTERS.size()) {
                ids[i] = static_cast<std::uint8_t>(rest % ID_LETTERS.size() + 1);
                text[i] = ID_LETTERS[ids[i] - 1u];
            }
            const std::u32string_view word(text, len);
            const bool rhyme = std::binary_search(rhymes.begin(), rhymes.end(), word);
            ASSERT_EQ(is_spell_rhyme(ids, len), rhyme) << utf8(word);
            found_rhymes += rhyme;
            if (len <= 3) {
                const bool onset = std::binary_search(onsets.begin(), onsets.end(), word);
                ASSERT_EQ(is_spell_onset(ids, len), onset) << utf8(word);
                found_onsets += onset;
            }
        }
    }
    // The totals show that the search reached each table entry. An entry listed twice, or a rhyme
    // of more than four letters, would leave the count short.
    EXPECT_EQ(found_onsets, SPELL_ONSETS.size());
    EXPECT_EQ(found_rhymes, RHYMES.size());
    const std::uint8_t uyenh[] = {
        spell_letter_id(Mark::None, 'u'), spell_letter_id(Mark::None, 'y'),
        spell_letter_id(Mark::Circumflex, 'e'), spell_letter_id(Mark::None, 'n'),
        spell_letter_id(Mark::None, 'h')};
    // The first four letters, uyên, are a rhyme, so a lookup that ignored the fifth would wrongly
    // find this.
    EXPECT_FALSE(is_spell_rhyme(uyenh, 5));
    EXPECT_FALSE(is_spell_onset(uyenh + 3, 4));
}

// The whole check against the plain scan, over every onset (and some that are
// none) before every rhyme (and some that are none), with each tone on each
// letter, in lower case, capitalised and in capitals, and a stray letter after.
TEST(SpellLookup, WholeCheckAgreesWithThePlainScan) {
    std::vector<std::u32string_view> starts(SPELL_ONSETS.begin(), SPELL_ONSETS.end());
    for (auto extra : {U"q", U"f", U"nk", U"ngg", U"đđ", U"g", U"z", U"gii", U"quu"})
        starts.push_back(extra);
    std::vector<std::u32string_view> ends(RHYMES.begin(), RHYMES.end());
    // The empty end tests words that are an onset alone; uyênh and ênhh are real rhymes with one
    // letter too many.
    for (auto extra : {U"", U"ă", U"â", U"ơu", U"iê", U"yu", U"oo", U"uyênh", U"aa", U"ênhh"})
        ends.push_back(extra);
    std::size_t checked = 0;
    // ASSERT_EQ returns from this lambda only, so after a mismatch the loops go on and report
    // further words; a failed word is not counted.
    auto check = [&](const std::u32string& w) {
        ASSERT_EQ(is_valid_syllable(w.data(), w.size()), plain_valid_syllable(w)) << utf8(w);
        ++checked;
    };
    for (std::u32string_view start : starts) {
        for (std::u32string_view end : ends) {
            const std::u32string base = std::u32string(start) + std::u32string(end);
            // Puts the tone on one vowel at a time, so hòa and hoà are both tried, as the place of
            // the tone must not matter.
            for (std::size_t at = 0; at < base.size(); ++at) {
                const LetterParts p = decompose_letter(base[at]);
                if (!is_vowel(p.base)) continue;
                for (std::uint8_t t = 1; t < 6; ++t) {
                    std::u32string w = base;
                    w[at] = compose_letter(false, p.mark, p.base, static_cast<Tone>(t));
                    check(w);
                }
            }
            std::u32string w = base;
            check(w);
            // The empty word has no first letter to replace below.
            if (w.empty()) continue;
            w[0] = upper_of_letter(w[0]);
            check(w);
            for (char32_t& c : w) c = upper_of_letter(c);
            check(w);
            // An added c or h can turn one rhyme into another, as a to ac and ac to ach; ô brings
            // a further vowel, and 1 is no letter.
            for (char32_t extra : {U'c', U'h', U'ô', U'1'}) check(base + extra);
        }
    }
    // Guards against loops that quietly check little. 37 starts and 174 ends make 6438 words; each
    // but the empty one gets seven checks without an added tone, and five more for each vowel.
    EXPECT_GT(checked, 100000U);
}

// The check read from the render state agrees with the check of the word it
// renders, after every key of random words in every method.
TEST(SpellLookup, RenderStateReadsAsItsWord) {
    // The fixed seed and the plain remainders below give the same keys on each run and with each
    // standard library.
    std::mt19937 rng(20240603);
    const std::string alphabets[] = {"aeiouydwsfrxjznghtcqkpmAEODWU", "aeiouydnghtcqk0123456789AD",
                                     "aeiouydnghtcqk'`?~.^(+AD"};
    std::size_t valid = 0;
    for (int run = 0; run < 20000; ++run) {
        const auto m = static_cast<Method>(run % 4);
        // Vni gets digits and Viqr punctuation, as their marks and tones are typed with those; the
        // other methods share the letters.
        const std::string& alphabet = alphabets[m == Method::Vni ? 1 : m == Method::Viqr ? 2 : 0];
        // The remainders by 3, 4 and 5 have no common factor, so 60 runs in a row meet every mix
        // of tone style, extension flag and method.
        const EngineOptions o{.tone_style = run % 3 ? ToneStyle::Old : ToneStyle::New,
                              .telex_ext = static_cast<std::uint8_t>(run % 5 == 0),
                              .method = m};
        std::string keys;
        RenderState fold;
        for (std::size_t i = 0, n = 1 + rng() % 8; i < n; ++i) {
            keys.push_back(alphabet[rng() % alphabet.size()]);
            // The state is carried from key to key and checked after each, so unfinished words are
            // compared too.
            render_key(fold, keys.back(), o);
            const WordBuf word = render_finish(fold, o.tone_style);
            const bool expected = is_valid_syllable(word.chars.data(), word.count);
            ASSERT_EQ(is_valid_syllable(fold), expected)
                << "keys " << keys << " show " << utf8(word);
            valid += expected;
        }
    }
    // Agreement would prove little if nearly all words were invalid, so a good number must be
    // valid.
    EXPECT_GT(valid, 10000U);
}

}  // namespace
}  // namespace mirtel
