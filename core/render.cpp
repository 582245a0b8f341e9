#include "core/render.h"

#include <algorithm>

#include "core/syllable.h"

namespace mirtel {
namespace {

constexpr bool is_upper_ascii(char k) { return k >= 'A' && k <= 'Z'; }
constexpr char lower_ascii(char k) { return is_upper_ascii(k) ? static_cast<char>(k - 'A' + 'a') : k; }

// One flat table per method, expanded once from the rows above.
using ActionTable = std::array<KeyAction, 128>;

constexpr ActionTable telex_table() {
    ActionTable t{};
    for (char k = 'a'; k <= 'z'; ++k) t[static_cast<std::size_t>(k)] = TELEX_KEYS[static_cast<std::size_t>(k - 'a')];
    return t;
}

template <std::size_t N>
constexpr ActionTable rows_table(const std::array<KeyRow, N>& rows) {
    ActionTable t{};
    for (const KeyRow& row : rows) t[static_cast<std::size_t>(row.key)] = row.action;
    return t;
}

constexpr std::array<ActionTable, 4> ACTIONS{telex_table(), telex_table(), rows_table(VNI_KEYS),
                                              rows_table(VIQR_KEYS)};

void plain_append(RenderState& s, char k) {
    if (s.count >= MAX_LETTERS) return;
    s.letters[s.count++] = Letter{.upper = is_upper_ascii(k),
                                  .from_w = false,
                                  .from_ext = false,
                                  .mark = Mark::None,
                                  .base = static_cast<std::uint8_t>(lower_ascii(k))};
}

Nucleus nucleus_of(const RenderState& s) { return find_nucleus(s.letters.data(), s.count); }

bool plausible(const RenderState& s) { return is_plausible_syllable(s.letters.data(), s.count); }

int vowel_pair_in(const RenderState& s, const Nucleus& n, std::uint8_t x, std::uint8_t y) {
    for (int i = n.start; i + 1 < n.end; ++i) {
        if (s.letters[static_cast<std::size_t>(i)].base == x && s.letters[static_cast<std::size_t>(i) + 1].base == y)
            return i;
    }
    return -1;
}

MarkTarget uo_horn_in(const RenderState& s, const Nucleus& n) {
    const int i = vowel_pair_in(s, n, 'u', 'o');
    if (i < 0) return {};
    const auto u = static_cast<std::uint8_t>(i);
    const bool followed = i + 2 < n.end || n.end < s.count;
    if (followed) return {.size = 2, .first = u, .second = static_cast<std::uint8_t>(u + 1)};
    return {.size = 1, .first = static_cast<std::uint8_t>(u + 1)};
}

MarkTarget horn_in(const RenderState& s, const Nucleus& n) {
    if (MarkTarget t = uo_horn_in(s, n); t.size != 0) return t;
    if (int i = vowel_pair_in(s, n, 'u', 'a'); i >= 0) return {.size = 1, .first = static_cast<std::uint8_t>(i)};
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        if (s.letters[static_cast<std::size_t>(i)].base == 'o') return {.size = 1, .first = static_cast<std::uint8_t>(i)};
    }
    for (int i = n.start; i < n.end; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (s.letters[at].base != 'u') continue;
        if (i + 1 < n.end && s.letters[at + 1].base == 'y') continue;
        return {.size = 1, .first = static_cast<std::uint8_t>(i)};
    }
    return {};
}

MarkTarget breve_in(const RenderState& s, const Nucleus& n) {
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        if (s.letters[static_cast<std::size_t>(i)].base == 'a') return {.size = 1, .first = static_cast<std::uint8_t>(i)};
    }
    return {};
}

// A letter that goes back to being the key w itself.
void turn_into_w(Letter& l) { l = Letter{.upper = l.upper, .base = 'w'}; }

// The telex_ext shortcuts, tried before the key's own action. Returns true when the
// key is used up.
bool apply_doubling(RenderState& s, char k, char kl) {
    const std::uint8_t key = static_cast<std::uint8_t>(kl);
    Letter& last = s.letters[s.count - 1];
    if (last.from_ext) {
        if (s.count >= 2 && s.letters[s.count - 2].base == key) {
            s.letters[s.count - 2].mark = Mark::None;
            --s.count;
            plain_append(s, k);
            s.raw = true;
            return true;
        }
        return false;
    }
    if (last.base != key || last.mark != Mark::None || last.from_w) return false;
    const bool alone = s.count == 1;
    std::uint8_t add = 0;
    Mark add_mark = Mark::None;
    switch (kl) {
        case 'c': add = 'h'; break;
        case 'n': add = 'g'; break;
        case 'g': add = alone ? 'i' : 0; break;
        case 'k': case 'p': case 't': add = alone ? 'h' : 0; break;
        case 'q': add = alone ? 'u' : 0; break;
        case 'u': add = 'o'; add_mark = Mark::Horn; break;
        default: break;
    }
    if (add == 0 || s.count >= MAX_LETTERS) return false;
    const Letter saved = last;
    if (kl == 'u') last.mark = Mark::Horn;
    s.letters[s.count++] = Letter{.upper = is_upper_ascii(k), .from_ext = true, .mark = add_mark, .base = add};
    if (plausible(s)) return true;
    --s.count;
    s.letters[s.count - 1] = saved;
    return false;
}

void apply_circumflex(RenderState& s, char k, std::uint8_t letter) {
    const Nucleus n = nucleus_of(s);
    if (letter != 0 && n.end == s.count && n.end - n.start >= 2 &&
        is_vowel_cluster(s.letters.data(), n.start, n.end, letter)) {
        plain_append(s, k);  // oe then o stays oeo
        return;
    }
    int target = -1;
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        std::uint8_t b = s.letters[static_cast<std::size_t>(i)].base;
        if (letter != 0 ? b == letter : (b == 'a' || b == 'e' || b == 'o')) {
            target = i;
            break;
        }
    }
    if (target < 0) {
        plain_append(s, k);
        return;
    }
    const auto t = static_cast<std::uint8_t>(target);
    apply_mark(s, k, MarkTarget{.size = 1, .first = t}, Mark::Circumflex);
    // ư followed by o and a circumflex key gives uô.
    if (t > n.start && s.letters[t].mark == Mark::Circumflex && s.letters[t - 1].base == 'u')
        s.letters[t - 1].mark = Mark::None;
}

void apply_w(RenderState& s, char k, Method method) {
    const Nucleus n = nucleus_of(s);
    const int oa = vowel_pair_in(s, n, 'o', 'a');
    if (oa >= 0 && uo_horn_in(s, n).size == 0) {
        apply_mark(s, k, MarkTarget{.size = 1, .first = static_cast<std::uint8_t>(oa + 1)}, Mark::Breve);
        return;
    }
    if (MarkTarget t = horn_in(s, n); t.size != 0) {
        apply_mark(s, k, t, Mark::Horn);
        return;
    }
    if (MarkTarget t = breve_in(s, n); t.size != 0) {
        apply_mark(s, k, t, Mark::Breve);
        return;
    }
    if (method == Method::TelexSimple || n.first != s.count) {
        plain_append(s, k);
        return;
    }
    if (s.count >= MAX_LETTERS) return;
    s.letters[s.count++] = Letter{.upper = is_upper_ascii(k), .from_w = true, .mark = Mark::Horn, .base = 'u'};
    if (plausible(s)) return;
    --s.count;
    plain_append(s, k);
}

void apply_action(RenderState& s, char k, KeyAction action, Method method) {
    switch (action.kind) {
        case KeyAction::RemoveTone:
            if (s.tone != Tone::None) {
                s.tone = Tone::None;
            } else {
                plain_append(s, k);
            }
            return;
        case KeyAction::Stroke: {
            const bool applies = s.count >= 1 && s.letters[0].base == 'd' && (s.count == 1 || action.arg != 0);
            if (!applies) {
                plain_append(s, k);
            } else if (s.letters[0].mark == Mark::Stroke) {
                s.letters[0].mark = Mark::None;
                s.raw = true;
                plain_append(s, k);
            } else {
                s.letters[0].mark = Mark::Stroke;
            }
            return;
        }
        case KeyAction::Plain:
            plain_append(s, k);
            return;
        default:
            break;
    }
    // Marks and tones act only on letters that can still be Vietnamese.
    if (!plausible(s)) {
        plain_append(s, k);
        return;
    }
    switch (action.kind) {
        case KeyAction::Tone: {
            const auto t = static_cast<Tone>(action.arg);
            const Nucleus n = nucleus_of(s);
            if (n.start == n.end) {
                plain_append(s, k);
            } else if (s.tone == t) {
                s.tone = Tone::None;
                s.raw = true;
                plain_append(s, k);
            } else {
                s.tone = t;
            }
            return;
        }
        case KeyAction::Circumflex:
            apply_circumflex(s, k, action.arg);
            return;
        case KeyAction::Breve:
            if (!apply_mark(s, k, breve_target(s), Mark::Breve)) plain_append(s, k);
            return;
        case KeyAction::Horn:
            if (!apply_mark(s, k, horn_target(s), Mark::Horn)) plain_append(s, k);
            return;
        case KeyAction::W:
            apply_w(s, k, method);
            return;
        default:
            plain_append(s, k);
            return;
    }
}

// The vowel of the nucleus that carries the tone; -1 for none.
int tone_letter(const RenderState& s, const Nucleus& n, ToneStyle style) {
    const int size = n.end - n.start;
    if (size == 0) return -1;
    if (size == 1) return n.start;
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        Mark m = s.letters[static_cast<std::size_t>(i)].mark;
        if (m == Mark::Circumflex || m == Mark::Breve || m == Mark::Horn) return i;
    }
    if (n.end < s.count) return n.end - 1;
    if (size >= 3) return n.start + 1;
    const std::uint8_t a = s.letters[n.start].base, b = s.letters[n.start + 1].base;
    const bool glide = (a == 'o' && (b == 'a' || b == 'e')) || (a == 'u' && b == 'y');
    return glide && style == ToneStyle::New ? n.start + 1 : n.start;
}

constexpr char32_t upper_of(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c < 0x80) return c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    // Latin Extended-A pairs, upper case first, as far as the alphabet needs them.
    if ((c >= 0x101 && c <= 0x137) || (c >= 0x14B && c <= 0x177)) return c % 2 == 1 ? c - 1 : c;
    if (c == 0x1A1 || c == 0x1B0) return c - 1;  // ơ ư
    // Latin Extended Additional: the pairs hold every toned vowel.
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return c % 2 == 1 ? c - 1 : c;
    return c;
}

constexpr std::size_t row_of(std::uint8_t base, Mark mark) {
    switch (base) {
        case 'a': return mark == Mark::Circumflex ? 2 : mark == Mark::Breve ? 1 : 0;
        case 'e': return mark == Mark::Circumflex ? 4 : 3;
        case 'i': return 5;
        case 'o': return mark == Mark::Horn ? 8 : mark == Mark::Circumflex ? 7 : 6;
        case 'u': return mark == Mark::Horn ? 10 : 9;
        default: return 11;
    }
}

constexpr char32_t compose(bool upper, Mark mark, std::uint8_t base, Tone tone) {
    char32_t c = base;
    if (is_vowel(base)) {
        auto column = static_cast<std::size_t>(tone);
        c = LETTER_TABLE[row_of(base, mark)][column < 6 ? column : 0];
    } else if (base == 'd' && mark == Mark::Stroke) {
        c = U'đ';
    }
    return upper ? upper_of(c) : c;
}

// Every non-ASCII letter of the alphabet, lower and upper case, sorted by code
// point for decompose_letter.
struct LetterEntry {
    char32_t c;
    LetterParts parts;
};
using LetterIndex = std::array<LetterEntry, 134>;

constexpr LetterIndex make_letter_index() {
    LetterIndex index{};
    std::size_t n = 0;
    auto add = [&](Mark mark, std::uint8_t base, Tone tone) {
        const char32_t lower = compose(false, mark, base, tone);
        index[n++] = {lower, {.letter_case = 0, .mark = mark, .base = base, .tone = tone}};
        index[n++] = {upper_of(lower), {.letter_case = 1, .mark = mark, .base = base, .tone = tone}};
    };
    for (const LetterRow& row : LETTER_ROWS) {
        for (std::uint8_t t = 0; t < 6; ++t) {
            if (row.mark == Mark::None && t == 0) continue;  // plain ASCII vowels
            add(row.mark, row.base, static_cast<Tone>(t));
        }
    }
    add(Mark::Stroke, 'd', Tone::None);
    std::sort(index.begin(), index.end(), [](const LetterEntry& a, const LetterEntry& b) { return a.c < b.c; });
    return index;
}

constexpr LetterIndex LETTER_INDEX = make_letter_index();

}  // namespace

std::string_view mark_name(Mark m) {
    switch (m) {
        case Mark::None: return "none";
        case Mark::Circumflex: return "circumflex";
        case Mark::Breve: return "breve";
        case Mark::Horn: return "horn";
        case Mark::Stroke: return "stroke";
    }
    return "?";
}

std::string_view tone_name(Tone t) {
    switch (t) {
        case Tone::None: return "none";
        case Tone::Acute: return "acute";
        case Tone::Grave: return "grave";
        case Tone::HookAbove: return "hook above";
        case Tone::Tilde: return "tilde";
        case Tone::DotBelow: return "dot below";
    }
    return "?";
}

std::string_view key_action_name(KeyAction::Kind k) {
    switch (k) {
        case KeyAction::Tone: return "tone";
        case KeyAction::RemoveTone: return "remove tone";
        case KeyAction::Circumflex: return "circumflex";
        case KeyAction::Breve: return "breve";
        case KeyAction::Horn: return "horn";
        case KeyAction::W: return "w";
        case KeyAction::Stroke: return "stroke";
        case KeyAction::Plain: return "plain";
    }
    return "?";
}

KeyAction key_action(Method method, char key) {
    const auto k = static_cast<unsigned char>(lower_ascii(key));
    const auto m = static_cast<std::size_t>(method);
    if (k >= 128 || m >= ACTIONS.size()) return {};
    return ACTIONS[m][k];
}

int find_vowel_pair(const RenderState& s, std::uint8_t x, std::uint8_t y) {
    return vowel_pair_in(s, nucleus_of(s), x, y);
}

MarkTarget uo_horn_target(const RenderState& s) { return uo_horn_in(s, nucleus_of(s)); }

MarkTarget horn_target(const RenderState& s) { return horn_in(s, nucleus_of(s)); }

MarkTarget breve_target(const RenderState& s) { return breve_in(s, nucleus_of(s)); }

bool apply_mark(RenderState& s, char k, MarkTarget target, Mark mark) {
    if (target.size == 0) return false;
    Letter& first = s.letters[target.first];
    if (target.size == 1) {
        if (first.mark != mark) {
            first.mark = mark;
            return true;
        }
    } else {
        Letter& second = s.letters[target.second];
        if (first.mark != mark || second.mark != mark) {
            first.mark = mark;
            second.mark = mark;
            return true;
        }
    }
    // Every target already has the mark: the key takes it off again.
    if (first.from_w) {
        turn_into_w(first);
        s.raw = true;
        return true;
    }
    first.mark = Mark::None;
    if (target.size == 2) {
        Letter& second = s.letters[target.second];
        if (second.from_w) {
            turn_into_w(second);
            s.raw = true;
            return true;
        }
        second.mark = Mark::None;
    }
    s.raw = true;
    plain_append(s, k);
    return true;
}

void render_key(RenderState& s, char k, const EngineOptions& options) {
    if (s.raw) {
        plain_append(s, k);
        return;
    }
    const char kl = lower_ascii(k);
    const bool doubling = options.telex_ext != 0 &&
                          (options.method == Method::Telex || options.method == Method::TelexSimple);
    if (doubling && s.count >= 1 && apply_doubling(s, k, kl)) return;
    apply_action(s, k, key_action(options.method, kl), options.method);
}

WordBuf render_finish(RenderState s, ToneStyle tone_style) {
    const Nucleus n = nucleus_of(s);
    // uơ or ưo followed by something becomes ươ.
    if (int i = vowel_pair_in(s, n, 'u', 'o'); i >= 0) {
        Letter& u = s.letters[static_cast<std::size_t>(i)];
        Letter& o = s.letters[static_cast<std::size_t>(i) + 1];
        const bool one_horn = (u.mark == Mark::None && o.mark == Mark::Horn) ||
                              (u.mark == Mark::Horn && o.mark == Mark::None);
        if (one_horn && (i + 2 < n.end || n.end < s.count)) {
            u.mark = Mark::Horn;
            o.mark = Mark::Horn;
        }
    }
    const int toned = s.tone == Tone::None ? -1 : tone_letter(s, n, tone_style);
    WordBuf out;
    for (int i = 0; i < s.count; ++i) {
        const Letter& l = s.letters[static_cast<std::size_t>(i)];
        out.push(compose_letter(l.upper, l.mark, l.base, i == toned ? s.tone : Tone::None));
    }
    return out;
}

char32_t upper_letter(char32_t c) { return upper_of(c); }

char32_t compose_letter(bool upper, Mark mark, std::uint8_t base, Tone tone) {
    return compose(upper, mark, base, tone);
}

LetterParts decompose_letter(char32_t c) {
    if (c < 0x80) {
        const bool upper = c >= U'A' && c <= U'Z';
        return {.letter_case = static_cast<std::uint8_t>(upper ? 1 : 0),
                .base = static_cast<std::uint8_t>(upper ? c + 0x20 : c)};
    }
    if (c == 0x212A) return {.letter_case = 1, .base = 'k'};  // KELVIN SIGN lower-cases to k
    const auto* it = std::lower_bound(LETTER_INDEX.begin(), LETTER_INDEX.end(), c,
                                      [](const LetterEntry& e, char32_t v) { return e.c < v; });
    if (it != LETTER_INDEX.end() && it->c == c) return it->parts;
    return {};
}

WordBuf render_word(const char* keys, std::size_t count, const EngineOptions& options) {
    if (count > MAX_LETTERS) {
        WordBuf out;
        for (std::size_t i = 0; i < count && i < WordBuf::capacity; ++i) out.push(static_cast<unsigned char>(keys[i]));
        return out;
    }
    RenderState s;
    for (std::size_t i = 0; i < count; ++i) render_key(s, keys[i], options);
    return render_finish(s, options.tone_style);
}

}  // namespace mirtel
