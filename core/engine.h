// The typing engine: one word at a time, keys in, edits out.
//
// The owner creates an Engine, sets `options`, `macros` and `english`, then calls
// process() once per input and reset() whenever the word on screen can no longer be
// relied on. It may replace options or the shared records between calls, and resets
// the word after changing options. The engine is pure logic: no threads, locks,
// files or system calls; it never fails and allocates nothing per key (only a word
// end that finds a macro builds a string).
//
// States:
//   empty     no keys, `out` empty, not raw. A key-path key starts a word.
//   composing 1 to 16 keys, `out` == render_word(keys). Each key renders again;
//             Backspace re-derives keys for the shortened word (when its keys
//             only put the tone on another letter, it shows their rendering).
//             After a key that only added a letter and moved the tone with it,
//             or when no keys render the shortened word, Backspace takes the
//             last key back and shows the word as it was before it. Escape may
//             turn it literal; a word end returns to empty.
//   literal   `raw` set (17th key, Escape, or a Backspace that no keys render
//             and whose word before the last key begins no syllable):
//             keys append literally up to 17 characters, Backspace only shortens
//             `out`, a word end returns to empty and restores nothing.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/buf.h"
#include "core/options.h"
#include "core/render.h"

namespace mirtel {

struct MacroMap;      // lower-cased macro key to expansion; shared, read-only
struct EnglishLists;  // the user's always-English and always-Vietnamese words

// The engine's answer to one input.
struct Outcome {
    // Let the key reach the application unchanged; the other fields carry nothing.
    static constexpr std::uint64_t Pass = 0;
    // Swallow the key; delete `backspaces` characters and type `chars`.
    static constexpr std::uint64_t Replace = 1;
    // The word ended and the typed keys are put back: delete, type, then let the
    // key itself through.
    static constexpr std::uint64_t RestoreThenPass = 2;
    // The word ended on a macro key: delete `backspaces` characters (the whole
    // word), type the engine's `pending` text, then let the key itself through.
    static constexpr std::uint64_t Macro = 3;

    std::uint64_t code = Pass;
    // Characters of the engine's word (one code point each) to delete first. A
    // caller writing a character set where one character may take two converts
    // this count with a copy of `out` taken before the call.
    std::uint64_t backspaces = 0;
    // In a union, so that passed() may leave them unwritten (a Pass carries none)
    // while every copy of an Outcome still copies them whole; Outcome{} clears them.
    union {
        std::array<char32_t, WordBuf::capacity> chars;
    };
    std::uint8_t count = 0;

    constexpr std::u32string_view text() const { return {chars.data(), count}; }
    // The answer Pass, its characters unwritten: most keys pass, and clearing 17
    // characters would cost more than the rest of a key's answer.
    static Outcome passed() {
        Outcome o;
        return o;
    }
    static constexpr Outcome with_edit(std::uint64_t code, const Edit& edit) {
        return Outcome{.code = code,
                       .backspaces = edit.backspaces,
                       .chars = edit.chars.chars,
                       .count = edit.chars.count};
    }
    friend constexpr bool operator==(const Outcome& a, const Outcome& b) {
        return a.code == b.code && a.backspaces == b.backspaces && a.text() == b.text();
    }
};
std::string_view outcome_name(std::uint64_t code);

// What a finished word becomes.
struct WordEnd {
    enum Kind : std::uint8_t {
        Keep,     // the word stays as shown
        Restore,  // put the typed keys back: `edit` from the word to `typed`
        Macro,    // delete `length` characters and type the engine's `pending` text
    };
    Kind kind = Keep;
    Edit edit{};
    WordBuf typed{};
    std::uint64_t length = 0;

    static constexpr WordEnd keep() { return {}; }
    static constexpr WordEnd restore(const Edit& edit, const WordBuf& typed) {
        return {.kind = Restore, .edit = edit, .typed = typed};
    }
    static constexpr WordEnd macro(std::uint64_t length) {
        return {.kind = Macro, .length = length};
    }
};

class Engine {
  public:
    static constexpr std::size_t MAX_KEYS = 16;

    // The record's fields. Owners write only `options`, `macros` and `english`; the
    // rest is read-only outside the engine.
    std::string pending;                // the last macro expansion; read after Outcome::Macro
    WordBuf out;                        // the current word exactly as the application shows it
    std::array<char, MAX_KEYS> keys{};  // ASCII keys of the word, case as typed
    std::uint64_t keys_len = 0;
    std::shared_ptr<const MacroMap> macros;  // absent when macros are off
    std::shared_ptr<const EnglishLists> english;
    EngineOptions options{};
    bool raw = false;  // `out` is literal text, no longer rendered from `keys`

    // The only entry for keys: a code point, or Input::Backspace, Input::Escape or
    // Input::WordBreak. Any value above the commands is taken as a word break.
    // Inline below: most keys are a letter that one more step of the fold renders.
    Outcome process(Input input);

    // Ends the word without output; pending, macros, english and options stay.
    void reset();

    // The typed keys, when putting them back would change the screen.
    std::optional<WordBuf> typed_if_changed() const;

    // Ends the word and says what it becomes; always resets the word.
    WordEnd finish_word();

    // The keys whose rendering is the given word under the options, one per letter
    // plus a key per mark and a last key for the tone; nothing when the word holds
    // a character that is not a Vietnamese letter or ASCII, more than one tone, or
    // would need more than 16 keys. A word all in upper case gets its mark and tone
    // keys in upper case too, so that putting the keys back keeps its case.
    static std::optional<std::array<char, MAX_KEYS>> canonical_keys(const WordBuf& word,
                                                                    Method method,
                                                                    std::size_t& count);

  private:
    // Every input but a letter that the open word takes as one more letter.
    Outcome process_other(Input input);
    Outcome key(char c);
    // The slower parts of key(): a word that is finished again and compared, and a
    // word shown as typed.
    Outcome show_fold(char c);
    // A word whose tone alone changed: only its tone letter is typed again.
    Outcome show_tone();
    Outcome literal_key(char c);
    // A word to show, with room for a copy of a whole buffer to start at any of
    // its characters.
    static constexpr std::size_t WORD_ROOM = 2 * WordBuf::capacity;
    using ShownWord = std::array<char32_t, WORD_ROOM>;
    template <bool Short>
    Outcome show(const ShownWord& word, std::size_t count, char32_t key);
    Outcome backspace();
    Outcome escape();
    Outcome word_end();
    // The checks of a word end, in the order word_end.h gives them.
    WordEnd::Kind decide_word_end();
    bool keys_change_screen() const;
    // A macro for the word shown, else for the typed keys when they differ; its
    // expansion goes to `pending`.
    bool expand_macro(bool changed);
    bool takes_key_path(char32_t c) const;
    void refold();

    // The render fold of keys[0, keys_len) under fold_options_: each new key is
    // applied to it and a copy is finished, which equals rendering from scratch.
    RenderState fold_{};
    EngineOptions fold_options_{};
};

[[gnu::always_inline]] inline Outcome Engine::process(Input input) {
    const auto value = static_cast<std::uint32_t>(input);
    const bool letter = ((value | 0x20U) - U'a') < 26U;  // | 0x20 lower-cases A to Z only
    // One word compare: options are four bytes.
    if (letter && !raw && keys_len < MAX_KEYS &&
        std::bit_cast<std::uint32_t>(fold_options_) == std::bit_cast<std::uint32_t>(options))
        [[likely]] {
        const auto c = static_cast<char>(value);
        keys[keys_len++] = c;
        const Step step = render_key(fold_, c, options);
        if (step != Step::Grown) return step == Step::Toned ? show_tone() : show_fold(c);
        // The word grew by the key itself: the application's own echo is right.
        out.chars[out.count++] = static_cast<unsigned char>(c);
        return Outcome::passed();
    }
    return process_other(input);
}

}  // namespace mirtel
