// The letter model of the typing engine and the word renderer.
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

namespace mirtel {

// What is added to a base letter.
enum class Mark : std::uint8_t {
    None = 0,
    Circumflex = 1,  // â ê ô
    Breve = 2,       // ă
    Horn = 3,        // ơ ư
    Stroke = 4,      // đ
};
std::string_view mark_name(Mark m);

// One tone per word, carried by one vowel when the word is composed.
enum class Tone : std::uint8_t { None = 0, Acute = 1, Grave = 2, HookAbove = 3, Tilde = 4, DotBelow = 5 };
std::string_view tone_name(Tone t);

// The working form of one letter.
struct Letter {
    bool upper = false;     // shown in upper case: the key that created it was A to Z
    bool from_w = false;    // the ư that a lone Telex w produced
    bool from_ext = false;  // added by a telex_ext doubling
    Mark mark = Mark::None;
    // a to z in lower case; for a key that is not a letter (a VNI digit or a VIQR
    // sign taken literally) the key byte itself.
    std::uint8_t base = 0;

    friend constexpr bool operator==(const Letter&, const Letter&) = default;
};

constexpr bool is_vowel(std::uint8_t base) {
    // One bit per letter a to z: a, e, i, o, u, y.
    const unsigned index = static_cast<unsigned>(base) - 'a';
    return index < 26 && ((0x1104111U >> index) & 1U) != 0;
}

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
}

// What one key asks for. `arg` is the tone (Tone), the circumflex letter ('a', 'e',
// 'o', or 0 for any of them) or the stroke's any-time flag (0 or 1).
struct KeyAction {
    enum Kind : std::uint8_t { Tone, RemoveTone, Circumflex, Breve, Horn, W, Stroke, Plain };
    Kind kind = Plain;
    std::uint8_t arg = 0;

    friend constexpr bool operator==(const KeyAction&, const KeyAction&) = default;
};
std::string_view key_action_name(KeyAction::Kind k);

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

// The precomposed code point of every vowel: one row per base letter and mark, one
// column per tone (none, acute, grave, hook above, tilde, dot below).
inline constexpr char32_t LETTER_TABLE[12][6] = {
    {U'a', U'á', U'à', U'ả', U'ã', U'ạ'},
    {U'ă', U'ắ', U'ằ', U'ẳ', U'ẵ', U'ặ'},
    {U'â', U'ấ', U'ầ', U'ẩ', U'ẫ', U'ậ'},
    {U'e', U'é', U'è', U'ẻ', U'ẽ', U'ẹ'},
    {U'ê', U'ế', U'ề', U'ể', U'ễ', U'ệ'},
    {U'i', U'í', U'ì', U'ỉ', U'ĩ', U'ị'},
    {U'o', U'ó', U'ò', U'ỏ', U'õ', U'ọ'},
    {U'ô', U'ố', U'ồ', U'ổ', U'ỗ', U'ộ'},
    {U'ơ', U'ớ', U'ờ', U'ở', U'ỡ', U'ợ'},
    {U'u', U'ú', U'ù', U'ủ', U'ũ', U'ụ'},
    {U'ư', U'ứ', U'ừ', U'ử', U'ữ', U'ự'},
    {U'y', U'ý', U'ỳ', U'ỷ', U'ỹ', U'ỵ'},
};

// Base letter and mark of each LETTER_TABLE row.
struct LetterRow {
    std::uint8_t base;
    Mark mark;
};
inline constexpr std::array<LetterRow, 12> LETTER_ROWS{{
    {'a', Mark::None}, {'a', Mark::Breve}, {'a', Mark::Circumflex}, {'e', Mark::None},
    {'e', Mark::Circumflex}, {'i', Mark::None}, {'o', Mark::None}, {'o', Mark::Circumflex},
    {'o', Mark::Horn}, {'u', Mark::None}, {'u', Mark::Horn}, {'y', Mark::None},
}};

// No target, one letter, or two letters (first before second).
struct MarkTarget {
    std::uint8_t size = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    friend constexpr bool operator==(const MarkTarget&, const MarkTarget&) = default;
};

// What decompose_letter tells of a code point. letter_case: 0 lower case or uncased,
// 1 upper case, 2 not a letter of the Vietnamese alphabet (the other fields then
// carry no meaning). base is the lower-case base letter, or for any ASCII character
// the character itself in lower case.
struct LetterParts {
    std::uint8_t letter_case = 2;
    Mark mark = Mark::None;
    std::uint8_t base = 0;
    Tone tone = Tone::None;
    friend constexpr bool operator==(const LetterParts&, const LetterParts&) = default;
};

KeyAction key_action(Method method, char key);

// Renders 0 to 16 keys from scratch. More than 16 keys come back as themselves, the
// first 17, unrendered.
WordBuf render_word(const char* keys, std::size_t count, const EngineOptions& options);

// One step of the fold: applies one key to the word under construction.
void render_key(RenderState& state, char key, const EngineOptions& options);
// The finishing pass, leaving the state as it is: the uo horn pass, tone placement
// and composition.
WordBuf render_finish(const RenderState& state, ToneStyle tone_style);
// The same pass writing the word's code points to out[0, count) and zeros to
// out[count, MAX_LETTERS); returns count.
std::size_t render_finish_into(const RenderState& state, ToneStyle tone_style, char32_t* out);

char32_t compose_letter(bool upper, Mark mark, std::uint8_t base, Tone tone);
LetterParts decompose_letter(char32_t c);

// Mark targets inside the nucleus of the letters as they stand.
bool apply_mark(RenderState& state, char key, MarkTarget target, Mark mark);
MarkTarget breve_target(const RenderState& state);
MarkTarget horn_target(const RenderState& state);
MarkTarget uo_horn_target(const RenderState& state);
// The first index i of the nucleus with bases x then y, both inside it; -1 for none.
int find_vowel_pair(const RenderState& state, std::uint8_t x, std::uint8_t y);

}  // namespace mirtel
