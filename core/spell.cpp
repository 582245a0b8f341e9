#include "core/spell.h"

#include <algorithm>

#include "core/render.h"

namespace mirtel {
namespace {

constexpr auto SORTED_RHYMES = [] {
    auto rhymes = RHYMES;
    std::sort(rhymes.begin(), rhymes.end());
    return rhymes;
}();

constexpr bool is_stop_ending(std::u32string_view word) {
    return word.ends_with(U'c') || word.ends_with(U"ch") || word.ends_with(U'p') || word.ends_with(U't');
}

}  // namespace

bool is_valid_syllable(const char32_t* chars, std::size_t count) {
    if (count > 17) return false;
    if (count == 0) return true;
    std::array<char32_t, 17> rebuilt{};
    Tone tone = Tone::None;
    std::size_t toned = 0, vowels = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const LetterParts p = decompose_letter(chars[i]);
        if (p.letter_case == 2) return false;
        if (p.tone != Tone::None) {
            tone = p.tone;
            ++toned;
        }
        if (is_vowel(p.base)) ++vowels;
        const char32_t c = compose_letter(false, p.mark, p.base, Tone::None);
        if (c < 0x80 && !(c >= U'a' && c <= U'z')) return false;
        rebuilt[i] = c;
    }
    if (toned > 1) return false;
    if (vowels == 0) return tone == Tone::None;
    const std::u32string_view word(rebuilt.data(), count);
    if (is_stop_ending(word) && tone != Tone::None && tone != Tone::Acute && tone != Tone::DotBelow) return false;
    for (std::u32string_view onset : SPELL_ONSETS) {
        if (!word.starts_with(onset)) continue;
        if (std::binary_search(SORTED_RHYMES.begin(), SORTED_RHYMES.end(), word.substr(onset.size()))) return true;
    }
    return false;
}

}  // namespace mirtel
