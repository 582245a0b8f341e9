// The screen of an application that receives the engine's edits, as the settings
// page's typing preview simulates it: a "<" stands for Backspace and a word break
// is sent at the end of the text.
#pragma once

#include <string>
#include <string_view>

#include "core/engine.h"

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

// Applies one Outcome to the screen text: deletes what it says (the whole text at
// most), types its characters or, for a macro, the engine's pending text, and lets
// the key through where the Outcome says so.
void apply_outcome(std::u32string& screen, const Outcome& outcome, std::string_view pending, KeyEffect key);

// The engine input for each character of practice text: "<" is Backspace.
Input practice_input(char32_t c);

// Runs practice text through the engine and returns what the screen shows.
std::u32string type_text(Engine& engine, std::u32string_view text);

}  // namespace mirtel
