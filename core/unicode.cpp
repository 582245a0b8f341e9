/*
 * Converts text between UTF-8, UTF-16 and code points, answers property questions, and maps case
 * and normalises from generated tables. Property lookups go through record(), whose flags also
 * tell the case and decomposition code whether a search in a sorted row table is needed. Form D
 * comes from decomposing every code point and then ordering the marks; form C composes that result
 * in place, so compose() must run after to_nfd(). The UTF-8 readers share decode_one() and differ
 * in how they treat a zero length. No state is kept between calls.
 */
#include "core/unicode.h"

#include <algorithm>
#include <vector>

namespace mirtel::unicode {
namespace {

// Code points reach their record through an index, so many of them can share one. The bits from
// NUMERIC_SHIFT up hold a NumericType value, not separate flags.
struct PropertyRecord {
    std::uint16_t flags;
    std::uint8_t ccc;
};

// Only the first count entries of to are meaningful. Rows must be sorted by cp, because
// find_case() searches them by halves.
struct CaseRow {
    char32_t cp;
    char32_t to[3];
    std::uint8_t count;
};

// offset and count cut a slice out of DECOMPOSITION_POOL. The slice is appended without being
// decomposed again, so it has to hold the full decomposition already.
struct DecompositionRow {
    char32_t cp;
    std::uint16_t offset;
    std::uint8_t count;
};

// key = (first << 21) | second
struct CompositionRow {
    // 21 bits hold every value up to 0x10FFFF, so two different pairs never share a key.
    std::uint64_t key;
    char32_t composite;
};

// Flag bits of PropertyRecord, as the generator writes them.
constexpr std::uint16_t ALPHABETIC = 1 << 0;
constexpr std::uint16_t UPPERCASE = 1 << 1;
constexpr std::uint16_t WHITE_SPACE = 1 << 2;
constexpr std::uint16_t CASED = 1 << 3;
constexpr std::uint16_t CASE_IGNORABLE = 1 << 4;
constexpr std::uint16_t NFC_QC_NOT_YES = 1 << 5;
constexpr std::uint16_t NFD_QC_NO = 1 << 6;
constexpr std::uint16_t HAS_LOWER = 1 << 7;
constexpr std::uint16_t HAS_UPPER = 1 << 8;
constexpr unsigned NUMERIC_SHIFT = 9;

#include "unicode_tables.inc"

constexpr char32_t MAX_CODE_POINT = 0x10FFFF;
constexpr char32_t REPLACEMENT = 0xFFFD;

// Hangul syllables are composed and decomposed by arithmetic.
constexpr char32_t S_BASE = 0xAC00, L_BASE = 0x1100, V_BASE = 0x1161, T_BASE = 0x11A7;
constexpr char32_t L_COUNT = 19, V_COUNT = 21, T_COUNT = 28;
constexpr char32_t N_COUNT = V_COUNT * T_COUNT, S_COUNT = L_COUNT * N_COUNT;

// The high bits of c pick a block number from STAGE1, and the low BLOCK_SHIFT bits pick the place
// inside that block in STAGE2.
const PropertyRecord& record(char32_t c) {
    // Without this test a value above the Unicode range would index past the end of STAGE1.
    if (c > MAX_CODE_POINT) return RECORDS[0];
    std::size_t block = STAGE1[c >> BLOCK_SHIFT];
    return RECORDS[STAGE2[(block << BLOCK_SHIFT) | (c & ((1u << BLOCK_SHIFT) - 1))]];
}

bool has(char32_t c, std::uint16_t flag) { return (record(c).flags & flag) != 0; }

// Binary search over sorted rows; a code point without a row maps to itself, so the result holds
// at least one character.
template <std::size_t N>
CaseMapped find_case(const CaseRow (&rows)[N], char32_t c) {
    const CaseRow* end = rows + N;
    const CaseRow* it =
        std::lower_bound(rows, end, c, [](const CaseRow& r, char32_t v) { return r.cp < v; });
    CaseMapped m;
    if (it != end && it->cp == c) {
        m.count = it->count;
        for (std::uint8_t i = 0; i < it->count; ++i) m.chars[i] = it->to[i];
    } else {
        m.chars[0] = c;
        m.count = 1;
    }
    return m;
}

// Final sigma: preceded by a cased letter and not followed by one, case-ignorable
// characters skipped on both sides.
bool cased_letter_beside(std::u32string_view text, std::size_t at, int step) {
    // The character at `at` itself is not examined. With step -1 the walk ends at the start of the
    // text, with +1 at its end; reaching either means there is no such letter.
    std::size_t i = at;
    while (step < 0 ? i > 0 : i + 1 < text.size()) {
        i = step < 0 ? i - 1 : i + 1;
        std::uint16_t f = record(text[i]).flags;
        // Tested before CASED because a character can be both, as U+0345 is; such a character is
        // skipped and doesn't decide the answer.
        if (f & CASE_IGNORABLE) continue;
        return (f & CASED) != 0;
    }
    return false;
}

void decompose_into(std::u32string& out, char32_t c) {
    // U+AC01 gives s = 1, hence U+1100, U+1161 and the trailing U+11A8. For U+AC00 the remainder
    // is 0 and only the first two are written.
    if (c >= S_BASE && c < S_BASE + S_COUNT) {
        char32_t s = c - S_BASE;
        out.push_back(L_BASE + s / N_COUNT);
        out.push_back(V_BASE + (s % N_COUNT) / T_COUNT);
        if (s % T_COUNT != 0) out.push_back(T_BASE + s % T_COUNT);
        return;
    }
    // Spares the search for characters that decompose to themselves.
    if (!(record(c).flags & NFD_QC_NO)) {
        out.push_back(c);
        return;
    }
    const DecompositionRow* end = std::end(DECOMPOSITION_ROWS);
    const DecompositionRow* it =
        std::lower_bound(std::begin(DECOMPOSITION_ROWS), end, c,
                         [](const DecompositionRow& r, char32_t v) { return r.cp < v; });
    if (it == end || it->cp != c) {
        out.push_back(c);
        return;
    }
    out.append(DECOMPOSITION_POOL + it->offset, it->count);
}

// Runs up to this length are sorted in place; real text has one to three marks.
constexpr std::size_t SHORT_RUN = 8;

// Sorts the non-starters s[from, to) by class, keeping the order of equal classes.
// Pasted text may hold a run of thousands of marks: long runs take a merge sort,
// never the insertion sort's quadratic time.
void sort_marks(std::u32string& s, std::size_t from, std::size_t to) {
    // `to - from` is unsigned, so callers must pass from <= to.
    if (to - from <= SHORT_RUN) {
        for (std::size_t k = from + 1; k < to; ++k) {
            char32_t c = s[k];
            std::uint8_t cc = combining_class(c);
            std::size_t m = k;
            // The strict comparison keeps marks of equal class in their order. U+0301 (230)
            // followed by U+0323 (220) is swapped; two marks of class 230 stay as they are.
            while (m > from && combining_class(s[m - 1]) > cc) {
                s[m] = s[m - 1];
                --m;
            }
            s[m] = c;
        }
        return;
    }
    struct Mark {
        std::uint8_t ccc;
        char32_t c;
    };
    // Each class is looked up once and kept beside its character, instead of again at every
    // comparison.
    std::vector<Mark> marks;
    marks.reserve(to - from);
    for (std::size_t k = from; k < to; ++k) marks.push_back({combining_class(s[k]), s[k]});
    // Stability is required: marks of equal class in another order are a different text under
    // canonical equivalence.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return a.ccc < b.ccc; });
    for (std::size_t k = from; k < to; ++k) s[k] = marks[k - from].c;
}

// Canonical ordering: a stable sort of every run of non-starters by class.
void reorder(std::u32string& s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size()) {
        // A starter is a wall that marks never cross, so each run between starters is sorted by
        // itself.
        if (combining_class(s[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && combining_class(s[j]) != 0) ++j;
        sort_marks(s, i, j);
        i = j;
    }
}

// Returns 0 when the pair has no composite; U+0000 is never a composite, so the value is free to
// mean that.
char32_t compose_pair(char32_t a, char32_t b) {
    // Leading consonant plus vowel: U+1112 and U+1161 give (18 * 21 + 0) * 28 = 10584, which is
    // U+D558.
    if (a >= L_BASE && a < L_BASE + L_COUNT && b >= V_BASE && b < V_BASE + V_COUNT) {
        return S_BASE + ((a - L_BASE) * V_COUNT + (b - V_BASE)) * T_COUNT;
    }
    // A trailing consonant joins only a syllable that has none yet, hence the zero remainder.
    // T_BASE itself is excluded since offset 0 stands for no trailing consonant. U+AC00 with
    // U+11A8 gives U+AC01.
    if (a >= S_BASE && a < S_BASE + S_COUNT && (a - S_BASE) % T_COUNT == 0 && b > T_BASE &&
        b < T_BASE + T_COUNT) {
        return a + (b - T_BASE);
    }
    std::uint64_t key = (std::uint64_t{a} << 21) | b;
    const CompositionRow* end = std::end(COMPOSITION_ROWS);
    const CompositionRow* it =
        std::lower_bound(std::begin(COMPOSITION_ROWS), end, key,
                         [](const CompositionRow& r, std::uint64_t v) { return r.key < v; });
    return it != end && it->key == key ? it->composite : 0;
}

// Canonical composition in place, over a text in form D.
void compose(std::u32string& s) {
    // r reads and w writes; w never passes r, so unread characters aren't overwritten. starter is
    // an index into the written part and stays npos until the first starter, so leading marks are
    // copied through.
    std::size_t starter = std::u32string::npos;
    std::uint8_t last_ccc = 0;
    std::size_t w = 0;
    for (std::size_t r = 0; r < s.size(); ++r) {
        char32_t c = s[r];
        std::uint8_t cc = combining_class(c);
        // Not blocked: right after the starter, or after marks of a lower class.
        if (starter != std::u32string::npos &&
            (w == starter + 1 || (last_ccc != 0 && last_ccc < cc))) {
            // On success the character is absorbed: w and last_ccc stay put, so the next one is
            // judged against what was really kept. In a, U+0323, U+0301 the first pair becomes
            // U+1EA1; U+0301 is then tried against that, finds no composite and is kept.
            if (char32_t composite = compose_pair(s[starter], c)) {
                s[starter] = composite;
                continue;
            }
        }
        if (cc == 0) starter = w;
        last_ccc = cc;
        s[w++] = c;
    }
    s.resize(w);
}

}  // namespace

// ----- UTF-8 -----

namespace {

// Decodes one sequence at text[i]; returns its length, 0 when malformed.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& out) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t len;
    char32_t c;
    // Smallest value that needs this length. E0 80 80 decodes to 0, below 0x800, and is refused as
    // overlong; C0 and C1 are already refused as first bytes.
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads len - 1 further bytes without checking the end.
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // ED A0 80 would give the surrogate U+D800, and F4 90 80 80 would give 0x110000; both are
    // refused.
    if (c < min || c > MAX_CODE_POINT || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    // Written only on success, so after a 0 return the caller's variable is unchanged and may be
    // uninitialised.
    out = c;
    return len;
}

}  // namespace

std::size_t decode_utf8_char(std::string_view text, std::size_t at, char32_t& out) {
    return decode_one(text, at, out);
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so this is enough room for the whole result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t n = decode_one(text, i, c);
        if (n == 0) return std::nullopt;
        out.push_back(c);
        i += n;
    }
    return out;
}

std::u32string decode_utf8_lossy(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t n = decode_one(text, i, c);
        if (n == 0) {
            // Moves on a single byte, so a cut sequence E2 82 at the end gives two replacements,
            // and a valid sequence after a bad byte is still found.
            c = REPLACEMENT;
            n = 1;
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t n = decode_one(text, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    // Replacing first keeps the output well-formed for any input value.
    if (c > MAX_CODE_POINT || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+03A3 shifted right by 6 is 0x0E and its low six bits are 0x23, giving CE A3.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

// ----- Properties -----

bool is_alphabetic(char32_t c) { return has(c, ALPHABETIC); }
bool is_uppercase(char32_t c) { return has(c, UPPERCASE); }
bool is_white_space(char32_t c) { return has(c, WHITE_SPACE); }

NumericType numeric_type(char32_t c) {
    // The two bits cover exactly the values 0 to 3 that NumericType declares.
    return static_cast<NumericType>((record(c).flags >> NUMERIC_SHIFT) & 3);
}

std::string_view numeric_type_name(NumericType t) {
    switch (t) {
        case NumericType::None:
            return "none";
        case NumericType::DecimalDigit:
            return "Nd";
        case NumericType::LetterNumber:
            return "Nl";
        case NumericType::OtherNumber:
            return "No";
    }
    return "?";
}

// There are no combining marks below U+0300, so common text skips the table. is_nfc() relies on
// the same bound.
std::uint8_t combining_class(char32_t c) { return c < 0x300 ? 0 : record(c).ccc; }

// ----- Case mapping -----

CaseMapped lower_mapping(char32_t c) {
    if (c < 0x80) return CaseMapped{{c >= 'A' && c <= 'Z' ? c + 32 : c}, 1};
    if (!has(c, HAS_LOWER)) return CaseMapped{{c}, 1};
    return find_case(LOWER_ROWS, c);
}

CaseMapped upper_mapping(char32_t c) {
    if (c < 0x80) return CaseMapped{{c >= 'a' && c <= 'z' ? c - 32 : c}, 1};
    if (!has(c, HAS_UPPER)) return CaseMapped{{c}, 1};
    return find_case(UPPER_ROWS, c);
}

std::u32string to_lower(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The sigma that ends ΟΔΟΣ becomes ς, while a Σ standing alone has no letter before it and
        // becomes σ.
        if (c == 0x03A3 && cased_letter_beside(text, i, -1) && !cased_letter_beside(text, i, +1)) {
            out.push_back(0x03C2);
            continue;
        }
        // May add more than one code point: U+0130 becomes i followed by U+0307.
        out.append(lower_mapping(c).view());
    }
    return out;
}

std::u32string to_upper(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : text) out.append(upper_mapping(c).view());
    return out;
}

std::string to_lower_utf8(std::string_view text) {
    return encode_utf8(to_lower(decode_utf8_lossy(text)));
}

// ----- Normalisation -----

bool is_nfc(std::u32string_view text) {
    std::uint8_t last_ccc = 0;
    for (char32_t c : text) {
        // Such characters are starters that are always allowed in form C, so they only reset the
        // class.
        if (c < 0x300) {
            last_ccc = 0;
            continue;
        }
        const PropertyRecord& r = record(c);
        if (r.flags & NFC_QC_NOT_YES) return false;
        // A non-starter of lower class after a higher one, such as 220 after 230, is out of
        // canonical order.
        if (r.ccc != 0 && r.ccc < last_ccc) return false;
        last_ccc = r.ccc;
    }
    return true;
}

std::u32string to_nfd(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size() + text.size() / 2);
    for (char32_t c : text) decompose_into(out, c);
    // Ordering waits until everything is decomposed, because marks from neighbouring characters
    // meet: U+00E1 then U+0323 becomes a, U+0301, U+0323 and only now a, U+0323, U+0301.
    reorder(out, 0);
    return out;
}

std::u32string to_nfc(std::u32string_view text) {
    if (is_nfc(text)) return std::u32string(text);
    std::u32string s = to_nfd(text);
    compose(s);
    return s;
}

// ----- Helpers -----

std::u32string_view trim(std::u32string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && is_white_space(text[a])) ++a;
    while (b > a && is_white_space(text[b - 1])) --b;
    // The result points into the caller's text and must not outlive it. Text made only of white
    // space gives an empty view.
    return text.substr(a, b - a);
}

std::string_view trim_utf8(std::string_view text) {
    std::size_t a = 0;
    while (a < text.size()) {
        char32_t c;
        std::size_t n = decode_one(text, a, c);
        // The order matters: c is unset when n is 0.
        if (n == 0 || !is_white_space(c)) break;
        a += n;
    }
    std::size_t b = text.size();
    while (b > a) {
        // Step back to the start of the last sequence.
        std::size_t s = b - 1;
        while (s > a && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80 && b - s < 4) --s;
        char32_t c;
        std::size_t n = decode_one(text, s, c);
        // The sequence must end exactly at b. For U+3000, s goes back to E3 and n is 3. For a
        // space followed by a stray 80, s reaches the space but n is 1, not 2, so trimming stops.
        // n == 0 also fails here, before c is read.
        if (n != b - s || !is_white_space(c)) break;
        b = s;
    }
    return text.substr(a, b - a);
}

}  // namespace mirtel::unicode

namespace mirtel {

namespace {

// Decodes one code point at `i`, moving `i` on; nothing for an unpaired surrogate.
std::optional<char32_t> next_code_point(std::u16string_view units, std::size_t& i) {
    // The caller guarantees i < units.size(). i moves on even when nothing is returned, so the
    // lossy loop always ends.
    const char32_t c = units[i++];
    if (c < 0xD800 || c > 0xDFFF) return c;
    // A high surrogate without a low one after it consumes only itself; the next unit is read
    // afresh.
    if (c <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size();) {
        const auto c = next_code_point(units, i);
        // One bad unit discards all the output built so far.
        if (!c) return std::nullopt;
        unicode::append_utf8(out, *c);
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size();) {
        unicode::append_utf8(out, next_code_point(units, i).value_or(U'\uFFFD'));
    }
    return out;
}

std::u16string_view until_nul(std::u16string_view units) {
    const auto nul = units.find(u'\0');
    return nul == std::u16string_view::npos ? units : units.substr(0, nul);
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A well-formed sequence at i, else one replacement per byte.
        char32_t c = U'\uFFFD';
        if (const std::size_t len = unicode::decode_utf8_char(text, i, c); len > 0) {
            i += len;
        } else {
            c = U'\uFFFD';
            ++i;
        }
        // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the low ten bits 0x200
        // give DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // The decoder refuses surrogates, so the cast loses nothing and no unpaired surrogate
            // is written.
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace mirtel
