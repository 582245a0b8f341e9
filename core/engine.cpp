#include "core/engine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/syllable.h"

namespace mirtel {
namespace {

constexpr bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

constexpr bool is_viqr_sign(char32_t c) {
    return c == U'\'' || c == U'(' || c == U'+' || c == U'.' || c == U'?' || c == U'^' ||
           c == U'`' || c == U'~';
}

// The second key of a mark, by method.
constexpr char mark_key(Mark mark, Method method, std::uint8_t base) {
    const bool telex = method == Method::Telex || method == Method::TelexSimple;
    switch (mark) {
        case Mark::Circumflex:
            return telex ? static_cast<char>(base) : method == Method::Vni ? '6' : '^';
        case Mark::Breve:
            return telex ? 'w' : method == Method::Vni ? '8' : '(';
        case Mark::Horn:
            return telex ? 'w' : method == Method::Vni ? '7' : '+';
        case Mark::Stroke:
            return method == Method::Vni ? '9' : 'd';
        case Mark::None:
            break;
    }
    return 0;
}

constexpr char upper_ascii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One bit per character of two 17-character buffers, set where they differ: the
// common prefix of two words without a branch per character.
// With Short, the last characters are not compared: both words hold at most 16,
// so a difference there never shortens their common prefix.
template <bool Short>
std::uint32_t differing(const char32_t* a, const char32_t* b) {
    std::uint32_t differ = Short ? 0 : std::uint32_t{a[16] != b[16]} << 16;
#if defined(__SSE2__)
    const auto* x = reinterpret_cast<const __m128i*>(a);
    const auto* y = reinterpret_cast<const __m128i*>(b);
    // Four compares narrowed to one byte per character, then one mask.
    const __m128i low =
        _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(x), _mm_loadu_si128(y)),
                        _mm_cmpeq_epi32(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1)));
    const __m128i high =
        _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(x + 2), _mm_loadu_si128(y + 2)),
                        _mm_cmpeq_epi32(_mm_loadu_si128(x + 3), _mm_loadu_si128(y + 3)));
    differ |= ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & 0xFFFFU;
#else
    for (int i = 0; i < 16; ++i) differ |= std::uint32_t{a[i] != b[i]} << i;
#endif
    return differ;
}

// The tone of a shown word: the first toned letter's.
Tone tone_of(const WordBuf& word) {
    for (std::size_t i = 0; i < word.count; ++i) {
        if (const Tone t = decompose_letter(word.chars[i]).tone; t != Tone::None) return t;
    }
    return Tone::None;
}

// Whether two shown words hold the same letters with the same marks and case,
// wherever their tones are.
bool same_letters(const WordBuf& a, const WordBuf& b) {
    if (a.count != b.count) return false;
    for (std::size_t i = 0; i < a.count; ++i) {
        const LetterParts x = decompose_letter(a.chars[i]), y = decompose_letter(b.chars[i]);
        if (x.letter_case == 2 || x.letter_case != y.letter_case || x.mark != y.mark ||
            x.base != y.base)
            return false;
    }
    return true;
}

// Whether two words hold the same letters, marks and one tone, carried by
// different letters.
bool tone_moved(const WordBuf& a, const WordBuf& b) {
    return same_letters(a, b) && tone_of(a) != Tone::None && tone_of(a) == tone_of(b) && !(a == b);
}

// Whether the letters of a shown word can be, or begin, a Vietnamese syllable.
bool plausible_word(const WordBuf& word) {
    std::array<Letter, WordBuf::capacity> letters{};
    for (std::size_t i = 0; i < word.count; ++i) {
        const LetterParts p = decompose_letter(word.chars[i]);
        if (p.letter_case == 2) return false;
        letters[i] = Letter{.mark = p.mark, .base = p.base};
    }
    return is_plausible_syllable(letters.data(), word.count);
}

}  // namespace

std::string_view outcome_name(std::uint64_t code) {
    switch (code) {
        case Outcome::Pass:
            return "pass";
        case Outcome::Replace:
            return "replace";
        case Outcome::RestoreThenPass:
            return "restore-then-pass";
        case Outcome::Macro:
            return "macro";
        default:
            return "?";
    }
}

Outcome Engine::process_other(Input input) {
    const auto value = static_cast<std::uint32_t>(input);
    if (is_ascii_letter(value)) return key(static_cast<char>(value));
    if (value < 0x110000) {
        // Another character: a key of the open word only for VNI and VIQR.
        const auto c = static_cast<char32_t>(value);
        if (!out.empty() && options.method >= Method::Vni && takes_key_path(c))
            return key(static_cast<char>(c));
        return word_end();
    }
    if (input == Input::Backspace) return backspace();
    if (input == Input::Escape) return escape();
    return word_end();  // WordBreak, and anything out of range
}

bool Engine::takes_key_path(char32_t c) const {
    if (is_ascii_letter(c)) return true;
    if (out.empty()) return false;
    if (options.method == Method::Vni) return c >= U'0' && c <= U'9';
    if (options.method == Method::Viqr) return is_viqr_sign(c);
    return false;
}

__attribute__((noinline)) void Engine::refold() {
    fold_ = RenderState{};
    fold_options_ = options;
    for (std::size_t i = 0; i < keys_len; ++i) render_key(fold_, keys[i], options);
}

// The edit from `out` to the new word, as diff_words gives it, and the new word
// in `out`; the key passes when the word only grew by the key itself. One Outcome
// is filled in place for both answers: clearing a second one costs more than
// the rest of this function.
template <bool Short>
[[gnu::always_inline]] inline Outcome Engine::show(const ShownWord& word, std::size_t count,
                                                   char32_t key) {
    const std::size_t old = out.count;
    const std::size_t shorter = old < count ? old : count;
    const std::uint32_t differ =
        differing<Short>(out.chars.data(), word.data()) | (std::uint32_t{1} << shorter);
    const auto p = static_cast<std::size_t>(std::countr_zero(differ)) < shorter
                       ? static_cast<std::size_t>(std::countr_zero(differ))
                       : shorter;
    Outcome o;  // its characters are all copied below
    o.code = Outcome::Replace;
    o.backspaces = old - p;
    // Fixed sizes copy in a few moves, where a copy of count - p characters is a
    // call. The word is zero past its letters, so the outcome's unused characters
    // stay 0.
    auto n = static_cast<std::uint8_t>(count - p);
    std::memcpy(o.chars.data(), word.data() + p, sizeof o.chars);
    std::memcpy(out.chars.data(), word.data(), sizeof out.chars);  // both words agree before p
    out.count = static_cast<std::uint8_t>(count);
    if (p == old && n == 1 && o.chars[0] == key) {
        o.code = Outcome::Pass;
        o.chars[0] = 0;
        n = 0;
    }
    o.count = n;
    return o;
}

Outcome Engine::key(char c) {
    if (raw || keys_len == MAX_KEYS) [[unlikely]]
        return literal_key(c);
    // One word compare: options are four bytes.
    if (std::bit_cast<std::uint32_t>(fold_options_) != std::bit_cast<std::uint32_t>(options))
        refold();
    keys[keys_len++] = c;
    const Step step = render_key(fold_, c, options);
    if (step != Step::Grown) return step == Step::Toned ? show_tone() : show_fold(c);
    out.chars[out.count++] = static_cast<unsigned char>(c);
    return Outcome::passed();
}

// The tone letter's place depends on the letters alone, which a tone key leaves
// as they were: `out` changes at that letter only, and the edit types it and what
// follows it.
__attribute__((noinline)) Outcome Engine::show_tone() {
    const Nucleus& nucleus = fold_.nucleus;
    std::size_t t = nucleus.start;  // a single vowel carries the tone, with no horn pair
    Mark mark = fold_.letters[t].mark;
    if (nucleus.end - nucleus.start > 1) {
        const int horned = horned_pair(fold_);
        t = static_cast<std::size_t>(tone_letter(fold_, nucleus, options.tone_style, horned));
        const bool horn = horned >= 0 && (t == static_cast<std::size_t>(horned) ||
                                          t == static_cast<std::size_t>(horned) + 1);
        mark = horn ? Mark::Horn : fold_.letters[t].mark;
    }
    const Letter& l = fold_.letters[t];
    out.chars[t] = glyph_of(l.upper, mark, l.base, fold_.tone);
    Outcome o;
    o.code = Outcome::Replace;
    o.backspaces = out.count - t;
    o.count = static_cast<std::uint8_t>(out.count - t);
    for (std::size_t i = 0; i < o.count; ++i) o.chars[i] = out.chars[t + i];
    return o;
}

__attribute__((noinline)) Outcome Engine::show_fold(char c) {
    ShownWord word;
    // render_finish_into, its copy made here in a few moves. The rendered word is
    // zero up to MAX_KEYS past its letters; the rest too.
    std::memcpy(word.data(), fold_.glyphs.data(), sizeof fold_.glyphs);
    if (needs_vowel_pass(fold_)) finish_vowel_pass(fold_, options.tone_style, word.data());
    const std::size_t count = fold_.count;
    std::fill(word.begin() + MAX_KEYS, word.end(), 0);
    return show<true>(word, count, static_cast<unsigned char>(c));
}

__attribute__((noinline)) Outcome Engine::literal_key(char c) {
    if (raw) {
        if (out.count >= WordBuf::capacity) {
            reset();  // tracking restarts: this key goes through untracked
        } else {
            out.push(static_cast<char32_t>(c));
        }
        return {};
    }
    // The 17th key: the word is shown as typed from now on.
    ShownWord word{};
    std::size_t count = 0;
    for (; count < keys_len; ++count) word[count] = static_cast<unsigned char>(keys[count]);
    word[count++] = static_cast<unsigned char>(c);
    raw = true;
    return show<false>(word, count, static_cast<unsigned char>(c));
}

std::optional<std::array<char, Engine::MAX_KEYS>> Engine::canonical_keys(const WordBuf& word,
                                                                         Method method,
                                                                         std::size_t& count) {
    std::array<char, MAX_KEYS> k{};
    count = 0;
    Tone tone = Tone::None;
    bool has_letter = false, all_upper = true;
    auto add = [&](char c) {
        if (count >= MAX_KEYS) return false;
        k[count++] = c;
        return true;
    };
    for (std::size_t i = 0; i < word.count; ++i) {
        const LetterParts p = decompose_letter(word.chars[i]);
        if (p.letter_case == 2) return std::nullopt;
        if (p.tone != Tone::None) {
            if (tone != Tone::None) return std::nullopt;
            tone = p.tone;
        }
        const bool letter = p.base >= 'a' && p.base <= 'z';
        if (letter) {
            has_letter = true;
            all_upper = all_upper && p.letter_case == 1;
        }
        if (!add(letter && p.letter_case == 1 ? upper_ascii(static_cast<char>(p.base))
                                              : static_cast<char>(p.base)))
            return std::nullopt;
        if (p.mark != Mark::None && !add(mark_key(p.mark, method, p.base))) return std::nullopt;
    }
    if (tone != Tone::None) {
        const std::string_view tones =
            TONE_KEYS[static_cast<std::size_t>(method) % TONE_KEYS.size()];
        if (!add(tones[static_cast<std::size_t>(tone) - 1])) return std::nullopt;
    }
    // Mark and tone keys of a word in capitals stay in capitals: VIỆT gives VIEETJ.
    if (has_letter && all_upper) {
        for (std::size_t i = 0; i < count; ++i) k[i] = upper_ascii(k[i]);
    }
    return k;
}

Outcome Engine::backspace() {
    const std::size_t n = out.count;
    if (n == 0) return {};
    if (n == 1) {
        reset();
        return {};
    }
    WordBuf w = out;
    w.pop();
    if (raw) {
        out = w;
        return {};
    }
    // Keeps the first `count` keys now in `keys`, which `fold` renders.
    auto keep = [&](const RenderState& fold, std::size_t count) {
        keys_len = count;
        fold_ = fold;
        fold_options_ = options;
    };
    // Keeps them and shows their word in place of the one on screen.
    auto show_word = [&](const WordBuf& word, const RenderState& fold, std::size_t count) {
        keep(fold, count);
        const Edit edit = diff_words(out, word);
        out = word;
        return Outcome::with_edit(Outcome::Replace, edit);
    };
    // The word as it was before the last key.
    const std::size_t before_len = keys_len > 0 ? keys_len - 1 : 0;
    RenderState before_fold;
    for (std::size_t i = 0; i < before_len; ++i) render_key(before_fold, keys[i], options);
    const WordBuf before = render_finish(before_fold, options.tone_style);
    // The last key only added the letter now deleted, and the tone went with it
    // (Dù and a stray y give Duỳ, which would leave Du): the word before that key.
    if (!(before == w) && same_letters(before, w) && tone_of(before) == tone_of(out))
        return show_word(before, before_fold, before_len);

    // The canonical keys of what is left, when they render it; their rendering
    // when it only places the tone elsewhere.
    std::size_t canon_len = 0;
    const auto canon = canonical_keys(w, options.method, canon_len);
    RenderState canon_fold;
    std::optional<WordBuf> moved;
    if (canon) {
        for (std::size_t i = 0; i < canon_len; ++i) render_key(canon_fold, (*canon)[i], options);
        const WordBuf rendered = render_finish(canon_fold, options.tone_style);
        if (rendered == w) {
            keys = *canon;
            keep(canon_fold, canon_len);
            out = w;
            return {};
        }
        if (tone_moved(w, rendered) && plausible_word(out)) moved = rendered;
    }
    // Else the typed keys' own prefixes, longest first.
    for (std::size_t p = before_len + 1; p-- > 0;) {
        RenderState s;
        if (p == before_len) {
            s = before_fold;
        } else {
            for (std::size_t i = 0; i < p; ++i) render_key(s, keys[i], options);
        }
        if (render_finish(s, options.tone_style) == w) {
            keep(s, p);
            out = w;
            return {};
        }
    }
    // hoàn loses its n and leaves hoà, which the old style writes hòa: the word is
    // shown as its keys render it, so that its tone can still be changed.
    if (moved) {
        keys = *canon;
        return show_word(*moved, canon_fold, canon_len);
    }
    // No keys render what is left (a stray v after Cái gives Caív, which would
    // leave Caí): the word as it was before the last key, when that is one.
    if (before_len > 0 && plausible_word(before)) return show_word(before, before_fold, before_len);
    raw = true;
    out = w;
    return {};
}

Outcome Engine::escape() {
    if (auto typed = typed_if_changed()) {
        const Edit edit = diff_words(out, *typed);
        out = *typed;
        raw = true;
        return Outcome::with_edit(Outcome::Replace, edit);
    }
    return word_end();
}

// word_end() and typed_if_changed() live with finish_word() in word_end.cpp.

void Engine::reset() {
    keys_len = 0;
    out.clear();
    raw = false;
    clear_word(fold_);
    fold_options_ = options;
}

}  // namespace mirtel
