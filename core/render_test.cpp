/*
 * Checks the word renderer in two ways. Tables of typed keys and expected words pin down
 * render_word for the four typing methods, while two random tests feed render_key one key at a
 * time and hold the running RenderState against answers worked out afresh. After each key the fold
 * must finish to the word that render_word gives for the keys so far, its Step must describe the
 * change truthfully, and its cached nucleus, glyphs and flags must match its letters. Fixed seeds
 * make a failing key sequence come back on the next run.
 */
#include "core/render.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/syllable.h"
#include "core/test_text.h"

namespace mirtel {
namespace {

using testing::utf8;

// Leaves telex_ext at its default; the plain cc row of DoublingShortcuts depends on that being
// off.
constexpr EngineOptions TELEX_OLD{.tone_style = ToneStyle::Old, .method = Method::Telex};

EngineOptions opts(Method m, ToneStyle s = ToneStyle::Old, bool ext = false) {
    return EngineOptions{
        .tone_style = s, .telex_ext = static_cast<std::uint8_t>(ext ? 1 : 0), .method = m};
}

struct RenderRow {
    EngineOptions options;
    std::string_view keys;
    std::u32string_view word;
};

// Uses EXPECT_EQ so that one wrong row does not hide the rows after it. A failure is reported at
// the same source line for any row, hence the keys and options in the message.
void expect_rows(std::initializer_list<RenderRow> rows) {
    for (const RenderRow& row : rows) {
        const WordBuf got = render_word(row.keys.data(), row.keys.size(), row.options);
        EXPECT_EQ(utf8(got), utf8(row.word))
            << "keys " << row.keys << ", method " << static_cast<int>(row.options.method)
            << ", style " << static_cast<int>(row.options.tone_style) << ", telex_ext "
            << int{row.options.telex_ext};
    }
}

// In nguowif the w gives uơ and the i after it makes the finishing pass show ươ. The tone search
// runs back from the i, meets the horned o first and puts the grave there: người.
TEST(RenderWord, WordsAndCase) {
    expect_rows({
        {TELEX_OLD, "vieejt", U"việt"},
        {TELEX_OLD, "Vieejt", U"Việt"},
        {TELEX_OLD, "VIEEJT", U"VIỆT"},
        {TELEX_OLD, "nguowif", U"người"},
        {TELEX_OLD, "truwowngf", U"trường"},
        {TELEX_OLD, "nuwowcs", U"nước"},
        {TELEX_OLD, "ddoongf", U"đồng"},
        {TELEX_OLD, "", U""},
    });
}

// The style matters only for an open pair oa, oe or uy: hoaf marks the o in the old style and the
// a in the new. A final moves the tone to the last vowel (hoàn), three unmarked vowels put it on
// the middle one (oái), and a marked vowel takes it first (chuyện).
TEST(RenderWord, TonePlacementByStyle) {
    const auto NEW = opts(Method::Telex, ToneStyle::New);
    expect_rows({
        {TELEX_OLD, "hoaf", U"hòa"},
        {NEW, "hoaf", U"hoà"},
        {TELEX_OLD, "thuyr", U"thủy"},
        {NEW, "thuyr", U"thuỷ"},
        {TELEX_OLD, "khoer", U"khỏe"},
        {NEW, "khoer", U"khoẻ"},
        {TELEX_OLD, "hoanf", U"hoàn"},
        {NEW, "hoanf", U"hoàn"},
        {NEW, "muaf", U"mùa"},
        {NEW, "cuar", U"của"},
        {TELEX_OLD, "oais", U"oái"},
        {NEW, "khuyas", U"khuýa"},
        {TELEX_OLD, "chuyeenj", U"chuyện"},
    });
}

// In gia the third letter moves the nucleus start from 1 to 2, leaving one vowel to carry the
// tone, so both styles agree. In gis no vowel follows, and the i itself is the nucleus.
TEST(RenderWord, GiAndQu) {
    for (ToneStyle s : {ToneStyle::Old, ToneStyle::New}) {
        const auto o = opts(Method::Telex, s);
        expect_rows({{o, "giaf", U"già"},
                     {o, "quas", U"quá"},
                     {o, "quys", U"quý"},
                     {o, "gis", U"gí"},
                     {o, "giuwx", U"giữ"},
                     {o, "quaw", U"quă"}});
    }
}

// A w with no letter to mark becomes ư in full Telex but stays w in simple Telex; muaw gives mưa
// in both. In uyw it stays a letter even in full Telex.
TEST(RenderWord, TheW) {
    const auto SIMPLE = opts(Method::TelexSimple);
    expect_rows({
        {TELEX_OLD, "w", U"ư"},
        {TELEX_OLD, "ww", U"w"},
        {TELEX_OLD, "Ww", U"W"},
        {TELEX_OLD, "tw", U"tư"},
        {TELEX_OLD, "wa", U"ưa"},
        {TELEX_OLD, "wow", U"ươ"},
        {TELEX_OLD, "uyw", U"uyw"},
        {TELEX_OLD, "muaw", U"mưa"},
        {TELEX_OLD, "oaw", U"oă"},
        {TELEX_OLD, "hoawcj", U"hoặc"},
        {TELEX_OLD, "thuongw", U"thương"},
        {SIMPLE, "w", U"w"},
        {SIMPLE, "ww", U"ww"},
        {SIMPLE, "muaw", U"mưa"},
    });
}

// In uow the pair ends the word, so horned_pair returns -1 and only the o shows its horn. The n of
// uown makes the nucleus end 2 less than the count 3, and both letters get it. A tone key adds no
// letter, so thuowr stays open and gives thuở.
TEST(RenderWord, UoPairs) {
    expect_rows({{TELEX_OLD, "uow", U"uơ"},
                 {TELEX_OLD, "uown", U"ươn"},
                 {TELEX_OLD, "uwon", U"ươn"},
                 {TELEX_OLD, "thuowr", U"thuở"},
                 {TELEX_OLD, "uwoo", U"uô"}});
}

// Undoing a mark also makes later keys literal: the s of aaas is a letter. A different tone key
// replaces the tone instead (asf), and z is a letter when there is no tone to clear (az). In wsw
// the undone ư leaves no vowel, so no tone shows.
TEST(RenderWord, RepeatedKeyUndoes) {
    expect_rows({
        {TELEX_OLD, "aa", U"â"},
        {TELEX_OLD, "aaa", U"aa"},
        {TELEX_OLD, "aaas", U"aas"},
        {TELEX_OLD, "as", U"á"},
        {TELEX_OLD, "ass", U"as"},
        {TELEX_OLD, "asf", U"à"},
        {TELEX_OLD, "asz", U"a"},
        {TELEX_OLD, "az", U"az"},
        {TELEX_OLD, "asaa", U"áa"},
        {TELEX_OLD, "wsw", U"w"},
    });
}

// The Telex d has stroke flag 0 and does not reach back over a vowel, so dod stays as typed; the
// VNI 9 has flag 1, and do9 gives đo.
TEST(RenderWord, Stroke) {
    expect_rows({{TELEX_OLD, "dd", U"đ"},
                 {TELEX_OLD, "ddd", U"dd"},
                 {TELEX_OLD, "Dd", U"Đ"},
                 {TELEX_OLD, "DD", U"Đ"},
                 {TELEX_OLD, "dod", U"dod"},
                 {TELEX_OLD, "ddod", U"đod"}});
}

// A second o after oe does not put a circumflex on the first. In muwaa the circumflex on the a
// takes the horn off the u.
TEST(RenderWord, CircumflexAndClusters) {
    expect_rows({{TELEX_OLD, "oeo", U"oeo"},
                 {TELEX_OLD, "ngoeoj", U"ngoẹo"},
                 {TELEX_OLD, "oee", U"oê"},
                 {TELEX_OLD, "uyee", U"uyê"},
                 {TELEX_OLD, "muwaa", U"muâ"}});
}

// The place in the word decides the result: nn is ng at either end, but tt becomes th only at the
// start. The added letter takes its case from the second key, as Tt and TT show.
TEST(RenderWord, DoublingShortcuts) {
    const auto EXT = opts(Method::Telex, ToneStyle::Old, true);
    const auto SIMPLE_EXT = opts(Method::TelexSimple, ToneStyle::Old, true);
    expect_rows({
        {EXT, "cc", U"ch"},
        {EXT, "ccc", U"cc"},
        {EXT, "accc", U"acc"},
        {EXT, "ann", U"ang"},
        {EXT, "nna", U"nga"},
        {EXT, "gg", U"gi"},
        {EXT, "gga", U"gia"},
        {EXT, "qqa", U"qua"},
        {EXT, "kk", U"kh"},
        {EXT, "pp", U"ph"},
        {EXT, "tt", U"th"},
        {EXT, "att", U"att"},
        {EXT, "uu", U"ươ"},
        {EXT, "uuu", U"uu"},
        {EXT, "Tt", U"Th"},
        {EXT, "TT", U"TH"},
        {SIMPLE_EXT, "cc", U"ch"},
        // The shortcuts belong to the Telex methods only, and are off by default.
        {opts(Method::Vni, ToneStyle::Old, true), "cc", U"cc"},
        {TELEX_OLD, "cc", U"cc"},
    });
}

// A repeated digit undoes its mark and is then added as a letter: in d9d9 the last 9 strips the
// stroke from the first d and stays, giving dd9.
TEST(RenderWord, Vni) {
    const auto V = opts(Method::Vni);
    expect_rows({
        {V, "a6", U"â"},
        {V, "a1", U"á"},
        {V, "a11", U"a1"},
        {V, "a10", U"a"},
        {V, "a0", U"a0"},
        {V, "d9", U"đ"},
        {V, "do9", U"đo"},
        {V, "do99", U"do9"},
        {V, "d9d9", U"dd9"},
        {V, "ua7", U"ưa"},
        {V, "uo7", U"uơ"},
        {V, "uo7n", U"ươn"},
        {V, "oa8", U"oă"},
        {V, "dd", U"dd"},
        {V, "aa", U"aa"},
        {V, "vie65t", U"việt"},
    });
}

// The tone sign may come before the final, as in u+o+'c, because the tone is placed only when the
// word is finished.
TEST(RenderWord, Viqr) {
    const auto Q = opts(Method::Viqr);
    expect_rows({{Q, "a^", U"â"},
                 {Q, "a?", U"ả"},
                 {Q, "a??", U"a?"},
                 {Q, "dd", U"đ"},
                 {Q, "ddd", U"dd"},
                 {Q, "DD", U"Đ"},
                 {Q, "vie^.t", U"việt"},
                 {Q, "u+o+'c", U"ước"},
                 {Q, "a(", U"ă"}});
}

// With no vowel to carry it, the s of bs is a letter, and the f stays literal too although a vowel
// has come by then.
TEST(RenderWord, NotVietnameseStaysLetters) {
    expect_rows({{TELEX_OLD, "bs", U"bs"}, {TELEX_OLD, "bsaf", U"bsaf"}});
}

// Covers both sides of the limit. With 16 keys, the first three leave two letters and the other 13
// add one each, which makes 15.
TEST(RenderWord, SeventeenKeysComeBackUnrendered) {
    const std::string keys = "aaaaaaaaaaaaaaaaaaa";  // 19 keys
    EXPECT_EQ(utf8(render_word(keys.data(), 17, TELEX_OLD)), std::string(17, 'a'));
    EXPECT_EQ(utf8(render_word(keys.data(), 19, TELEX_OLD)), std::string(17, 'a'));
    // 16 keys still render: aa is â, a third a undoes it and the rest are literal.
    EXPECT_EQ(utf8(render_word(keys.data(), 16, TELEX_OLD)), std::string(15, 'a'));
}

TEST(RenderFold, EqualsRenderingFromScratchForEveryPrefix) {
    // Plain remainders of mt19937 output give the same keys on any standard library, which a
    // distribution class would not promise.
    std::mt19937 rng(20240601);
    const std::string alphabets[] = {"aeiouydwsfrxjznghtcqkpAEODW", "aeiouydnghtcq0123456789AD",
                                     "aeiouydnghtcq'`?~.^(+AD"};
    const Method methods[] = {Method::Telex, Method::TelexSimple, Method::Vni, Method::Viqr};
    // The divisors 4, 3 and 5 share no factor, so 60 runs in a row cover all pairings of method,
    // tone style and telex_ext.
    for (int run = 0; run < 4000; ++run) {
        const Method m = methods[run % 4];
        const std::string& alphabet = alphabets[m == Method::Vni ? 1 : m == Method::Viqr ? 2 : 0];
        const EngineOptions o = opts(m, run % 3 ? ToneStyle::Old : ToneStyle::New, run % 5 == 0);
        std::string keys;
        RenderState fold;
        // The length stays within 1 to 16: from 17 keys on, render_word returns the keys
        // themselves and the comparison would no longer hold.
        for (std::size_t i = 0, n = 1 + rng() % 16; i < n; ++i) {
            keys.push_back(alphabet[rng() % alphabet.size()]);
            const WordBuf before = render_finish(fold, o.tone_style);
            const Step step = render_key(fold, keys.back(), o);
            const WordBuf after = render_finish(fold, o.tone_style);
            ASSERT_EQ(after, render_word(keys.data(), keys.size(), o)) << "keys " << keys;
            // A key said to extend the word only adds itself.
            if (step == Step::Grown) {
                WordBuf grown = before;
                // The cast keeps a key byte from being sign-extended when it widens to a code
                // point.
                grown.push(static_cast<unsigned char>(keys.back()));
                ASSERT_EQ(utf8(after), utf8(grown)) << "keys " << keys;
                // Rules out Grown for a key dropped because the word already holds MAX_LETTERS
                // letters.
                ASSERT_EQ(fold.count, before.count + 1) << "keys " << keys;
            }
            // A key said to change the tone only changes the letter that carries it.
            if (step == Step::Toned) {
                ASSERT_EQ(after.count, before.count) << "keys " << keys;
                // The position does not depend on which tone is set, so the state after the key
                // also gives the place before it. Toned promises a vowel, so tone_letter cannot
                // return the -1 that this cast would turn into a huge index.
                const auto at = static_cast<std::size_t>(
                    tone_letter(fold, fold.nucleus, o.tone_style, horned_pair(fold)));
                for (std::size_t j = 0; j < after.count; ++j) {
                    if (j != at) {
                        ASSERT_EQ(after.chars[j], before.chars[j]) << "keys " << keys;
                    }
                }
                // A key that left the tone as it was must not report Toned.
                ASSERT_NE(after.chars[at], before.chars[at]) << "keys " << keys;
            }
        }
    }
}

// The state carries the nucleus, the packed runs and each letter composed, so that
// keys need not work them out again; they must be what the letters give.
TEST(RenderFold, KeepsTheNucleusAndLettersComposed) {
    std::mt19937 rng(20240602);
    const std::string alphabets[] = {"aeiouydwsfrxjznghtcqkpAEODWUNG", "aeiouydnghtcq0123456789AD",
                                     "aeiouydnghtcq'`?~.^(+AD"};
    const Method methods[] = {Method::Telex, Method::TelexSimple, Method::Vni, Method::Viqr};
    for (int run = 0; run < 4000; ++run) {
        const Method m = methods[run % 4];
        const std::string& alphabet = alphabets[m == Method::Vni ? 1 : m == Method::Viqr ? 2 : 0];
        const EngineOptions o = opts(m, ToneStyle::Old, run % 3 == 0);
        std::string keys;
        RenderState fold;
        for (std::size_t i = 0, n = 1 + rng() % 16; i < n; ++i) {
            keys.push_back(alphabet[rng() % alphabet.size()]);
            render_key(fold, keys.back(), o);
            ASSERT_EQ(fold.nucleus, find_nucleus(fold.letters.data(), fold.count))
                << "keys " << keys;
            bool odd = false;
            // Runs past the count on purpose: shows_beyond_ascii combines the whole glyph array,
            // so a glyph left behind by an undone letter would give a wrong answer.
            for (std::size_t j = 0; j < MAX_LETTERS; ++j) {
                const Letter& l = fold.letters[j];
                const char32_t glyph =
                    j < fold.count ? compose_letter(l.upper, l.mark, l.base, Tone::None) : 0;
                ASSERT_EQ(fold.glyphs[j], glyph) << "keys " << keys << " letter " << j;
                odd = odd || (j < fold.count && !(l.base >= 'a' && l.base <= 'z'));
            }
            ASSERT_EQ(fold.odd, odd) << "keys " << keys;
            // The first overload gets the whole state and the second only the letters, so their
            // agreement also tests the packed onset, vowel and rest codes, which are not compared
            // directly.
            ASSERT_EQ(is_plausible_syllable(fold),
                      is_plausible_syllable(fold.letters.data(), fold.count))
                << "keys " << keys;
        }
    }
}

TEST(KeyTables, ActionsByMethod) {
    // The parentheses around the KeyAction keep the macro from splitting its braces at the comma.
    EXPECT_EQ(key_action(Method::Telex, 'S'), (KeyAction{.kind = KeyAction::Tone, .arg = 1}));
    EXPECT_EQ(key_action(Method::TelexSimple, 'w').kind, KeyAction::W);
    EXPECT_EQ(key_action(Method::Telex, '1').kind, KeyAction::Plain);
    EXPECT_EQ(key_action(Method::Vni, 'd').kind, KeyAction::Plain);
    EXPECT_EQ(key_action(Method::Vni, '9'), (KeyAction{.kind = KeyAction::Stroke, .arg = 1}));
    EXPECT_EQ(key_action(Method::Viqr, 'D'), (KeyAction{.kind = KeyAction::Stroke, .arg = 0}));
    EXPECT_EQ(key_action(Method::Viqr, 'z').kind, KeyAction::Plain);
    // Each tone key types its tone.
    for (std::size_t m = 0; m < 4; ++m) {
        // The columns of TONE_KEYS follow the Tone values from Acute, 1, to DotBelow, 5, hence t +
        // 1.
        for (std::size_t t = 0; t < 5; ++t) {
            const KeyAction a = key_action(static_cast<Method>(m), TONE_KEYS[m][t]);
            EXPECT_EQ(a,
                      (KeyAction{.kind = KeyAction::Tone, .arg = static_cast<std::uint8_t>(t + 1)}))
                << "method " << m << " tone " << t + 1;
        }
    }
}

}  // namespace
}  // namespace mirtel
