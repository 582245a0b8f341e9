// The engine's word buffer, its inputs and the edit between two words on screen.
// Everything here is a fixed-size value: nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mirtel {

// One engine input: a Unicode code point (below 0x110000) or one of the three
// commands above the code-point range. Build a code point input as Input{cp}.
// Any other value above 0x10FFFF is treated as a word break.
enum class Input : std::uint32_t {
    Backspace = 0x110000,
    Escape = 0x110001,     // put back the keys as typed
    WordBreak = 0x110002,  // any other key that ends the word
};

// Up to 17 code points and the number in use. Appending to a full buffer does
// nothing; only the code points in use take part in comparisons.
struct WordBuf {
    static constexpr std::size_t capacity = 17;

    std::array<char32_t, capacity> chars{};
    std::uint8_t count = 0;

    constexpr void push(char32_t c) {
        if (count < capacity) chars[count++] = c;
    }
    constexpr void pop() {
        if (count > 0) --count;
    }
    constexpr void clear() { count = 0; }
    constexpr bool empty() const { return count == 0; }
    constexpr std::u32string_view view() const { return {chars.data(), count}; }

    static constexpr WordBuf from(std::u32string_view text) {
        WordBuf w;
        for (char32_t c : text) w.push(c);
        return w;
    }

    friend constexpr bool operator==(const WordBuf& a, const WordBuf& b) {
        return a.view() == b.view();
    }
};

// The change that turns one word into another on screen: delete `backspaces`
// characters before the caret, then type `chars`.
struct Edit {
    WordBuf chars;
    std::uint64_t backspaces = 0;

    friend constexpr bool operator==(const Edit&, const Edit&) = default;
};

// Keeps the longest common prefix: deletes the rest of the old word and types the
// rest of the new one. diff_words("việt", "việc") deletes 1 and types "c".
constexpr Edit diff_words(const WordBuf& old_word, const WordBuf& new_word) {
    std::size_t shorter = old_word.count < new_word.count ? old_word.count : new_word.count;
    std::size_t p = 0;
    while (p < shorter && old_word.chars[p] == new_word.chars[p]) ++p;
    Edit edit;
    for (std::size_t i = p; i < new_word.count; ++i) edit.chars.push(new_word.chars[i]);
    edit.backspaces = old_word.count - p;
    return edit;
}

}  // namespace mirtel
