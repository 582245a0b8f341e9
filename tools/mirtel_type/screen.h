// The screen of an application that receives the engine's edits, as the settings
// page's typing preview simulates it: a "<" stands for Backspace and a word break
// is sent at the end of the text. The screen holds text in the output character set
// (legacy bytes as the characters U+0000 to U+00FF), and the edits are applied the
// way the keyboard hook applies them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine.h"
#include "core/options.h"

namespace mirtel {

// What a key does when it reaches the application itself.
struct KeyEffect {
    enum Kind { Type, Erase, Nothing };
    Kind kind = Nothing;
    char32_t c = 0;  // for Type
};

// The key's own effect for an engine input: Backspace erases, a code point types
// itself, the other commands do nothing on screen.
KeyEffect key_effect(Input input);

// Where one engine character can take two on screen (composite Unicode,
// VNI-Windows), the application's own Backspace would leave half a letter behind.
// So while a word is open the Backspace is swallowed and this many backspaces are
// sent instead: what deleting the word's last character takes in the set. Nothing
// means the Backspace goes through as it is.
std::optional<std::uint64_t> swallowed_backspace(Charset charset, const WordBuf& old_word);

// Applies one Outcome to the screen text: deletes what it says (converted to the
// character set with the word as it was before the call; the whole text at most),
// types its characters or, for a macro, the engine's pending text, in the set, and
// lets the key through where the Outcome says so.
void apply_outcome(std::u32string& screen, const Outcome& outcome, std::string_view pending,
                   KeyEffect key, Charset charset, const WordBuf& old_word);

// The engine input for each character of practice text: "<" is Backspace.
Input practice_input(char32_t c);

// Runs practice text through the engine and returns what the screen shows.
std::u32string type_text(Engine& engine, std::u32string_view text,
                         Charset charset = Charset::Unicode);

}  // namespace mirtel
