// Each letter the engine writes, in the form of an output set, taken once from
// encode_charset, so that typing an edit in a set other than Unicode costs a
// look-up per letter and no allocation. The engine writes ASCII and precomposed
// Vietnamese letters (form C), which every set encodes letter by letter; text
// holding any other character is for encode_charset itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/options.h"

namespace mirtel {

class LetterForms {
  public:
    explicit LetterForms(Charset charset);

    // The most characters one letter takes in any set.
    static constexpr std::size_t MAX_FORM = 3;

    // Writes the set's form of the text into `out`, which has room for MAX_FORM
    // characters per character of the text; its length, or nothing when a
    // character has no form here.
    std::optional<std::size_t> encode(std::u32string_view text, char32_t* out) const {
        std::size_t n = 0;
        for (char32_t c : text) {
            const Form* f = form(c);
            if (f == nullptr) return std::nullopt;
            for (std::size_t i = 0; i < MAX_FORM; ++i) out[n + i] = f->chars[i];  // no inner loop
            n += f->count;
        }
        return n;
    }
    // The characters the last `backspaces` characters of the word take in the set
    // (the whole word when it is shorter); nothing when a character has no form here.
    std::optional<std::uint64_t> width(std::u32string_view word, std::uint64_t backspaces) const {
        const std::size_t n =
            backspaces < word.size() ? static_cast<std::size_t>(backspaces) : word.size();
        std::uint64_t total = 0;
        for (char32_t c : word.substr(word.size() - n)) {
            const Form* f = form(c);
            if (f == nullptr) return std::nullopt;
            total += f->count;
        }
        return total;
    }

  private:
    struct Form {
        std::array<char32_t, MAX_FORM> chars{};
        std::uint8_t count = 0;  // 0: no form here
    };
    const Form* form(char32_t c) const {
        const Form* f = nullptr;
        if (c < ascii_.size()) {
            f = &ascii_[c];
        } else if (c >= FIRST_LETTER && c <= LAST_LETTER && rows_[c - FIRST_LETTER] != 0) {
            f = &letters_[rows_[c - FIRST_LETTER] - 1];
        }
        return f != nullptr && f->count != 0 ? f : nullptr;
    }

    static constexpr char32_t FIRST_LETTER = CHARSET_TABLE.front().letter;
    static constexpr char32_t LAST_LETTER = CHARSET_TABLE.back().letter;

    std::array<Form, 128> ascii_{};
    std::array<Form, CHARSET_TABLE.size()> letters_{};
    // The row of letters_ plus one for each code point from FIRST_LETTER, 0 for none.
    std::array<std::uint8_t, LAST_LETTER - FIRST_LETTER + 1> rows_{};
};
static_assert(CHARSET_TABLE.size() < 255);

// The forms of a set, built once for the process and read-only after.
const LetterForms& letter_forms(Charset charset);

}  // namespace mirtel
