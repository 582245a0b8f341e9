#include "core/render.h"

#include <cstring>

#include "core/syllable.h"

namespace mirtel {
namespace {

using render_detail::append_key;
using render_detail::is_az;
using render_detail::is_upper_ascii;
using render_detail::lower_ascii;
using render_detail::plain_append;

// No target, one letter, or two letters (first before second).
struct MarkTarget {
    std::uint8_t size = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// The base letters of letters[from, to) packed.
std::uint16_t packed(const RenderState& s, std::size_t from, std::size_t to) {
    std::uint16_t code = 0;
    for (std::size_t i = from; i < to; ++i) code = extend_code(code, s.letters[i].base);
    return code;
}

// The nucleus, the odd flag and the packed runs from scratch, after letters were
// taken away or changed.
void refresh(RenderState& s) {
    const Nucleus n = find_nucleus(s.letters.data(), s.count);
    s.nucleus = n;
    s.odd = false;
    for (std::size_t i = 0; i < s.count; ++i) {
        const Letter& l = s.letters[i];
        s.odd = s.odd || !is_az(l.base) || (i > 0 && l.mark == Mark::Stroke);
    }
    s.onset_code = packed(s, 0, n.first);
    s.vowels_code = packed(s, n.start, n.end);
    s.rest_code = packed(s, n.end, s.count);
}

// Marks the target letters, or takes the mark off again when they all have it.
bool mark_letters(RenderState& s, char k, MarkTarget target, Mark mark);

// Composes every letter again after marks or bases changed.
void gild(RenderState& s) {
    for (std::size_t i = 0; i < s.count; ++i) {
        const Letter& l = s.letters[i];
        s.glyphs[i] = plain_glyph(l.upper, l.mark, l.base);
    }
}

bool gilded(RenderState& s) {
    gild(s);
    return true;
}

// push_letter with the letter's own glyph.
void push_letter(RenderState& s, Letter l) {
    render_detail::push_letter(s, l, plain_glyph(l.upper, l.mark, l.base));
}

// Takes back the letter that push_letter just added.
void unpush_letter(RenderState& s) {
    --s.count;
    s.glyphs[s.count] = 0;
    refresh(s);
}

const Nucleus& nucleus_of(const RenderState& s) { return s.nucleus; }

bool plausible(const RenderState& s) { return is_plausible_syllable(s); }

int vowel_pair_in(const RenderState& s, const Nucleus& n, std::uint8_t x, std::uint8_t y) {
    for (int i = n.start; i + 1 < n.end; ++i) {
        if (s.letters[static_cast<std::size_t>(i)].base == x &&
            s.letters[static_cast<std::size_t>(i) + 1].base == y)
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
    if (int i = vowel_pair_in(s, n, 'u', 'a'); i >= 0)
        return {.size = 1, .first = static_cast<std::uint8_t>(i)};
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        if (s.letters[static_cast<std::size_t>(i)].base == 'o')
            return {.size = 1, .first = static_cast<std::uint8_t>(i)};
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
        if (s.letters[static_cast<std::size_t>(i)].base == 'a')
            return {.size = 1, .first = static_cast<std::uint8_t>(i)};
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
            s.glyphs[s.count] = 0;
            refresh(s);
            plain_append(s, k);
            s.raw = true;
            return gilded(s);
        }
        return false;
    }
    if (last.base != key || last.mark != Mark::None || last.from_w) return false;
    const bool alone = s.count == 1;
    std::uint8_t add = 0;
    Mark add_mark = Mark::None;
    switch (kl) {
        case 'c':
            add = 'h';
            break;
        case 'n':
            add = 'g';
            break;
        case 'g':
            add = alone ? 'i' : 0;
            break;
        case 'k':
        case 'p':
        case 't':
            add = alone ? 'h' : 0;
            break;
        case 'q':
            add = alone ? 'u' : 0;
            break;
        case 'u':
            add = 'o';
            add_mark = Mark::Horn;
            break;
        default:
            break;
    }
    if (add == 0 || s.count >= MAX_LETTERS) return false;
    const Letter saved = last;
    if (kl == 'u') last.mark = Mark::Horn;
    push_letter(
        s, Letter{.upper = is_upper_ascii(k), .from_ext = true, .mark = add_mark, .base = add});
    if (plausible(s)) return gilded(s);
    unpush_letter(s);
    s.letters[s.count - 1] = saved;
    return false;
}

// Whether a vowel of the nucleus can take the circumflex of the key (letter 0: any
// of a, e, o).
bool has_circumflex_target(const RenderState& s, std::uint8_t letter) {
    for (std::size_t i = s.nucleus.start; i < s.nucleus.end; ++i) {
        const std::uint8_t b = s.letters[i].base;
        if (letter != 0 ? b == letter : (b == 'a' || b == 'e' || b == 'o')) return true;
    }
    return false;
}

// The apply_ functions return what append_key returns when the key only appends
// itself, and false otherwise.
bool apply_circumflex(RenderState& s, char k, std::uint8_t letter) {
    const Nucleus n = nucleus_of(s);  // a copy: the marks below do not move it
    if (letter != 0 && n.end == s.count && n.end - n.start >= 2 &&
        is_vowel_cluster(s.letters.data(), n.start, n.end, letter)) {
        return append_key(s, k);  // oe then o stays oeo
    }
    int target = -1;
    for (int i = n.end - 1; i >= static_cast<int>(n.start); --i) {
        std::uint8_t b = s.letters[static_cast<std::size_t>(i)].base;
        if (letter != 0 ? b == letter : (b == 'a' || b == 'e' || b == 'o')) {
            target = i;
            break;
        }
    }
    if (target < 0) return append_key(s, k);
    const auto t = static_cast<std::uint8_t>(target);
    mark_letters(s, k, MarkTarget{.size = 1, .first = t}, Mark::Circumflex);
    // ư followed by o and a circumflex key gives uô.
    if (t > n.start && s.letters[t].mark == Mark::Circumflex && s.letters[t - 1].base == 'u') {
        s.letters[t - 1].mark = Mark::None;
        gild(s);
    }
    return false;
}

// The onset gi alone, unmarked and untoned: its i is the vowel only until another
// vowel follows, so a w after it gives ư as after any consonant (giữa, giữ).
bool bare_gi(const RenderState& s) {
    return s.count == 2 && s.tone == Tone::None && s.letters[0].base == 'g' &&
           s.letters[1].base == 'i' && s.letters[0].mark == Mark::None &&
           s.letters[1].mark == Mark::None;
}

bool apply_w(RenderState& s, char k, Method method) {
    const Nucleus n = nucleus_of(s);
    const int oa = vowel_pair_in(s, n, 'o', 'a');
    if (oa >= 0 && uo_horn_in(s, n).size == 0) {
        mark_letters(s, k, MarkTarget{.size = 1, .first = static_cast<std::uint8_t>(oa + 1)},
                     Mark::Breve);
        return false;
    }
    if (MarkTarget t = horn_in(s, n); t.size != 0) {
        mark_letters(s, k, t, Mark::Horn);
        return false;
    }
    if (MarkTarget t = breve_in(s, n); t.size != 0) {
        mark_letters(s, k, t, Mark::Breve);
        return false;
    }
    if (method == Method::TelexSimple || (n.first != s.count && !bare_gi(s)))
        return append_key(s, k);
    if (s.count >= MAX_LETTERS) return false;
    push_letter(
        s, Letter{.upper = is_upper_ascii(k), .from_w = true, .mark = Mark::Horn, .base = 'u'});
    if (plausible(s)) return false;
    unpush_letter(s);
    return append_key(s, k);
}

bool apply_action(RenderState& s, char k, KeyAction action, Method method) {
    switch (action.kind) {
        case KeyAction::RemoveTone:
            if (s.tone == Tone::None) return append_key(s, k);
            s.tone = Tone::None;
            return false;
        case KeyAction::Stroke: {
            const bool applies =
                s.count >= 1 && s.letters[0].base == 'd' && (s.count == 1 || action.arg != 0);
            if (!applies) return append_key(s, k);
            if (s.letters[0].mark == Mark::Stroke) {
                s.letters[0].mark = Mark::None;
                s.raw = true;
                plain_append(s, k);
                gild(s);
            } else {
                s.letters[0].mark = Mark::Stroke;
                gild(s);
            }
            return false;
        }
        case KeyAction::Plain:
            return append_key(s, k);
        case KeyAction::Tone:
            // No vowel to carry it: the key is a letter whatever the syllable.
            if (s.nucleus.start == s.nucleus.end) return append_key(s, k);
            break;
        case KeyAction::Circumflex:
            // Nothing to take the mark: the key is a letter whatever the syllable.
            if (!has_circumflex_target(s, action.arg)) return append_key(s, k);
            break;
        default:
            break;
    }
    // Marks and tones act only on letters that can still be Vietnamese.
    if (!plausible(s)) return append_key(s, k);
    switch (action.kind) {
        case KeyAction::Tone: {
            const auto t = static_cast<Tone>(action.arg);
            const Nucleus n = nucleus_of(s);
            if (n.start == n.end) return append_key(s, k);
            if (s.tone == t) {
                s.tone = Tone::None;
                s.raw = true;
                plain_append(s, k);
            } else {
                s.tone = t;
            }
            return false;
        }
        case KeyAction::Circumflex:
            return apply_circumflex(s, k, action.arg);
        case KeyAction::Breve:
            // No target: nothing marked, and the key is a letter.
            return !mark_letters(s, k, breve_in(s, s.nucleus), Mark::Breve) && append_key(s, k);
        case KeyAction::Horn:
            return !mark_letters(s, k, horn_in(s, s.nucleus), Mark::Horn) && append_key(s, k);
        case KeyAction::W:
            return apply_w(s, k, method);
        default:
            return append_key(s, k);
    }
}

bool mark_letters(RenderState& s, char k, MarkTarget target, Mark mark) {
    if (target.size == 0) return false;
    Letter& first = s.letters[target.first];
    // Only the marked letters change their glyphs.
    auto regild = [&](std::uint8_t i) {
        const Letter& l = s.letters[i];
        s.glyphs[i] = plain_glyph(l.upper, l.mark, l.base);
    };
    if (target.size == 1) {
        if (first.mark != mark) {
            first.mark = mark;
            regild(target.first);
            return true;
        }
    } else {
        Letter& second = s.letters[target.second];
        if (first.mark != mark || second.mark != mark) {
            first.mark = mark;
            second.mark = mark;
            regild(target.first);
            regild(target.second);
            return true;
        }
    }
    // Every target already has the mark: the key takes it off again.
    if (first.from_w) {
        turn_into_w(first);
        refresh(s);
        s.raw = true;
        return gilded(s);
    }
    first.mark = Mark::None;
    if (target.size == 2) {
        Letter& second = s.letters[target.second];
        if (second.from_w) {
            turn_into_w(second);
            refresh(s);
            s.raw = true;
            return gilded(s);
        }
        second.mark = Mark::None;
    }
    s.raw = true;
    plain_append(s, k);
    return gilded(s);
}

}  // namespace

// Everything but a plain letter appended, out of line so that the common key
// costs no more than its append.
Step render_detail::render_other_key(RenderState& s, char k, KeyAction action,
                                     const EngineOptions& options) {
    const char kl = lower_ascii(k);
    const bool doubling = options.telex_ext != 0 && (options.method == Method::Telex ||
                                                     options.method == Method::TelexSimple);
    if (doubling && s.count >= 1 && apply_doubling(s, k, kl)) return Step::Changed;
    const Tone tone = s.tone;
    const std::uint8_t count = s.count;
    if (apply_action(s, k, action, options.method)) return Step::Grown;
    // A tone key that set, changed or cleared the tone left the letters as they
    // were, and so the letter that carries it (a tone key typed again takes the
    // tone off and stands as a letter).
    const bool tone_key = action.kind == KeyAction::Tone || action.kind == KeyAction::RemoveTone;
    return tone_key && s.count == count && s.tone != tone && !s.raw &&
                   s.nucleus.start != s.nucleus.end
               ? Step::Toned
               : Step::Changed;
}

KeyAction key_action(Method method, char key) {
    const auto m = static_cast<std::size_t>(method);
    if (m >= render_detail::ACTIONS.size()) return {};
    return render_detail::ACTIONS[m][static_cast<unsigned char>(key)];
}

std::size_t render_finish_into(const RenderState& s, ToneStyle tone_style, char32_t* out) {
    std::memcpy(out, s.glyphs.data(), sizeof s.glyphs);  // a fixed size copies faster than count
    // Without a tone, only a nucleus of two vowels or more can change: uo to ươ.
    if (needs_vowel_pass(s)) finish_vowel_pass(s, tone_style, out);
    return s.count;
}

WordBuf render_finish(const RenderState& s, ToneStyle tone_style) {
    WordBuf out;
    out.count = static_cast<std::uint8_t>(render_finish_into(s, tone_style, out.chars.data()));
    return out;
}

WordBuf render_word(const char* keys, std::size_t count, const EngineOptions& options) {
    if (count > MAX_LETTERS) {
        WordBuf out;
        for (std::size_t i = 0; i < count && i < WordBuf::capacity; ++i)
            out.push(static_cast<unsigned char>(keys[i]));
        return out;
    }
    RenderState s;
    for (std::size_t i = 0; i < count; ++i) render_key(s, keys[i], options);
    return render_finish(s, options.tone_style);
}

}  // namespace mirtel
