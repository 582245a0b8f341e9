// The word renderer: what each key does to the word under construction.
//
// render_word turns the keys typed for one word into the word they spell under a
// typing method, a tone style and the telex_ext doubling shortcuts. It is a left
// fold of render_key over the keys, starting from an empty RenderState, followed by
// render_finish (which places the tone and composes the code points). The engine
// keeps the fold of the keys typed so far and only applies each new key; the result
// is the same as rendering the whole word again.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/buf.h"
#include "core/options.h"
#include "core/render_letters.h"

namespace mirtel {

inline constexpr std::size_t MAX_LETTERS = 16;

// first: index of the first vowel; [start, end): the vowel nucleus. All three equal
// count when there is no vowel. The i of gi and the u of qu before another vowel
// belong to neither the nucleus nor the onset: gia has the nucleus a, quy the
// nucleus y, while gi alone has the nucleus i.
struct Nucleus {
    std::uint8_t first = 0;
    std::uint8_t start = 0;
    std::uint8_t end = 0;
    friend constexpr bool operator==(const Nucleus&, const Nucleus&) = default;
};

// The word under construction while keys are folded in. `nucleus`, `odd` and
// `glyphs` follow the letters as render_key changes them, so that a key need not
// scan the word again and the finishing pass composes only the toned letter.
struct RenderState {
    std::array<Letter, MAX_LETTERS> letters{};
    std::uint8_t count = 0;
    bool raw = false;  // every further key is taken literally
    Tone tone = Tone::None;
    Nucleus nucleus{};  // find_nucleus of the letters
    bool odd = false;   // a letter is not a to z, so no syllable holds the letters
    // The base letters of the onset (before the first vowel), of the nucleus and of
    // the rest, each packed while it holds three letters at most (base 27, a to z
    // as 1 to 26), else LONG_CODE: the syllable test reads them without a scan.
    std::uint16_t onset_code = 0;
    std::uint16_t vowels_code = 0;
    std::uint16_t rest_code = 0;
    std::array<char32_t, MAX_LETTERS> glyphs{};  // each letter composed without a tone, then 0

    friend constexpr bool operator==(const RenderState&, const RenderState&) = default;
};

// Empties the state for the next word, as RenderState{} would for every field that
// is read: letters past the count never are.
constexpr void clear_word(RenderState& s) {
    s.glyphs = {};
    s.count = 0;
    s.raw = false;
    s.tone = Tone::None;
    s.nucleus = {};
    s.odd = false;
    s.onset_code = 0;
    s.vowels_code = 0;
    s.rest_code = 0;
}

// A packed run of base letters too long for the tables, or holding a letter that is
// not a to z.
inline constexpr std::uint16_t LONG_CODE = 0xFFFF;

// The packed run with one more base letter after it.
constexpr std::uint16_t extend_code(std::uint16_t code, std::uint8_t base) {
    const auto letter = static_cast<unsigned>(base - 'a');
    return code >= 27 * 27 || letter >= 26 ? LONG_CODE
                                           : static_cast<std::uint16_t>(code * 27 + letter + 1);
}

// What one key asks for. `arg` is the tone (Tone), the circumflex letter ('a', 'e',
// 'o', or 0 for any of them) or the stroke's any-time flag (0 or 1).
struct KeyAction {
    enum Kind : std::uint8_t { Tone, RemoveTone, Circumflex, Breve, Horn, W, Stroke, Plain };
    Kind kind = Plain;
    std::uint8_t arg = 0;

    friend constexpr bool operator==(const KeyAction&, const KeyAction&) = default;
};

// One key and its action, for the VNI and VIQR tables.
struct KeyRow {
    char key;
    KeyAction action;
};

// Telex and simple Telex: one action for each of a to z.
inline constexpr std::array<KeyAction, 26> TELEX_KEYS = [] {
    std::array<KeyAction, 26> t{};
    auto set = [&](char k, KeyAction a) { t[static_cast<std::size_t>(k - 'a')] = a; };
    set('a', {.kind = KeyAction::Circumflex, .arg = 'a'});
    set('e', {.kind = KeyAction::Circumflex, .arg = 'e'});
    set('o', {.kind = KeyAction::Circumflex, .arg = 'o'});
    set('s', {.kind = KeyAction::Tone, .arg = 1});
    set('f', {.kind = KeyAction::Tone, .arg = 2});
    set('r', {.kind = KeyAction::Tone, .arg = 3});
    set('x', {.kind = KeyAction::Tone, .arg = 4});
    set('j', {.kind = KeyAction::Tone, .arg = 5});
    set('z', {.kind = KeyAction::RemoveTone});
    set('w', {.kind = KeyAction::W});
    set('d', {.kind = KeyAction::Stroke, .arg = 0});
    return t;
}();

// Every key not listed is a plain letter.
inline constexpr std::array<KeyRow, 10> VNI_KEYS{{
    {.key = '0', .action = {.kind = KeyAction::RemoveTone}},
    {.key = '1', .action = {.kind = KeyAction::Tone, .arg = 1}},
    {.key = '2', .action = {.kind = KeyAction::Tone, .arg = 2}},
    {.key = '3', .action = {.kind = KeyAction::Tone, .arg = 3}},
    {.key = '4', .action = {.kind = KeyAction::Tone, .arg = 4}},
    {.key = '5', .action = {.kind = KeyAction::Tone, .arg = 5}},
    {.key = '6', .action = {.kind = KeyAction::Circumflex, .arg = 0}},
    {.key = '7', .action = {.kind = KeyAction::Horn}},
    {.key = '8', .action = {.kind = KeyAction::Breve}},
    {.key = '9', .action = {.kind = KeyAction::Stroke, .arg = 1}},
}};

// Every key not listed is a plain letter; VIQR has no key that clears a tone.
inline constexpr std::array<KeyRow, 9> VIQR_KEYS{{
    {.key = '\'', .action = {.kind = KeyAction::Tone, .arg = 1}},
    {.key = '`', .action = {.kind = KeyAction::Tone, .arg = 2}},
    {.key = '?', .action = {.kind = KeyAction::Tone, .arg = 3}},
    {.key = '~', .action = {.kind = KeyAction::Tone, .arg = 4}},
    {.key = '.', .action = {.kind = KeyAction::Tone, .arg = 5}},
    {.key = '^', .action = {.kind = KeyAction::Circumflex, .arg = 0}},
    {.key = '(', .action = {.kind = KeyAction::Breve}},
    {.key = '+', .action = {.kind = KeyAction::Horn}},
    {.key = 'd', .action = {.kind = KeyAction::Stroke, .arg = 0}},
}};

// The key that types each tone, in the order acute, grave, hook above, tilde, dot
// below; indexed by Method.
inline constexpr std::array<std::string_view, 4> TONE_KEYS{"sfrxj", "sfrxj", "12345", "'`?~."};

KeyAction key_action(Method method, char key);

// Renders 0 to 16 keys from scratch. More than 16 keys come back as themselves, the
// first 17, unrendered.
WordBuf render_word(const char* keys, std::size_t count, const EngineOptions& options);

// What one step of the fold did to the finished word, as far as render_key knows.
enum class Step : std::uint8_t {
    Changed,  // anything: the word must be finished again
    Grown,    // the word before with the key after it: the key is a letter showing as itself
    Toned,    // only the tone changed, on a word with a vowel: the tone letter alone differs
};

// One step of the fold: applies one key to the word under construction and says
// what the finished word became, so that the caller need not always finish it
// again. Defined below: most keys are a letter that the word grows by.
Step render_key(RenderState& state, char key, const EngineOptions& options);
// The finishing pass, leaving the state as it is: the uo horn pass, tone placement
// and composition.
WordBuf render_finish(const RenderState& state, ToneStyle tone_style);
// The same pass writing the word's code points to out[0, count) and zeros to
// out[count, MAX_LETTERS); returns count.
std::size_t render_finish_into(const RenderState& state, ToneStyle tone_style, char32_t* out);
// render_finish_into in two steps, for a caller that copies `glyphs` itself: the
// tone and the horn pass on that copy, which only a word with a tone or two vowels
// needs.
inline bool needs_vowel_pass(const RenderState& s) {
    return s.tone != Tone::None || s.nucleus.end - s.nucleus.start >= 2;
}
// The u of the uơ or ưo pair that the finishing pass shows as ươ (uơ or ưo
// followed by anything), or -1.
inline int horned_pair(const RenderState& s) {
    const Nucleus& n = s.nucleus;
    for (int i = n.start; i + 1 < n.end; ++i) {
        const Letter& u = s.letters[static_cast<std::size_t>(i)];
        const Letter& o = s.letters[static_cast<std::size_t>(i) + 1];
        if (u.base != 'u' || o.base != 'o') continue;
        const bool one_horn = (u.mark == Mark::None && o.mark == Mark::Horn) ||
                              (u.mark == Mark::Horn && o.mark == Mark::None);
        return one_horn && (i + 2 < n.end || n.end < s.count) ? i : -1;
    }
    return -1;
}

// The vowel of the nucleus that carries the tone; -1 for none.
// `horned` is the u of a uo pair that the finishing pass turns into ươ, or -1.
inline int tone_letter(const RenderState& s, const Nucleus& n, ToneStyle style, int horned) {
    const int size = n.end - n.start;
    if (size == 0) return -1;
    if (size == 1) return n.start;
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        Mark m = s.letters[static_cast<std::size_t>(i)].mark;
        if (m == Mark::Circumflex || m == Mark::Breve || m == Mark::Horn) return i;
        if (horned >= 0 && (i == horned || i == horned + 1)) return i;
    }
    if (n.end < s.count) return n.end - 1;
    if (size >= 3) return n.start + 1;
    const std::uint8_t a = s.letters[n.start].base, b = s.letters[n.start + 1].base;
    const bool glide = (a == 'o' && (b == 'a' || b == 'e')) || (a == 'u' && b == 'y');
    return glide && style == ToneStyle::New ? n.start + 1 : n.start;
}

// The uo horn pass and the tone, on the composed letters.
inline void finish_vowel_pass(const RenderState& s, ToneStyle tone_style, char32_t* out) {
    const Nucleus& n = s.nucleus;
    const int horned = horned_pair(s);
    if (horned >= 0) {
        for (std::size_t i = static_cast<std::size_t>(horned);
             i < static_cast<std::size_t>(horned) + 2; ++i)
            out[i] = plain_glyph(s.letters[i].upper, Mark::Horn, s.letters[i].base);
    }
    if (s.tone != Tone::None) {
        if (const int t = tone_letter(s, n, tone_style, horned); t >= 0) {
            const Letter& l = s.letters[static_cast<std::size_t>(t)];
            const bool horn = horned >= 0 && (t == horned || t == horned + 1);
            out[t] = glyph_of(l.upper, horn ? Mark::Horn : l.mark, l.base, s.tone);
        }
    }
}

// Whether the finished word holds a character beyond ASCII.
inline bool shows_beyond_ascii(const RenderState& s) {
    // A mark shows in the letter's glyph (and the horn pass needs one); a tone
    // shows when a vowel carries it. Glyphs past the count are 0.
    char32_t any = 0;
    for (char32_t g : s.glyphs) any |= g;
    return any >= 0x80 || (s.tone != Tone::None && s.nucleus.start != s.nucleus.end);
}

namespace render_detail {

constexpr bool is_upper_ascii(char k) { return k >= 'A' && k <= 'Z'; }
constexpr char lower_ascii(char k) {
    return is_upper_ascii(k) ? static_cast<char>(k - 'A' + 'a') : k;
}
constexpr bool is_az(std::uint8_t base) { return static_cast<unsigned>(base - 'a') < 26; }

// Every key byte to its action, one table per method: A to Z act as a to z.
using ActionTable = std::array<KeyAction, 256>;

constexpr ActionTable telex_table() {
    ActionTable t{};
    for (char k = 'a'; k <= 'z'; ++k) {
        const KeyAction a = TELEX_KEYS[static_cast<std::size_t>(k - 'a')];
        t[static_cast<std::size_t>(k)] = a;
        t[static_cast<std::size_t>(k - 'a' + 'A')] = a;
    }
    return t;
}

template <std::size_t N>
constexpr ActionTable rows_table(const std::array<KeyRow, N>& rows) {
    ActionTable t{};
    for (const KeyRow& row : rows) {
        t[static_cast<std::size_t>(row.key)] = row.action;
        if (row.key >= 'a' && row.key <= 'z')
            t[static_cast<std::size_t>(row.key - 'a' + 'A')] = row.action;
    }
    return t;
}

inline constexpr std::array<ActionTable, 4> ACTIONS{telex_table(), telex_table(),
                                                    rows_table(VNI_KEYS), rows_table(VIQR_KEYS)};

// Appends a letter and its glyph (the caller checks the room) and moves the
// nucleus as find_nucleus would: a vowel after the vowels so far widens it, and a
// vowel after gi or qu takes the nucleus from the i or u.
[[gnu::always_inline]] inline void push_letter(RenderState& s, Letter l, char32_t glyph) {
    const auto k = s.count;
    const auto next = static_cast<std::uint8_t>(k + 1);
    s.letters[k] = l;
    s.glyphs[k] = glyph;
    s.count = next;
    s.odd = s.odd || !is_az(l.base) || (k > 0 && l.mark == Mark::Stroke);
    Nucleus& n = s.nucleus;
    if (!is_vowel(l.base)) {
        if (n.first == k) {
            n = {next, next, next};
            s.onset_code = extend_code(s.onset_code, l.base);
        } else {
            s.rest_code = extend_code(s.rest_code, l.base);
        }
        return;
    }
    if (n.first == k) {
        n = {k, k, next};
        s.vowels_code = extend_code(0, l.base);
    } else if (k == 2 && n.first == 1 &&
               ((s.letters[0].base == 'g' && s.letters[1].base == 'i') ||
                (s.letters[0].base == 'q' && s.letters[1].base == 'u'))) {
        n.start = 2;
        n.end = 3;
        s.vowels_code = extend_code(0, l.base);
    } else if (n.end == k) {
        n.end = next;
        s.vowels_code = extend_code(s.vowels_code, l.base);
    } else {
        s.rest_code = extend_code(s.rest_code, l.base);
    }
}

// The key as a letter of its own, without a mark: its glyph is the key itself.
[[gnu::always_inline]] inline void plain_append(RenderState& s, char k) {
    if (s.count >= MAX_LETTERS) return;
    push_letter(s,
                Letter{.upper = is_upper_ascii(k),
                       .from_w = false,
                       .from_ext = false,
                       .mark = Mark::None,
                       .base = static_cast<std::uint8_t>(lower_ascii(k))},
                static_cast<unsigned char>(k));
}

// Whether the nucleus holds u and o side by side, one of them with the horn: the
// pair that the finishing pass may turn into ươ.
inline bool has_half_horned_pair(const RenderState& s) {
    const Nucleus& n = s.nucleus;
    for (int i = n.start; i + 1 < n.end; ++i) {
        const Letter& u = s.letters[static_cast<std::size_t>(i)];
        const Letter& o = s.letters[static_cast<std::size_t>(i) + 1];
        if (u.base == 'u' && o.base == 'o' && (u.mark == Mark::Horn) != (o.mark == Mark::Horn))
            return true;
    }
    return false;
}

// plain_append, telling whether the finished word is the one before with the key
// after it. A letter after a final changes nothing the tone or the horn pass
// looks at: the nucleus, its marks and whether a final follows it. Without a
// tone the finishing pass only puts the horn on a uo pair that has one: without
// such a pair it changes nothing, before or after.
[[gnu::always_inline]] inline bool append_key(RenderState& s, char k) {
    const auto at = s.count;
    if (at >= MAX_LETTERS) return false;
    const Nucleus before = s.nucleus;
    plain_append(s, k);
    if (before.end < at) return true;
    const Nucleus& n = s.nucleus;
    return s.tone == Tone::None && (n.end - n.start < 2 || !has_half_horned_pair(s));
}

// Every key but a plain letter appended, out of line.
Step render_other_key(RenderState& s, char k, KeyAction action, const EngineOptions& options);

}  // namespace render_detail

[[gnu::always_inline]] inline Step render_key(RenderState& s, char k,
                                              const EngineOptions& options) {
    const auto m = static_cast<std::size_t>(options.method);
    const KeyAction action = m < render_detail::ACTIONS.size()
                                 ? render_detail::ACTIONS[m][static_cast<unsigned char>(k)]
                                 : KeyAction{};
    if (s.raw || (action.kind == KeyAction::Plain && options.telex_ext == 0))
        return render_detail::append_key(s, k) ? Step::Grown : Step::Changed;
    return render_detail::render_other_key(s, k, action, options);
}

}  // namespace mirtel
