#include "core/word_end.h"

#include <optional>

#include "core/macros.h"
#include "core/spell.h"

namespace mirtel {
namespace {

constexpr bool is_sorted_unique(const std::array<std::string_view, ENGLISH_WORDS.size()>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!(words[i - 1] < words[i])) return false;
    }
    return true;
}
static_assert(is_sorted_unique(ENGLISH_WORDS),
              "ENGLISH_WORDS must be sorted in byte order without duplicates");

// English words as codes of five bits a letter after a leading 1, so that a lookup
// is a hash probe instead of a binary search over strings; 0 for a word that is not
// all a to z or too long to pack.
constexpr std::size_t ENGLISH_LONGEST = [] {
    std::size_t longest = 0;
    for (std::string_view w : ENGLISH_WORDS) longest = w.size() > longest ? w.size() : longest;
    return longest;
}();
static_assert(ENGLISH_LONGEST <= 12, "an English word must pack into 64 bits");

// With FoldCase, A to Z count as a to z: typed keys keep the case of the keys.
template <bool FoldCase>
constexpr std::uint64_t english_code(const char* word, std::size_t size) {
    if (size > ENGLISH_LONGEST) return 0;
    std::uint64_t code = 1;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = FoldCase ? static_cast<char>(word[i] | 0x20)
                                : word[i];  // | 0x20 lower-cases A to Z only
        if (c < 'a' || c > 'z') return 0;
        code = code << 5 | static_cast<std::uint64_t>(c - 'a' + 1);
    }
    return code;
}

constexpr auto ENGLISH_SET = [] {
    PackedSet<1024> set;
    for (std::string_view w : ENGLISH_WORDS) {
        if (!set.insert(english_code<false>(w.data(), w.size())))
            throw "ENGLISH_WORDS: set too small or a word not a to z";
    }
    return set;
}();
static_assert(ENGLISH_SET.size == ENGLISH_WORDS.size());

// The first and last letters of the English words by length, one bit per last
// letter: most typed keys are ruled out here before they are packed and looked up.
constexpr auto ENGLISH_ENDS = [] {
    std::array<std::array<std::uint32_t, 26>, ENGLISH_LONGEST + 1> ends{};
    for (std::string_view w : ENGLISH_WORDS)
        ends[w.size()][w.front() - 'a'] |= std::uint32_t{1} << (w.back() - 'a');
    return ends;
}();

// Whether typed keys, in any case, begin and end as an English word of their
// length does.
constexpr bool english_ends(const char* keys, std::size_t size) {
    if (size == 0 || size > ENGLISH_LONGEST) return false;
    const auto first =
        static_cast<unsigned>((keys[0] | 0x20) - 'a');  // | 0x20 lower-cases A to Z only
    const auto last = static_cast<unsigned>((keys[size - 1] | 0x20) - 'a');
    return first < 26 && last < 26 && ((ENGLISH_ENDS[size][first] >> last) & 1U) != 0;
}

// The typed keys in ASCII lower case, when every one is a letter. A word holds at
// most 16 keys, so the text lives in the caller's buffer.
std::optional<std::string_view> lower_letters(const Engine& e,
                                              std::array<char, Engine::MAX_KEYS>& buffer) {
    for (std::size_t i = 0; i < e.keys_len; ++i) {
        const char c = static_cast<char>(e.keys[i] | 0x20);  // lower-cases A to Z only
        if (c < 'a' || c > 'z') return std::nullopt;
        buffer[i] = c;
    }
    return std::string_view(buffer.data(), e.keys_len);
}

}  // namespace

// Whether putting the typed keys back would change the screen: the word is
// rendered from its keys and shows a character beyond ASCII. Keys are ASCII, so
// such a word always differs from them. Not raw, so `out` is the fold's rendering.
bool Engine::keys_change_screen() const {
    return keys_len != 0 && !raw && shows_beyond_ascii(fold_);
}

// The checks in order, on the word as it stands; the caller resets it afterwards.
// Only a macro changes the record (its expansion goes to `pending`).
// The macro check, out of line: its strings would weigh on every word end.
__attribute__((noinline)) bool Engine::expand_macro(bool changed) {
    std::optional<std::string> expansion = macros->lookup(out.view());
    if (!expansion && changed) expansion = macros->lookup(typed_if_changed()->view());
    if (!expansion) return false;
    pending = std::move(*expansion);
    return true;
}

namespace {

// The user's lists by the typed keys when all are letters: Keep, Restore, or
// Macro for neither (no kind of its own is needed here).
__attribute__((noinline)) WordEnd::Kind listed(const Engine& e) {
    std::array<char, Engine::MAX_KEYS> buffer;
    if (const std::optional<std::string_view> letters = lower_letters(e, buffer)) {
        if (e.english->always_vietnamese.contains(*letters)) return WordEnd::Keep;
        if (e.english->always_english.contains(*letters)) return WordEnd::Restore;
    }
    return WordEnd::Macro;
}

}  // namespace

WordEnd::Kind Engine::decide_word_end() {
    // Without macros and without the restore every word stays as it is.
    if (!macros && !options.auto_restore) return WordEnd::Keep;
    const bool changed = keys_change_screen();
    if (macros && !out.empty() && expand_macro(changed)) return WordEnd::Macro;

    if (!changed) return WordEnd::Keep;
    if (!options.auto_restore) return WordEnd::Keep;

    if (english) {
        if (const WordEnd::Kind kind = listed(*this); kind != WordEnd::Macro) return kind;
    }

    // Not raw, so `out` is the fold's rendering: its letters are read as they are.
    if (!is_valid_syllable(fold_)) return WordEnd::Restore;

    if (options.method == Method::Vni || options.method == Method::Viqr) return WordEnd::Keep;
    if (!english_ends(keys.data(), keys_len)) return WordEnd::Keep;
    const bool is_english = ENGLISH_SET.contains(english_code<true>(keys.data(), keys_len));
    return is_english ? WordEnd::Restore : WordEnd::Keep;
}

bool is_english_word(std::string_view lower) {
    return ENGLISH_SET.contains(english_code<false>(lower.data(), lower.size()));
}

std::optional<WordBuf> Engine::typed_if_changed() const {
    if (!keys_change_screen()) return std::nullopt;
    std::optional<WordBuf> typed{std::in_place};
    for (std::size_t k = 0; k < keys_len; ++k)
        typed->chars[k] = static_cast<unsigned char>(keys[k]);
    typed->count = static_cast<std::uint8_t>(keys_len);
    return typed;
}

WordEnd Engine::finish_word() {
    WordEnd end;
    switch (decide_word_end()) {
        case WordEnd::Keep:
            break;
        case WordEnd::Restore: {
            const WordBuf typed = *typed_if_changed();
            end = WordEnd::restore(diff_words(out, typed), typed);
            break;
        }
        case WordEnd::Macro:
            end = WordEnd::macro(out.count);
            break;
    }
    reset();
    return end;
}

// The word end of process(): the same checks as finish_word, answered in the one
// Outcome that the caller returns, without a WordEnd in between. Most words stay
// as they are, and their Pass leaves the characters unwritten.
Outcome Engine::word_end() {
    const WordEnd::Kind kind = decide_word_end();
    Outcome o = Outcome::passed();
    if (kind == WordEnd::Restore) {
        const Edit edit = diff_words(out, *typed_if_changed());
        o.code = Outcome::RestoreThenPass;
        o.backspaces = edit.backspaces;
        o.chars = edit.chars.chars;
        o.count = edit.chars.count;
    } else if (kind == WordEnd::Macro) {
        o.code = Outcome::Macro;
        o.backspaces = out.count;
    }
    reset();
    return o;
}

}  // namespace mirtel
