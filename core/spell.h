// The spelling check of a finished word: one tone, the tone limit of the stop
// endings (c, ch, k, p, t), and a known onset followed by a known rhyme. It does
// not look at which vowel carries the tone (hòa and hoà both pass).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/render.h"

namespace mirtel {

// The 28 onsets of the spell check, lower case with their marks, the empty one first.
inline constexpr std::array<std::u32string_view, 28> SPELL_ONSETS{
    U"",  U"b",  U"c",   U"ch", U"d", U"đ",  U"g",  U"gh", U"gi", U"h", U"k",  U"kh", U"l", U"m",
    U"n", U"ng", U"ngh", U"nh", U"p", U"ph", U"qu", U"r",  U"s",  U"t", U"th", U"tr", U"v", U"x",
};

// Every rhyme (the part of a syllable after its onset) in lower case with its marks
// and without tone, grouped by first vowel, then the rhymes of the glides o and u.
// Then the rhymes of qu before y with a final (Quỳnh, quýt, quých), and the two
// with a final k that place names use (Đắk Lắk, Búk).
inline constexpr std::array<std::u32string_view, 164> RHYMES{
    U"a",    U"ac",   U"ach",  U"ai",   U"am",   U"an",  U"ang",  U"anh",  U"ao",   U"ap",  U"at",
    U"au",   U"ay",   U"ăc",   U"ăm",   U"ăn",   U"ăng", U"ăp",   U"ăt",   U"âc",   U"âm",  U"ân",
    U"âng",  U"âp",   U"ât",   U"âu",   U"ây",   U"e",   U"ec",   U"em",   U"en",   U"eng", U"eo",
    U"ep",   U"et",   U"ê",    U"êch",  U"êm",   U"ên",  U"ênh",  U"êp",   U"êt",   U"êu",  U"i",
    U"ia",   U"ich",  U"im",   U"in",   U"inh",  U"ip",  U"it",   U"iu",   U"iêc",  U"iêm", U"iên",
    U"iêng", U"iêp",  U"iêt",  U"iêu",  U"o",    U"oc",  U"oi",   U"om",   U"on",   U"ong", U"op",
    U"ot",   U"ooc",  U"oong", U"ô",    U"ôc",   U"ôi",  U"ôm",   U"ôn",   U"ông",  U"ôp",  U"ôt",
    U"ơ",    U"ơi",   U"ơm",   U"ơn",   U"ơp",   U"ơt",  U"u",    U"ua",   U"uc",   U"ui",  U"um",
    U"un",   U"ung",  U"up",   U"ut",   U"uôc",  U"uôi", U"uôm",  U"uôn",  U"uông", U"uôt", U"ư",
    U"ưa",   U"ưc",   U"ưi",   U"ưm",   U"ưn",   U"ưng", U"ưt",   U"ưu",   U"ươc",  U"ươi", U"ươm",
    U"ươn",  U"ương", U"ươp",  U"ươt",  U"ươu",  U"y",   U"yêm",  U"yên",  U"yêng", U"yêt", U"yêu",
    U"oa",   U"oac",  U"oach", U"oai",  U"oam",  U"oan", U"oang", U"oanh", U"oap",  U"oat", U"oay",
    U"oăc",  U"oăm",  U"oăn",  U"oăng", U"oăt",  U"oe",  U"oen",  U"oet",  U"oeo",  U"uân", U"uâng",
    U"uât",  U"uây",  U"uê",   U"uêch", U"uênh", U"uy",  U"uych", U"uyn",  U"uynh", U"uyp", U"uyt",
    U"uya",  U"uyên", U"uyêt", U"uyu",  U"uơ",   U"ynh", U"yt",   U"ych",  U"ăk",   U"uk",
};

// Whether the code points form one valid Vietnamese syllable, in any case. The
// empty word is valid, and so is a word of consonants only (it has no tone); more
// than 17 code points never are.
bool is_valid_syllable(const char32_t* chars, std::size_t count);
// The same check of the word that render_finish makes of the state, read from its
// letters: the tone's place does not matter, so neither does the tone style.
bool is_valid_syllable(const RenderState& state);

// The pieces of that check, open so that tests can hold them against the tables.
//
// A letter without tone or case as a small number: a to z are 1 to 26, then
// ă â ê ô ơ ư đ (27 to 33); 0 is no letter of the alphabet.
std::uint8_t spell_letter_id(Mark mark, std::uint8_t base);
// How the check reads one code point: its letter and tone, in either case.
struct SpellLetter {
    std::uint8_t id = 0;
    Tone tone = Tone::None;
};
SpellLetter spell_letter(char32_t c);
// Whether the letters, by id, spell an entry of SPELL_ONSETS or of RHYMES.
bool is_spell_onset(const std::uint8_t* ids, std::size_t count);
bool is_spell_rhyme(const std::uint8_t* ids, std::size_t count);

// A set of nonzero 64-bit codes built at compile time: open addressing with
// Slots (a power of two) slots, so that a lookup is a multiply and one or two
// compares where a sorted table takes a search.
template <std::size_t Slots>
struct PackedSet {
    static_assert(std::has_single_bit(Slots));
    std::array<std::uint64_t, Slots> slots{};
    std::size_t size = 0;

    static constexpr std::size_t home(std::uint64_t code) {
        return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15ULL) >>
                                        (64 - std::countr_zero(Slots)));
    }
    // Keeps a quarter of the slots free so that every search ends soon.
    constexpr bool insert(std::uint64_t code) {
        if (code == 0 || 4 * (size + 1) > 3 * Slots) return false;
        for (std::size_t i = home(code);; i = (i + 1) % Slots) {
            if (slots[i] == code) return true;
            if (slots[i] == 0) {
                slots[i] = code;
                ++size;
                return true;
            }
        }
    }
    constexpr bool contains(std::uint64_t code) const {
        for (std::size_t i = home(code);; i = (i + 1) % Slots) {
            if (slots[i] == code) return code != 0;
            if (slots[i] == 0) return false;
        }
    }
};

}  // namespace mirtel
