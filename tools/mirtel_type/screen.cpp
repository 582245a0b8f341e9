/*
 * Simulates an application's text as one string of screen characters whose insertion point is
 * always the end, so edits only cut the tail and append. For each input, type_text saves the
 * engine's word, runs the engine, then either handles a swallowed Backspace itself or passes the
 * outcome to apply_outcome, which makes the edit first and adds the key's own effect after it.
 */
#include "screen.h"

#include "core/charset.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

// Clamped because the subtraction is unsigned: erasing 5 from a screen of 3 has to leave 0, not
// wrap to a huge size.
void erase_tail(std::u32string& screen, std::uint64_t n) {
    screen.resize(n >= screen.size() ? 0 : screen.size() - n);
}

}  // namespace

KeyEffect key_effect(Input input) {
    if (input == Input::Backspace) return {.kind = KeyEffect::Erase};
    const auto value = static_cast<std::uint32_t>(input);
    // Values past U+10FFFF are no characters, so they get the default effect, Nothing.
    if (value >= 0x110000) return {};
    return {.kind = KeyEffect::Type, .c = static_cast<char32_t>(value)};
}

std::optional<std::uint64_t> swallowed_backspace(Charset charset, const WordBuf& old_word) {
    if (charset != Charset::UnicodeComposite && charset != Charset::VniWindows) return std::nullopt;
    if (old_word.empty()) return std::nullopt;
    return charset_backspaces(charset, old_word.view(), 1);
}

void apply_outcome(std::u32string& screen, const Outcome& outcome, std::string_view pending,
                   KeyEffect key, Charset charset, const WordBuf& old_word) {
    auto edit = [&](std::u32string_view text) {
        erase_tail(screen, charset_backspaces(charset, old_word.view(), outcome.backspaces));
        screen += encode_charset(text, charset);
    };
    // Replace alone consumes the key; after a restore or a macro the key still lands behind the
    // new text.
    bool key_through = true;
    switch (outcome.code) {
        case Outcome::Pass:
            break;
        case Outcome::Replace:
            edit(outcome.text());
            key_through = false;
            break;
        case Outcome::RestoreThenPass:
            edit(outcome.text());
            break;
        case Outcome::Macro:
            edit(unicode::decode_utf8_lossy(pending));
            break;
        default:
            break;
    }
    if (!key_through) return;
    if (key.kind == KeyEffect::Type) screen.push_back(key.c);
    if (key.kind == KeyEffect::Erase) erase_tail(screen, 1);
}

Input practice_input(char32_t c) { return c == U'<' ? Input::Backspace : Input{c}; }

std::u32string type_text(Engine& engine, std::u32string_view text, Charset charset) {
    std::u32string screen;
    auto feed = [&](Input input) {
        // A copy, since process() may change engine.out while the screen still shows the earlier
        // word.
        const WordBuf old_word = engine.out;
        const Outcome outcome = engine.process(input);
        // As the hook does: a Backspace the engine answers with an edit is that edit.
        if (input == Input::Backspace && outcome.code == Outcome::Pass) {
            if (const auto count = swallowed_backspace(charset, old_word)) {
                erase_tail(screen, *count);
                return;
            }
        }
        apply_outcome(screen, outcome, engine.pending, key_effect(input), charset, old_word);
    };
    for (char32_t c : text) feed(practice_input(c));
    // Ends the last word, so a macro such as "btw" expands even with no space after it.
    feed(Input::WordBreak);
    return screen;
}

}  // namespace mirtel
