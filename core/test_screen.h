// Test helper: the text an application shows while it receives the engine's
// answers, applied the way the keyboard hook applies them.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "core/engine.h"
#include "core/unicode.h"

namespace mirtel::testing {

// Applies the answer to one input: deletes and types what it says (a macro types
// the engine's pending text), then lets the key itself through unless it was
// swallowed. Backspace deletes a character; a command other than Backspace types
// nothing.
inline void apply_answer(std::u32string& screen, Input input, const Outcome& o,
                         std::string_view pending = {}) {
    if (o.code != Outcome::Pass) {
        screen.resize(screen.size() - std::min<std::size_t>(o.backspaces, screen.size()));
        screen += o.code == Outcome::Macro ? unicode::decode_utf8_lossy(pending)
                                           : std::u32string(o.text());
    }
    if (o.code == Outcome::Replace) return;
    if (input == Input::Backspace) {
        if (!screen.empty()) screen.pop_back();
    } else if (static_cast<std::uint32_t>(input) < 0x110000) {
        screen.push_back(static_cast<char32_t>(input));
    }
}

}  // namespace mirtel::testing
