#include "hookcore/letter_forms.h"

namespace mirtel {

LetterForms::LetterForms(Charset charset) {
    const auto make = [&](char32_t c) {
        const std::u32string encoded = encode_charset(std::u32string_view(&c, 1), charset);
        Form f;
        if (encoded.empty() || encoded.size() > f.chars.size()) return f;
        for (std::size_t i = 0; i < encoded.size(); ++i) f.chars[i] = encoded[i];
        f.count = static_cast<std::uint8_t>(encoded.size());
        return f;
    };
    for (char32_t c = 0; c < ascii_.size(); ++c) ascii_[c] = make(c);
    for (std::size_t row = 0; row < CHARSET_TABLE.size(); ++row) {
        const char32_t letter = CHARSET_TABLE[row].letter;
        letters_[row] = make(letter);
        rows_[letter - FIRST_LETTER] = static_cast<std::uint8_t>(row + 1);
    }
}

const LetterForms::Form* LetterForms::form(char32_t c) const {
    const Form* f = nullptr;
    if (c < ascii_.size()) {
        f = &ascii_[c];
    } else if (c >= FIRST_LETTER && c <= LAST_LETTER && rows_[c - FIRST_LETTER] != 0) {
        f = &letters_[rows_[c - FIRST_LETTER] - 1];
    }
    return f != nullptr && f->count != 0 ? f : nullptr;
}

std::optional<std::size_t> LetterForms::encode(std::u32string_view text, char32_t* out) const {
    std::size_t n = 0;
    for (char32_t c : text) {
        const Form* f = form(c);
        if (f == nullptr) return std::nullopt;
        for (std::size_t i = 0; i < MAX_FORM; ++i) out[n + i] = f->chars[i];  // fixed size: no loop
        n += f->count;
    }
    return n;
}

std::optional<std::uint64_t> LetterForms::width(std::u32string_view word,
                                                std::uint64_t backspaces) const {
    const std::size_t n = backspaces < word.size() ? static_cast<std::size_t>(backspaces) : word.size();
    std::uint64_t total = 0;
    for (char32_t c : word.substr(word.size() - n)) {
        const Form* f = form(c);
        if (f == nullptr) return std::nullopt;
        total += f->count;
    }
    return total;
}

const LetterForms& letter_forms(Charset charset) {
    static const std::array<LetterForms, 4> forms{
        LetterForms(Charset::Unicode), LetterForms(Charset::UnicodeComposite),
        LetterForms(Charset::Tcvn3), LetterForms(Charset::VniWindows)};
    switch (charset) {
        case Charset::Unicode:
            return forms[0];
        case Charset::UnicodeComposite:
            return forms[1];
        case Charset::Tcvn3:
            return forms[2];
        case Charset::VniWindows:
            return forms[3];
    }
    return forms[0];
}

}  // namespace mirtel
