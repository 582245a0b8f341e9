// Vietnamese syllable structure while a word is typed: the vowel nucleus that
// carries the tone, and the test whether the letters held so far can still be (or
// begin) a syllable. Only base letters are read; marks matter only where a stroke
// may stand.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/render.h"

namespace mirtel {

// The 26 onsets accepted while typing, the empty one first.
inline constexpr std::array<std::string_view, 26> ONSETS{
    "",   "b",   "c",  "ch", "d",  "g", "gh", "h", "k", "kh", "l",  "m", "n",
    "ng", "ngh", "nh", "p",  "ph", "q", "r",  "s", "t", "th", "tr", "v", "x",
};

// The 37 vowel clusters, by base letters.
inline constexpr std::array<std::string_view, 37> VOWEL_CLUSTERS{
    "a",   "e",   "i",   "o",   "u",   "y",   "ai",  "ao",  "au",  "ay",  "eo",  "eu", "ia",
    "ie",  "iu",  "oa",  "oe",  "oi",  "oo",  "ua",  "ue",  "ui",  "uo",  "uu",  "uy", "ye",
    "ieu", "oai", "oay", "oeo", "uay", "uoi", "uou", "uya", "uye", "uyu", "yeu",
};

// The finals accepted while typing, none first.
// k ends only the names of places (Đắk Lắk, Búk).
inline constexpr std::array<std::string_view, 10> FINALS{"",  "c",  "m",  "n",  "p",
                                                         "t", "ch", "ng", "nh", "k"};

namespace syllable_detail {

// Up to three base letters a to z packed in base 27 (as extend_code packs them), so
// that each table becomes a bit set and a lookup is one shift.
inline constexpr std::size_t CODES = 27 * 27 * 27;
using CodeSet = std::array<std::uint64_t, CODES / 64 + 1>;

constexpr int pack(std::string_view s) {
    std::uint16_t code = 0;
    for (char c : s) code = extend_code(code, static_cast<std::uint8_t>(c));
    return code == LONG_CODE ? -1 : code;
}

template <std::size_t N>
constexpr CodeSet make_set(const std::array<std::string_view, N>& rows) {
    CodeSet set{};
    for (auto row : rows) {
        auto code = static_cast<std::size_t>(pack(row));
        set[code / 64] |= std::uint64_t{1} << (code % 64);
    }
    return set;
}

inline constexpr CodeSet ONSET_SET = make_set(ONSETS);
inline constexpr CodeSet CLUSTER_SET = make_set(VOWEL_CLUSTERS);
inline constexpr CodeSet FINAL_SET = make_set(FINALS);

constexpr bool contains(const CodeSet& set, unsigned code) {
    return code < CODES && ((set[code / 64] >> (code % 64)) & 1U) != 0;
}

}  // namespace syllable_detail

inline Nucleus find_nucleus(const Letter* letters, std::size_t count) {
    std::size_t first = 0;
    while (first < count && !is_vowel(letters[first].base)) ++first;
    std::size_t start = first;
    if (first == 1 && count > 2 && is_vowel(letters[2].base)) {
        const std::uint8_t a = letters[0].base, b = letters[1].base;
        if ((a == 'g' && b == 'i') || (a == 'q' && b == 'u')) start = 2;
    }
    std::size_t end = start;
    while (end < count && is_vowel(letters[end].base)) ++end;
    return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(start),
            static_cast<std::uint8_t>(end)};
}

// Whether the letters can still be, or begin, a Vietnamese syllable: a known onset,
// a known vowel cluster and a known final. No letters at all is plausible, and so
// is a word that is only an onset.
bool is_plausible_syllable(const Letter* letters, std::size_t count);

// The same for the letters of a word under construction, read from the runs that
// it packs as letters are added.
inline bool is_plausible_syllable(const RenderState& s) {
    using namespace syllable_detail;
    if (s.odd) return false;
    const Nucleus& n = s.nucleus;
    if (n.first == 1 && s.letters[0].base == 'q' && s.count >= 2 && s.letters[1].base != 'u')
        return false;
    return contains(ONSET_SET, s.onset_code) &&
           (n.start == n.end || contains(CLUSTER_SET, s.vowels_code)) &&
           contains(FINAL_SET, s.rest_code);
}

// Whether the base letters of letters[from, to) spell an entry of VOWEL_CLUSTERS,
// optionally followed by one more base letter.
bool is_vowel_cluster(const Letter* letters, std::size_t from, std::size_t to,
                      std::uint8_t extra = 0);

}  // namespace mirtel
