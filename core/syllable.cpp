#include "core/syllable.h"

namespace mirtel {
namespace {

using syllable_detail::CLUSTER_SET;
using syllable_detail::FINAL_SET;
using syllable_detail::ONSET_SET;

constexpr int letter_code(std::uint8_t base) {
    return base >= 'a' && base <= 'z' ? base - 'a' + 1 : -1;
}

bool contains(const syllable_detail::CodeSet& set, int code) {
    return code >= 0 && syllable_detail::contains(set, static_cast<unsigned>(code));
}

// Packs the bases of letters[from, to) and an optional extra letter; -1 when longer
// than three letters or not all a to z.
int pack_letters(const Letter* letters, std::size_t from, std::size_t to, std::uint8_t extra = 0) {
    std::size_t n = to - from + (extra != 0 ? 1 : 0);
    if (n > 3) return -1;
    int code = 0;
    for (std::size_t i = from; i < to; ++i) {
        int l = letter_code(letters[i].base);
        if (l < 0) return -1;
        code = code * 27 + l;
    }
    if (extra != 0) {
        int l = letter_code(extra);
        if (l < 0) return -1;
        code = code * 27 + l;
    }
    return code;
}

// pack_letters for letters known to be a to z.
int pack_known(const Letter* letters, std::size_t from, std::size_t to) {
    if (to - from > 3) return -1;
    int code = 0;
    for (std::size_t i = from; i < to; ++i) code = code * 27 + (letters[i].base - 'a' + 1);
    return code;
}

// The test for letters known to be a to z, with a stroke on the first at most,
// whose nucleus is known.
bool plausible_known(const Letter* letters, std::size_t count, const Nucleus& n) {
    if (n.first == 1 && letters[0].base == 'q' && count >= 2 && letters[1].base != 'u')
        return false;
    if (!contains(ONSET_SET, pack_known(letters, 0, n.first))) return false;
    if (n.start != n.end && !contains(CLUSTER_SET, pack_known(letters, n.start, n.end)))
        return false;
    return contains(FINAL_SET, pack_known(letters, n.end, count));
}

}  // namespace

bool is_vowel_cluster(const Letter* letters, std::size_t from, std::size_t to, std::uint8_t extra) {
    return contains(CLUSTER_SET, pack_letters(letters, from, to, extra));
}

bool is_plausible_syllable(const Letter* letters, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (letter_code(letters[i].base) < 0) return false;
        if (i > 0 && letters[i].mark == Mark::Stroke) return false;
    }
    return plausible_known(letters, count, find_nucleus(letters, count));
}

}  // namespace mirtel
