/*
 * Walks byte strings as UTF-8, one code point at a time, to validate, lower-case and trim them.
 * All three go through one strict decoder, which gives the code point and its byte length, or
 * nothing for malformed bytes. They differ in how they take a failure: validation answers false,
 * lower-casing copies one byte and goes on, trimming stops there. Lower-casing looks each code
 * point up in a sorted table of ranges and encodes the result again.
 */
#include "config/text.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mirtel {

namespace {

struct Decoded {
    char32_t cp;
    // Bytes taken, 1 to 4 and never 0, so a loop that adds it always moves forward.
    std::size_t length;
};

// One code point at `at`, or nothing when the bytes there are not UTF-8.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise turn negative and
    // miss the range tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check.
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E1 BA A0 goes 0x1, 0x7A, 0x1EA0.
        cp = (cp << 6) | (next & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 is overlong, ED A0 80 is a surrogate, F4
    // 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

// Does no range check; callers pass decoded or mapped code points. U+0111 comes out as C4 91.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Ranges of upper-case letters and how they map to lower case: by a fixed
// offset, or in pairs (upper, lower, upper, ...) starting at the range's first
// code point.
enum class Step : std::uint8_t { Offset, Pairs };
// Both ends are inclusive. Only Step::Offset reads the offset; Pairs ignores it.
struct CaseRange {
    char32_t first;
    char32_t last;
    Step step;
    std::int32_t offset;
};

// Must stay in ascending order without overlaps. A Pairs range has to begin on a capital, since
// parity is counted from there; that is why a new range starts at 0x0139, where capitals switch to
// odd code points.
constexpr std::array<CaseRange, 40> CASE_RANGES{{
    {.first = 0x0041, .last = 0x005A, .step = Step::Offset, .offset = 32},
    {.first = 0x00C0, .last = 0x00D6, .step = Step::Offset, .offset = 32},
    {.first = 0x00D8, .last = 0x00DE, .step = Step::Offset, .offset = 32},
    {.first = 0x0100, .last = 0x012F, .step = Step::Pairs, .offset = 1},
    {.first = 0x0132, .last = 0x0137, .step = Step::Pairs, .offset = 1},
    {.first = 0x0139, .last = 0x0148, .step = Step::Pairs, .offset = 1},
    {.first = 0x014A, .last = 0x0177, .step = Step::Pairs, .offset = 1},
    {.first = 0x0178, .last = 0x0178, .step = Step::Offset, .offset = 0x00FF - 0x0178},
    {.first = 0x0179, .last = 0x017E, .step = Step::Pairs, .offset = 1},
    {.first = 0x0182, .last = 0x0185, .step = Step::Pairs, .offset = 1},
    {.first = 0x0187, .last = 0x0188, .step = Step::Pairs, .offset = 1},
    {.first = 0x018B, .last = 0x018C, .step = Step::Pairs, .offset = 1},
    {.first = 0x0191, .last = 0x0192, .step = Step::Pairs, .offset = 1},
    {.first = 0x0198, .last = 0x0199, .step = Step::Pairs, .offset = 1},
    {.first = 0x01A0, .last = 0x01A5, .step = Step::Pairs, .offset = 1},
    {.first = 0x01A7, .last = 0x01A8, .step = Step::Pairs, .offset = 1},
    {.first = 0x01AC, .last = 0x01AD, .step = Step::Pairs, .offset = 1},
    {.first = 0x01AF, .last = 0x01B0, .step = Step::Pairs, .offset = 1},
    {.first = 0x01B3, .last = 0x01B6, .step = Step::Pairs, .offset = 1},
    {.first = 0x01CD, .last = 0x01DC, .step = Step::Pairs, .offset = 1},
    {.first = 0x01DE, .last = 0x01EF, .step = Step::Pairs, .offset = 1},
    {.first = 0x01F8, .last = 0x021F, .step = Step::Pairs, .offset = 1},
    {.first = 0x0222, .last = 0x0233, .step = Step::Pairs, .offset = 1},
    {.first = 0x0246, .last = 0x024F, .step = Step::Pairs, .offset = 1},
    {.first = 0x0386, .last = 0x0386, .step = Step::Offset, .offset = 38},
    {.first = 0x0388, .last = 0x038A, .step = Step::Offset, .offset = 37},
    {.first = 0x038C, .last = 0x038C, .step = Step::Offset, .offset = 64},
    {.first = 0x038E, .last = 0x038F, .step = Step::Offset, .offset = 63},
    {.first = 0x0391, .last = 0x03A1, .step = Step::Offset, .offset = 32},
    {.first = 0x03A3, .last = 0x03AB, .step = Step::Offset, .offset = 32},
    {.first = 0x03D8, .last = 0x03EF, .step = Step::Pairs, .offset = 1},
    {.first = 0x0400, .last = 0x040F, .step = Step::Offset, .offset = 80},
    {.first = 0x0410, .last = 0x042F, .step = Step::Offset, .offset = 32},
    {.first = 0x0460, .last = 0x0481, .step = Step::Pairs, .offset = 1},
    {.first = 0x048A, .last = 0x04BF, .step = Step::Pairs, .offset = 1},
    {.first = 0x04D0, .last = 0x052F, .step = Step::Pairs, .offset = 1},
    {.first = 0x0531, .last = 0x0556, .step = Step::Offset, .offset = 48},
    {.first = 0x1E00, .last = 0x1E95, .step = Step::Pairs, .offset = 1},
    {.first = 0x1EA0, .last = 0x1EFF, .step = Step::Pairs, .offset = 1},
    {.first = 0xFF21, .last = 0xFF3A, .step = Step::Offset, .offset = 32},
}};

constexpr bool ranges_sorted() {
    for (std::size_t i = 1; i < CASE_RANGES.size(); ++i) {
        if (CASE_RANGES[i - 1].last >= CASE_RANGES[i].first) return false;
    }
    return true;
}
// Stops the build if an edit breaks the order, because the lookup gives up at the first range
// above the code point.
static_assert(ranges_sorted());

// Appends the lower case of one code point (one or more code points).
void append_lower(std::string& out, char32_t cp) {
    // Full mapping: capital I with dot above becomes i plus a combining dot.
    if (cp == 0x0130) {
        out += 'i';
        append_utf8(out, 0x0307);
        return;
    }
    if (cp == 0x1E9E) {  // capital sharp s
        append_utf8(out, 0x00DF);
        return;
    }
    for (const auto& range : CASE_RANGES) {
        if (cp < range.first) break;
        if (cp > range.last) continue;
        const char32_t position = cp - range.first;
        switch (range.step) {
            case Step::Offset:
                // Added as signed numbers since an offset may be negative: U+0178 is 376, and 376
                // - 121 gives 255, U+00FF.
                append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(cp) + range.offset));
                return;
            case Step::Pairs:
                // An even distance from the start is a capital: U+01AF becomes U+01B0, while
                // U+01B0, at distance 1, stays.
                append_utf8(out, position % 2 == 0 ? cp + 1 : cp);
                return;
        }
    }
    append_utf8(out, cp);
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

// Empty text counts as valid, since the loop never runs.
bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decode_at(text, at);
        if (!decoded) return false;
        at += decoded->length;
    }
    return true;
}

std::string lowercase_name(std::string_view name) {
    std::string out;
    // Only a first guess: the result can be longer, as U+0130 grows from two bytes to three.
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto decoded = decode_at(name, at);
        if (!decoded) {
            // Skips a single byte, so a good character right after it is still read: C3 41 becomes
            // C3 61.
            out += name[at];
            ++at;
            continue;
        }
        append_lower(out, decoded->cp);
        at += decoded->length;
    }
    return out;
}

// Returns a view into the caller's bytes, so these must outlive it. Text of white space alone
// gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!decoded || !is_unicode_space(decoded->cp)) break;
        begin += decoded->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto decoded = decode_at(text, start);
        // The length test keeps stray continuation bytes: in "a", 20, 80 the step back lands on
        // the space, which ends one byte short of the end, so nothing is cut.
        if (!decoded || start + decoded->length != end || !is_unicode_space(decoded->cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace mirtel
