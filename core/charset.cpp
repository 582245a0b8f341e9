#include "core/charset.h"

#include "core/render.h"
#include "core/spell.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

// Combining tone marks by tone number: acute, grave, hook above, tilde, dot below.
constexpr char32_t TONE_MARKS[6] = {0, 0x0301, 0x0300, 0x0309, 0x0303, 0x0323};

constexpr bool is_tcvn3(Charset c) { return c == Charset::Tcvn3; }

// The selected column of a row, as a length and bytes.
constexpr bool row_matches(const CharsetRow& row, const std::uint8_t* bytes, std::size_t n,
                           Charset charset) {
    if (is_tcvn3(charset)) return n == 1 && row.tcvn3 == bytes[0];
    if (row.vni_size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (row.vni[i] != bytes[i]) return false;
    }
    return true;
}

bool row_is_upper(std::size_t index) { return unicode::is_uppercase(CHARSET_TABLE[index].letter); }

// The scan of the whole table: the first match, replaced by a later lower-case
// match when the first one is upper case.
int scan(const std::uint8_t* bytes, std::size_t n, Charset charset) {
    int found = -1;
    for (std::size_t i = 0; i < CHARSET_TABLE.size(); ++i) {
        if (!row_matches(CHARSET_TABLE[i], bytes, n, charset)) continue;
        if (found < 0 || (row_is_upper(static_cast<std::size_t>(found)) && !row_is_upper(i))) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

// Decoding runs once per byte, so the scan's answers are laid out in tables: one
// per set for single bytes, and for VNI-Windows one row of 256 per first byte that
// begins any pair.
struct DecodeTables {
    std::array<char32_t, 256> tcvn3{};
    std::array<char32_t, 256> vni{};
    std::array<std::uint8_t, 256> pair_row{};  // first byte -> pairs row + 1, 0 for none
    std::array<std::array<char32_t, 256>, 16> pairs{};
};

DecodeTables build_decode_tables() {
    DecodeTables t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint8_t one[1] = {static_cast<std::uint8_t>(b)};
        int r = scan(one, 1, Charset::Tcvn3);
        t.tcvn3[b] = r < 0 ? 0 : CHARSET_TABLE[static_cast<std::size_t>(r)].letter;
        r = scan(one, 1, Charset::VniWindows);
        t.vni[b] = r < 0 ? 0 : CHARSET_TABLE[static_cast<std::size_t>(r)].letter;
    }
    std::uint8_t rows = 0;
    for (const CharsetRow& row : CHARSET_TABLE) {
        if (row.vni_size() == 2 && t.pair_row[row.vni[0]] == 0) t.pair_row[row.vni[0]] = ++rows;
    }
    for (unsigned first = 0; first < 256; ++first) {
        if (t.pair_row[first] == 0) continue;
        for (unsigned second = 0; second < 256; ++second) {
            std::uint8_t two[2] = {static_cast<std::uint8_t>(first),
                                   static_cast<std::uint8_t>(second)};
            int r = scan(two, 2, Charset::VniWindows);
            t.pairs[t.pair_row[first] - 1][second] =
                r < 0 ? 0 : CHARSET_TABLE[static_cast<std::size_t>(r)].letter;
        }
    }
    return t;
}

const DecodeTables& decode_tables() {
    static const DecodeTables tables = build_decode_tables();
    return tables;
}

// Encoding: the table row of a letter by direct index over the two ranges the
// letters occupy (Latin-1 to Latin Extended-B, and Latin Extended Additional).
constexpr char32_t LOW_FIRST = 0xC0, LOW_LAST = 0x1B0, HIGH_FIRST = 0x1EA0, HIGH_LAST = 0x1EF9;
struct EncodeIndex {
    std::array<std::uint8_t, LOW_LAST - LOW_FIRST + 1> low{};
    std::array<std::uint8_t, HIGH_LAST - HIGH_FIRST + 1> high{};
};

constexpr EncodeIndex build_encode_index() {
    EncodeIndex e{};
    for (auto& v : e.low) v = 0xFF;
    for (auto& v : e.high) v = 0xFF;
    for (std::size_t i = 0; i < CHARSET_TABLE.size(); ++i) {
        char32_t c = CHARSET_TABLE[i].letter;
        if (c >= LOW_FIRST && c <= LOW_LAST) e.low[c - LOW_FIRST] = static_cast<std::uint8_t>(i);
        if (c >= HIGH_FIRST && c <= HIGH_LAST)
            e.high[c - HIGH_FIRST] = static_cast<std::uint8_t>(i);
    }
    return e;
}
constexpr EncodeIndex ENCODE_INDEX = build_encode_index();

const CharsetRow* find_row(char32_t c) {
    std::uint8_t i = 0xFF;
    if (c >= LOW_FIRST && c <= LOW_LAST) i = ENCODE_INDEX.low[c - LOW_FIRST];
    if (c >= HIGH_FIRST && c <= HIGH_LAST) i = ENCODE_INDEX.high[c - HIGH_FIRST];
    return i == 0xFF ? nullptr : &CHARSET_TABLE[i];
}

void encode_legacy_into(std::u32string& out, std::u32string_view text, Charset charset) {
    for (char32_t c : text) {
        const CharsetRow* row = c < LOW_FIRST ? nullptr : find_row(c);
        if (!row) {
            out.push_back(c);
        } else if (is_tcvn3(charset)) {
            out.push_back(row->tcvn3);
        } else {
            out.push_back(row->vni[0]);
            if (row->vni[1] != 0) out.push_back(row->vni[1]);
        }
    }
}

// A toned letter as its toneless letter and its combining tone mark; zero for
// every code point that composite Unicode leaves as it is.
struct CompositeSplit {
    char32_t letter = 0;
    char32_t mark = 0;
};

CompositeSplit split_toned(char32_t c) {
    const LetterParts p = decompose_letter(c);
    if (p.letter_case == 2 || p.tone == Tone::None) return {};
    return {compose_letter(p.letter_case == 1, p.mark, p.base, Tone::None),
            TONE_MARKS[static_cast<std::size_t>(p.tone)]};
}

// Toned letters lie in two ranges; their splits are worked out once from the letter
// model, so that encoding is one look-up per character.
struct CompositeTables {
    std::array<CompositeSplit, LOW_LAST - LOW_FIRST + 1> low{};
    std::array<CompositeSplit, HIGH_LAST - HIGH_FIRST + 1> high{};
};

const CompositeTables& composite_tables() {
    static const CompositeTables tables = [] {
        CompositeTables t;
        for (char32_t c = LOW_FIRST; c <= LOW_LAST; ++c) t.low[c - LOW_FIRST] = split_toned(c);
        for (char32_t c = HIGH_FIRST; c <= HIGH_LAST; ++c) t.high[c - HIGH_FIRST] = split_toned(c);
        return t;
    }();
    return tables;
}

void encode_composite_into(std::u32string& out, std::u32string_view text) {
    const CompositeTables& t = composite_tables();
    for (char32_t c : text) {
        CompositeSplit split;
        if (c >= LOW_FIRST && c <= LOW_LAST) {
            split = t.low[c - LOW_FIRST];
        } else if (c >= HIGH_FIRST && c <= HIGH_LAST) {
            split = t.high[c - HIGH_FIRST];
        }
        if (split.letter == 0) {
            out.push_back(c);
            continue;
        }
        out.push_back(split.letter);
        out.push_back(split.mark);
    }
}

bool is_word_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c >= 0xAA && unicode::is_alphabetic(c);
}

std::size_t count_words(std::u32string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_word_letter(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        bool ascii = true;
        while (i < text.size() && is_word_letter(text[i])) {
            if (text[i] >= 0x80) ascii = false;
            ++i;
        }
        if (ascii) continue;
        std::u32string word = unicode::to_lower(text.substr(start, i - start));
        if (is_valid_syllable(word.data(), word.size())) ++count;
    }
    return count;
}

}  // namespace

std::string_view charset_name(Charset c) {
    const auto code = static_cast<std::size_t>(c);
    return code < CHARSET_WORDS.size() ? CHARSET_WORDS[code].word : "?";
}

std::optional<Charset> parse_charset(std::string_view name) {
    for (const auto& row : CHARSET_WORDS) {
        if (row.word == name) return row.value;
    }
    return std::nullopt;
}

std::u32string encode_charset(std::u32string_view text, Charset charset) {
    if (charset == Charset::Unicode) return std::u32string(text);
    std::u32string nfc;
    if (!unicode::is_nfc(text)) {
        nfc = unicode::to_nfc(text);
        text = nfc;
    }
    std::u32string out;
    out.reserve(text.size() + text.size() / 2);
    if (charset == Charset::UnicodeComposite) {
        encode_composite_into(out, text);
    } else {
        encode_legacy_into(out, text, charset);
    }
    return out;
}

std::uint64_t charset_backspaces(Charset charset, std::u32string_view old_word,
                                 std::uint64_t backspaces) {
    std::size_t n =
        backspaces < old_word.size() ? static_cast<std::size_t>(backspaces) : old_word.size();
    if (charset == Charset::Unicode || charset == Charset::Tcvn3) return n;
    return encode_charset(old_word.substr(old_word.size() - n), charset).size();
}

std::optional<char32_t> find_legacy_char(std::span<const std::uint8_t> bytes, Charset charset) {
    if (bytes.empty() || bytes.size() > 2) return std::nullopt;
    int r = scan(bytes.data(), bytes.size(), charset);
    if (r < 0) return std::nullopt;
    return CHARSET_TABLE[static_cast<std::size_t>(r)].letter;
}

std::string decode_legacy(std::string_view text, Charset charset) {
    const DecodeTables& t = decode_tables();
    const bool tcvn3 = is_tcvn3(charset);
    const std::array<char32_t, 256>& single = tcvn3 ? t.tcvn3 : t.vni;
    // One pass over the UTF-8 text with one character of look-ahead for the pairs.
    std::size_t at = 0;
    auto read = [&](char32_t& c) {
        if (at >= text.size()) return false;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            c = lead;
            ++at;
            return true;
        }
        // Legacy bytes travel as U+0080 to U+00FF: two-byte sequences, read inline.
        if (lead >= 0xC2 && lead <= 0xDF && at + 1 < text.size() &&
            (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
            c = (char32_t{lead & 0x1Fu} << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3Fu);
            at += 2;
            return true;
        }
        std::size_t n = unicode::decode_utf8_char(text, at, c);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        at += n;
        return true;
    };
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    // Decoded letters are precomposed and everything below U+0300 is in form C, so
    // only a combining mark in the input can call for composition.
    bool marks = false;
    char32_t c;
    bool have = read(c);
    while (have) {
        if (c > 0xFF) {
            marks = marks || c >= 0x300;
            unicode::append_utf8(out, c);
            have = read(c);
            continue;
        }
        char32_t next;
        bool have_next = read(next);
        // Under TCVN3 every letter is one byte, so only VNI-Windows has pairs.
        if (!tcvn3 && have_next && next <= 0xFF && t.pair_row[c] != 0) {
            if (char32_t letter = t.pairs[t.pair_row[c] - 1][next]) {
                unicode::append_utf8(out, letter);
                have = read(c);
                continue;
            }
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            unicode::append_utf8(out, single[c] ? single[c] : c);
        }
        c = next;
        have = have_next;
    }
    if (!marks) return out;
    return unicode::encode_utf8(unicode::to_nfc(unicode::decode_utf8_lossy(out)));
}

std::size_t count_vietnamese_words(std::string_view text) {
    // In form C first: composite Unicode puts each tone on a combining mark, which
    // is not a letter and would cut every toned word in two.
    return count_words(unicode::to_nfc(unicode::decode_utf8_lossy(text)));
}

std::optional<Charset> detect_legacy_charset(std::string_view text) {
    std::size_t best = count_vietnamese_words(text);
    std::optional<Charset> choice;
    for (Charset c : {Charset::Tcvn3, Charset::VniWindows}) {
        std::string decoded = decode_legacy(text, c);
        if (decoded == text) continue;
        std::size_t n = count_vietnamese_words(decoded);
        if (n > best) {
            best = n;
            choice = c;
        }
    }
    return choice;
}

}  // namespace mirtel
