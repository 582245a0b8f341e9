// The rewrites of the selection hotkeys, on UTF-8 text. Pure.
//
// Normalisation here is always the canonical one (forms C and D), never the
// compatibility forms, so a ligature or a superscript stays what it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirtel {

// The three rewriting hotkeys, numbered as their ids minus 0x4D00.
enum class SelectionAction : std::uint8_t {
    RemoveDiacritics = 0,
    ChangeCase = 1,
    ConvertCharset = 2,
};

// NFD, every mark U+0300 to U+036F dropped, Đ/đ as D/d, then NFC: "Tiếng Việt"
// gives "Tieng Viet". Marks outside that block stay.
std::string remove_diacritics(std::string_view text);

// Each word's first character upper-cased (its full mapping), every other word
// character lower-cased; word characters are the alphabetic and numeric ones plus
// the apostrophes ' and ’, so "it's" gives "It's" and "e-mail" "E-Mail".
std::u32string title_case(std::u32string_view text);

// The cycle lower case -> Title Case -> UPPER CASE -> lower case. Compared byte for
// byte with the text as copied: lower-case text in decomposed form is not equal to
// its (composed) lower-case form, so it goes to UPPER CASE.
std::string change_case(std::string_view text);

// TCVN3 or VNI-Windows text (as the legacy font shows it, one character per byte)
// turned into Unicode; nothing when the text looks like neither.
std::optional<std::string> convert_charset(std::string_view text);

// The new text for the action; nothing when the action has none.
std::optional<std::string> rewrite_selection(SelectionAction action, std::string_view text);

}  // namespace mirtel
