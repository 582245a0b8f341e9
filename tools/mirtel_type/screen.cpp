#include "screen.h"

#include "utf8.h"

namespace mirtel {

KeyEffect key_effect(Input input) {
    if (input == Input::Backspace) return {.kind = KeyEffect::Erase};
    const auto value = static_cast<std::uint32_t>(input);
    if (value >= 0x110000) return {};
    return {.kind = KeyEffect::Type, .c = static_cast<char32_t>(value)};
}

void apply_outcome(std::u32string& screen, const Outcome& outcome, std::string_view pending, KeyEffect key) {
    auto erase = [&](std::uint64_t n) { screen.resize(n >= screen.size() ? 0 : screen.size() - n); };
    bool key_through = true;
    switch (outcome.code) {
        case Outcome::Pass: break;
        case Outcome::Replace:
            erase(outcome.backspaces);
            screen += outcome.text();
            key_through = false;
            break;
        case Outcome::RestoreThenPass:
            erase(outcome.backspaces);
            screen += outcome.text();
            break;
        case Outcome::Macro:
            erase(outcome.backspaces);
            screen += utf8_decode(pending);
            break;
        default: break;
    }
    if (!key_through) return;
    if (key.kind == KeyEffect::Type) screen.push_back(key.c);
    if (key.kind == KeyEffect::Erase) erase(1);
}

Input practice_input(char32_t c) { return c == U'<' ? Input::Backspace : Input{c}; }

std::u32string type_text(Engine& engine, std::u32string_view text) {
    std::u32string screen;
    auto feed = [&](Input input) {
        const Outcome outcome = engine.process(input);
        apply_outcome(screen, outcome, engine.pending, key_effect(input));
    };
    for (char32_t c : text) feed(practice_input(c));
    feed(Input::WordBreak);
    return screen;
}

}  // namespace mirtel
