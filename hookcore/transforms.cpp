/*
 * Rewrites a piece of text in one of three ways, with rewrite_selection as the dispatcher.
 * Diacritic removal and case change decode UTF-8 to code points, work on a canonical form and
 * compose again before encoding. Charset conversion passes the text to a detector first and
 * decodes only when that names a charset.
 */
#include "hookcore/transforms.h"

#include "core/charset.h"
#include "core/unicode.h"

namespace mirtel {

namespace {

bool is_word_char(char32_t c) {
    return unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == U'\'' || c == U'\u2019';
}

}  // namespace

std::string remove_diacritics(std::string_view text) {
    const std::u32string decomposed = unicode::to_nfd(unicode::decode_utf8_lossy(text));
    std::u32string out;
    out.reserve(decomposed.size());
    for (const char32_t c : decomposed) {
        if (c >= 0x300 && c <= 0x36F) continue;
        // Đ and đ have no canonical decomposition, so NFD leaves them whole and the mark filter
        // above cannot reduce them.
        if (c == U'Đ') {
            out.push_back(U'D');
        } else if (c == U'đ') {
            out.push_back(U'd');
        } else {
            out.push_back(c);
        }
    }
    return unicode::encode_utf8(unicode::to_nfc(out));
}

std::u32string title_case(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    bool in_word = false;
    for (const char32_t c : text) {
        if (!is_word_char(c)) {
            out.push_back(c);
            in_word = false;
            continue;
        }
        const unicode::CaseMapped mapped =
            in_word ? unicode::lower_mapping(c) : unicode::upper_mapping(c);
        // A mapping may hold several code points (ß at a word start gives SS), hence append rather
        // than push_back.
        out.append(mapped.view());
        in_word = true;
    }
    return out;
}

std::string change_case(std::string_view text) {
    const std::u32string composed = unicode::to_nfc(unicode::decode_utf8_lossy(text));
    const std::string lower = unicode::encode_utf8(unicode::to_nfc(unicode::to_lower(composed)));
    // Text without case, such as "123", equals its lower form, takes this branch and comes back
    // unchanged. "mIxEd" matches neither comparison and ends as "MIXED".
    if (lower == text) return unicode::encode_utf8(unicode::to_nfc(title_case(composed)));
    const std::string upper = unicode::encode_utf8(unicode::to_nfc(unicode::to_upper(composed)));
    if (upper == text) return lower;
    return upper;
}

std::optional<std::string> convert_charset(std::string_view text) {
    const std::optional<Charset> charset = detect_legacy_charset(text);
    if (!charset) return std::nullopt;
    return decode_legacy(text, *charset);
}

std::optional<std::string> rewrite_selection(SelectionAction action, std::string_view text) {
    switch (action) {
        case SelectionAction::RemoveDiacritics:
            return remove_diacritics(text);
        case SelectionAction::ChangeCase:
            return change_case(text);
        case SelectionAction::ConvertCharset:
            return convert_charset(text);
    }
    return std::nullopt;
}

}  // namespace mirtel
