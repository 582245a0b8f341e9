/*
 * Checks the syllable test used while typing, from its tables up to whole words. The tables are
 * compared with lists written out a second time, then the nucleus search is tested alone, since
 * the plausibility test cuts a word into onset, vowels and final by its result. Words are written
 * as text and turned into letters by one helper, which knows no marked letter but đ.
 */
#include "core/syllable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirtel {
namespace {

// Letters from text: a to z as plain letters, "đ" as d with the stroke, any other
// byte as a literal key.
std::vector<Letter> letters_of(std::string_view text) {
    std::vector<Letter> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The letter đ takes two bytes in UTF-8, so the extra step skips the second. At the last
        // byte substr just returns a shorter piece.
        if (text.substr(i, 2) == "\xC4\x91") {  // đ
            out.push_back({.mark = Mark::Stroke, .base = 'd'});
            ++i;
        } else {
            out.push_back({.base = static_cast<std::uint8_t>(text[i])});
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view list) {
    std::vector<std::string_view> out;
    while (true) {
        // A list that starts with a comma yields an empty first entry, which stands for no onset
        // or no final.
        const std::size_t comma = list.find(", ");
        out.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos) return out;
        list.remove_prefix(comma + 2);
    }
}

TEST(SyllableTables, MatchTheLists) {
    const auto onsets = split(
        ", b, c, ch, d, g, gh, h, k, kh, l, m, n, ng, ngh, nh, p, ph, q, r, s, t, th, tr, v, x");
    const auto clusters = split(
        "a, e, i, o, u, y, ai, ao, au, ay, eo, eu, ia, ie, iu, oa, oe, oi, oo, ua, ue, ui, uo, uu, "
        "uy, ye, ieu, oai, "
        "oay, oeo, uay, uoi, uou, uya, uye, uyu, yeu");
    const auto finals = split(", c, m, n, p, t, ch, ng, nh, k");
    EXPECT_EQ(std::vector<std::string_view>(ONSETS.begin(), ONSETS.end()), onsets);
    EXPECT_EQ(std::vector<std::string_view>(VOWEL_CLUSTERS.begin(), VOWEL_CLUSTERS.end()),
              clusters);
    EXPECT_EQ(std::vector<std::string_view>(FINALS.begin(), FINALS.end()), finals);
}

TEST(FindNucleus, Cases) {
    struct Row {
        std::string_view word;
        std::uint8_t start, end;
    };
    // In gia and qua the second letter belongs to the onset because a vowel follows it; in gi, gin
    // and qu none does, so it stays the nucleus. Without a vowel, as in nhl, start and end both
    // equal the length.
    const Row rows[] = {{"gia", 2, 3},     {"giu", 2, 3}, {"gi", 1, 2}, {"gin", 1, 2},
                        {"qua", 2, 3},     {"quy", 2, 3}, {"qu", 1, 2}, {"ua", 0, 2},
                        {"nghieng", 3, 5}, {"nhl", 3, 3}};
    for (const Row& row : rows) {
        const auto l = letters_of(row.word);
        const Nucleus n = find_nucleus(l.data(), l.size());
        EXPECT_EQ(n.start, row.start) << row.word;
        EXPECT_EQ(n.end, row.end) << row.word;
    }
    const auto gia = letters_of("gia");
    // Although the nucleus starts at 2, first stays 1: the onset is looked up as g, since ONSETS
    // has no gi.
    EXPECT_EQ(find_nucleus(gia.data(), gia.size()).first, 1);
}

TEST(PlausibleSyllable, Cases) {
    const std::string_view plausible[] = {"",    "q",    "qu",      "gi", "gia", "b",   "ch",
                                          "ngh", "nghi", "chu",     "uo", "uoi", "ieu", "oeo",
                                          "ue",  "ua",   "nghieng", "đa", "đak", "buk"};
    // Each breaks a rule: qa lacks the u after q, dđ has a stroke past the first letter, ieeu has
    // more than three vowels, and ana, akk and akh end in no known final.
    const std::string_view not_plausible[] = {"qa",  "bc",   "a1",  "d\xC4\x91", "bsa",
                                              "ana", "ieeu", "akk", "akh"};
    for (auto w : plausible) {
        const auto l = letters_of(w);
        EXPECT_TRUE(is_plausible_syllable(l.data(), l.size())) << w;
    }
    for (auto w : not_plausible) {
        const auto l = letters_of(w);
        EXPECT_FALSE(is_plausible_syllable(l.data(), l.size())) << w;
    }
    // Marks other than the stroke do not matter: ươ is plausible.
    const Letter uo[] = {{.mark = Mark::Horn, .base = 'u'}, {.mark = Mark::Horn, .base = 'o'}};
    EXPECT_TRUE(is_plausible_syllable(uo, 2));
}

}  // namespace
}  // namespace mirtel
