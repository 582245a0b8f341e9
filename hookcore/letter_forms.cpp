/*
 * Fills the look-up tables by running encode_charset once per ASCII character and per
 * CHARSET_TABLE letter, so that encode and width later only read them. letter_forms hands out one
 * shared instance per set.
 */
#include "hookcore/letter_forms.h"

namespace mirtel {

LetterForms::LetterForms(Charset charset) {
    const auto make = [&](char32_t c) {
        const std::u32string encoded = encode_charset(std::u32string_view(&c, 1), charset);
        Form f;
        // The empty form keeps count 0, which form() treats as no form, so encode and width return
        // nothing for that character.
        if (encoded.empty() || encoded.size() > f.chars.size()) return f;
        for (std::size_t i = 0; i < encoded.size(); ++i) f.chars[i] = encoded[i];
        f.count = static_cast<std::uint8_t>(encoded.size());
        return f;
    };
    for (char32_t c = 0; c < ascii_.size(); ++c) ascii_[c] = make(c);
    for (std::size_t row = 0; row < CHARSET_TABLE.size(); ++row) {
        const char32_t letter = CHARSET_TABLE[row].letter;
        letters_[row] = make(letter);
        // Stored plus one because 0 means no row: row 0 is kept as 1. The index needs each letter
        // to lie between the table's first and last letters.
        rows_[letter - FIRST_LETTER] = static_cast<std::uint8_t>(row + 1);
    }
}

const LetterForms& letter_forms(Charset charset) {
    // Built on the first call, and C++ makes that initialisation thread-safe. The order must match
    // the indexes in the switch below.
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
