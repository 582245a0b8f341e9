#include "core/spell.h"

namespace mirtel {
namespace {

// Letters pack six bits each into codes, after a leading 1 so that the empty
// string has a code too.
constexpr std::uint8_t letter_id(Mark mark, std::uint8_t base) {
    if (base < 'a' || base > 'z') return 0;
    switch (mark) {
        case Mark::None:
            return static_cast<std::uint8_t>(base - 'a' + 1);
        case Mark::Breve:
            return base == 'a' ? 27 : 0;
        case Mark::Circumflex:
            return base == 'a' ? 28 : base == 'e' ? 29 : base == 'o' ? 30 : 0;
        case Mark::Horn:
            return base == 'o' ? 31 : base == 'u' ? 32 : 0;
        case Mark::Stroke:
            return base == 'd' ? 33 : 0;
    }
    return 0;
}

constexpr std::uint8_t id_of(char c) { return static_cast<std::uint8_t>(c - 'a' + 1); }

// Vowel letters by id: a e i o u y and the six with a mark on a vowel.
constexpr std::uint64_t VOWEL_IDS = [] {
    std::uint64_t bits = 0;
    for (char v : std::string_view("aeiouy")) bits |= std::uint64_t{1} << id_of(v);
    for (std::uint8_t id = 27; id <= 32; ++id) bits |= std::uint64_t{1} << id;
    return bits;
}();

constexpr bool is_vowel_id(std::uint8_t id) { return ((VOWEL_IDS >> id) & 1U) != 0; }

// The id of a lower-case letter written as text (one code point), 0 for others.
constexpr std::uint8_t id_of_text(char32_t c) {
    if (c >= U'a' && c <= U'z') return static_cast<std::uint8_t>(c - U'a' + 1);
    if (c == U'đ') return 33;
    for (const LetterRow& row : LETTER_ROWS) {
        for (char32_t toned : LETTER_TABLE[&row - LETTER_ROWS.data()]) {
            if (toned == c) return letter_id(row.mark, row.base);
        }
    }
    return 0;
}

constexpr std::uint64_t pack_text(std::u32string_view text) {
    std::uint64_t code = 1;
    for (char32_t c : text) code = code << 6 | id_of_text(c);
    return code;
}

template <std::size_t Slots, std::size_t N>
constexpr PackedSet<Slots> make_set(const std::array<std::u32string_view, N>& rows) {
    PackedSet<Slots> set;
    for (std::u32string_view row : rows) {
        if (!set.insert(pack_text(row))) throw "set too small";
    }
    return set;
}

constexpr auto ONSET_SET = make_set<64>(SPELL_ONSETS);
constexpr auto RHYME_SET = make_set<512>(RHYMES);
static_assert(ONSET_SET.size == SPELL_ONSETS.size() && RHYME_SET.size == RHYMES.size());

// Every onset before every rhyme as one code, so that a whole word is one look-up.
// gi and qu before a rhyme spell some words that g and q before another rhyme spell
// too (gia is g with ia and gi with a): the set holds each once.
constexpr auto WORD_SET = [] {
    PackedSet<8192> set;
    for (std::u32string_view onset : SPELL_ONSETS) {
        for (std::u32string_view rhyme : RHYMES) {
            std::uint64_t code = pack_text(onset);
            for (char32_t c : rhyme) code = code << 6 | id_of_text(c);
            if (!set.insert(code)) throw "WORD_SET too small";
        }
    }
    return set;
}();
// Three onsets and four rhyme letters at most.
constexpr std::size_t LONGEST_WORD = 7;

// What the split into onset and rhyme below relies on: every rhyme begins with a
// vowel and has at most four letters; every onset but gi and qu is consonants
// only and has at most three letters.
constexpr bool tables_fit() {
    for (std::u32string_view rhyme : RHYMES) {
        if (rhyme.empty() || rhyme.size() > 4 || !is_vowel_id(id_of_text(rhyme[0]))) return false;
        for (char32_t c : rhyme) {
            if (id_of_text(c) == 0) return false;
        }
    }
    for (std::u32string_view onset : SPELL_ONSETS) {
        if (onset.size() > 3) return false;
        if (onset == U"gi" || onset == U"qu") continue;
        for (char32_t c : onset) {
            if (id_of_text(c) == 0 || is_vowel_id(id_of_text(c))) return false;
        }
    }
    return true;
}
static_assert(tables_fit(), "onsets and rhymes no longer split at the first vowel");

// Upper case of a lower-case letter of the alphabet, by the layout of its block.
constexpr char32_t upper_of_letter(char32_t c) {
    if (c < 0x80) return c - 0x20;
    if (c < 0x100) return c - 0x20;  // Latin-1: à to ý
    return c - 1;  // ă đ ĩ ũ ơ ư and the block of ạ to ỹ: pairs, upper first
}

// Every letter below ư, and the block of ạ to ỹ, by code point.
constexpr char32_t LOW_END = U'ư' + 1;
constexpr char32_t HIGH_START = U'Ạ', HIGH_END = U'ỹ' + 1;
struct SpellLetters {
    std::array<SpellLetter, LOW_END> low{};
    std::array<SpellLetter, HIGH_END - HIGH_START> high{};

    constexpr SpellLetter& at(char32_t c) { return c < LOW_END ? low[c] : high[c - HIGH_START]; }
};

constexpr SpellLetters SPELL_LETTERS = [] {
    SpellLetters t;
    auto add = [&](char32_t lower, SpellLetter letter) {
        t.at(lower) = letter;
        t.at(upper_of_letter(lower)) = letter;
    };
    for (char c = 'a'; c <= 'z'; ++c) add(static_cast<char32_t>(c), {.id = id_of(c)});
    for (std::size_t r = 0; r < LETTER_ROWS.size(); ++r) {
        for (std::size_t tone = 0; tone < 6; ++tone) {
            add(LETTER_TABLE[r][tone], {.id = letter_id(LETTER_ROWS[r].mark, LETTER_ROWS[r].base),
                                        .tone = static_cast<Tone>(tone)});
        }
    }
    add(U'đ', {.id = 33});
    return t;
}();

constexpr SpellLetter KELVIN{.id = id_of('k')};  // KELVIN SIGN, an upper-case k

}  // namespace

SpellLetter spell_letter(char32_t c) {
    if (c < LOW_END) return SPELL_LETTERS.low[c];
    if (c - HIGH_START < SPELL_LETTERS.high.size()) return SPELL_LETTERS.high[c - HIGH_START];
    return c == 0x212A ? KELVIN : SpellLetter{};
}

std::uint8_t spell_letter_id(Mark mark, std::uint8_t base) { return letter_id(mark, base); }

bool is_spell_onset(const std::uint8_t* ids, std::size_t count) {
    if (count > 3) return false;
    std::uint64_t code = 1;
    for (std::size_t i = 0; i < count; ++i) code = code << 6 | ids[i];
    return ONSET_SET.contains(code);
}

bool is_spell_rhyme(const std::uint8_t* ids, std::size_t count) {
    if (count > 4) return false;
    std::uint64_t code = 1;
    for (std::size_t i = 0; i < count; ++i) code = code << 6 | ids[i];
    return RHYME_SET.contains(code);
}

namespace {

// The check once the letters are ids: one tone at most, its limit after a stop
// ending, and an onset before a rhyme. first_vowel is the index of the first vowel.
bool valid_ids(const std::uint8_t* ids, std::size_t count, std::size_t first_vowel, Tone tone) {
    if (first_vowel == count) return tone == Tone::None;
    // A stop ending (c, ch, k, p, t) takes no tone but the acute and the dot below.
    const std::uint8_t last = ids[count - 1];
    const bool stop = last == id_of('c') || last == id_of('k') || last == id_of('p') ||
                      last == id_of('t') ||
                      (last == id_of('h') && count >= 2 && ids[count - 2] == id_of('c'));
    if (stop && tone != Tone::None && tone != Tone::Acute && tone != Tone::DotBelow) return false;
    // Rhymes begin with a vowel, so the onset is the consonants before the first
    // vowel, or gi or qu.
    if (is_spell_onset(ids, first_vowel) && is_spell_rhyme(ids + first_vowel, count - first_vowel))
        return true;
    if (first_vowel == 1 && ((ids[0] == id_of('g') && ids[1] == id_of('i')) ||
                             (ids[0] == id_of('q') && ids[1] == id_of('u')))) {
        return is_spell_rhyme(ids + 2, count - 2);
    }
    return false;
}

// letter_id by mark and letter a to z.
constexpr auto IDS_BY_MARK = [] {
    std::array<std::array<std::uint8_t, 26>, 5> t{};
    for (std::size_t m = 0; m < t.size(); ++m) {
        for (std::size_t b = 0; b < 26; ++b)
            t[m][b] = letter_id(static_cast<Mark>(m), static_cast<std::uint8_t>('a' + b));
    }
    return t;
}();

}  // namespace

bool is_valid_syllable(const char32_t* chars, std::size_t count) {
    if (count > 17) return false;
    if (count == 0) return true;
    std::array<std::uint8_t, 17> ids;
    Tone tone = Tone::None;
    std::size_t toned = 0, first_vowel = count;
    for (std::size_t i = 0; i < count; ++i) {
        const SpellLetter l = spell_letter(chars[i]);
        if (l.id == 0) return false;
        ids[i] = l.id;
        if (l.tone != Tone::None) {
            tone = l.tone;
            ++toned;
        }
        if (first_vowel == count && is_vowel_id(l.id)) first_vowel = i;
    }
    if (toned > 1) return false;
    return valid_ids(ids.data(), count, first_vowel, tone);
}

bool is_valid_syllable(const RenderState& s) {
    // A letter that is not a to z is no letter of a syllable; a stroke after the
    // first letter puts đ where no onset or rhyme has it.
    if (s.odd) return false;
    const std::size_t count = s.count;
    // No vowel carries no tone, and holds no rhyme to check.
    if (s.nucleus.first >= count) return true;
    if (count > LONGEST_WORD) return false;
    std::uint64_t code = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const Letter& l = s.letters[i];
        code = code << 6 | IDS_BY_MARK[static_cast<std::size_t>(l.mark)][l.base - 'a'];
    }
    // The pair that the finishing pass shows as ươ has both horns.
    if (const int h = horned_pair(s); h >= 0) {
        for (std::size_t i = static_cast<std::size_t>(h); i < static_cast<std::size_t>(h) + 2;
             ++i) {
            const std::size_t shift = 6 * (count - 1 - i);
            const std::uint64_t id =
                IDS_BY_MARK[static_cast<std::size_t>(Mark::Horn)][s.letters[i].base - 'a'];
            code = (code & ~(std::uint64_t{63} << shift)) | id << shift;
        }
    }
    // A stop ending (c, ch, k, p, t) takes no tone but the acute and the dot
    // below; consonants carry no mark.
    const std::uint8_t last = s.letters[count - 1].base;
    const bool stop = last == 'c' || last == 'k' || last == 'p' || last == 't' ||
                      (last == 'h' && count >= 2 && s.letters[count - 2].base == 'c');
    const Tone tone = s.tone;
    if (stop && tone != Tone::None && tone != Tone::Acute && tone != Tone::DotBelow) return false;
    return WORD_SET.contains(code);
}

}  // namespace mirtel
