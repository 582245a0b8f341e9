// Random code points and bytes through normalisation, the UTF-8 functions and the
// character sets.
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/test_fuzz.h"
#include "core/test_text.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

using testing::FuzzRng;
using testing::FuzzTarget;
using testing::hex;

constexpr Charset ALL_CHARSETS[] = {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3,
                                    Charset::VniWindows};

// Seven draws in ten come from the common list, so that letters and marks often meet and compose.
// The list also holds marks that decompose into two marks (U+0344, U+0F73), Hangul parts and
// letters whose other case is longer, such as ß. The first case can give surrogates, and the third
// values past U+10FFFF.
char32_t random_code_point(FuzzRng& rng) {
    static const std::u32string common =
        U"aAeEoOuUyYdDiI ,.\u0300\u0301\u0303\u0309\u0323\u0302\u0306\u031B\u0344\u0F73"
        U"\u0345ăâêôơưđĂÂÊÔƠƯĐáàảãạấầẩẫậắằẳẵặếềểễệốồổỗộớờởỡợứừửữựíìỉĩịýỳỷỹỵ"
        U"\u1100\u1161\u11A8\uAC00ΣσςﬃßİǰŉǅǄ";
    switch (rng.below(10)) {
        case 0:
            return static_cast<char32_t>(rng.below(0x110000));
        case 1:
            return static_cast<char32_t>(0x300 + rng.below(0x70));  // combining marks
        case 2:
            return static_cast<char32_t>(rng.next());  // anything, invalid too
        default:
            return common[rng.below(common.size())];
    }
}

std::u32string random_text(FuzzRng& rng) {
    std::u32string text;
    // At most 2999 or 29 code points. A length of 0 is possible, so the checks see empty text too.
    const std::size_t length = rng.below(rng.chance(20) ? 3000 : 30);
    for (std::size_t i = 0; i < length; ++i) text.push_back(random_code_point(rng));
    if (rng.chance(10)) {
        // A long run of marks, as pasted text may hold.
        const char32_t marks[] = {0x301, 0x323, 0x302, 0x31B, 0x5B0, 0x1DCE};
        // Up to 4999 marks after one base. Their combining classes differ, so normalisation has to
        // reorder the run while keeping marks of equal class in order.
        for (std::size_t i = rng.below(5000); i > 0; --i) text.push_back(marks[rng.below(6)]);
    }
    return text;
}

// An empty optional means that the text passed; otherwise the string tells which rule broke.
std::optional<std::string> check_code_points(const std::u32string& s) {
    using namespace unicode;
    // Both forms are kept, because the next four checks compare them crosswise: a form applied
    // twice changes nothing, and going through the other form first gives the same result.
    const std::u32string nfc = to_nfc(s), nfd = to_nfd(s);
    if (to_nfc(nfc) != nfc) return "NFC is not stable: " + hex(nfc);
    if (to_nfd(nfd) != nfd) return "NFD is not stable: " + hex(nfd);
    if (to_nfc(nfd) != nfc) return "NFC of NFD differs: " + hex(to_nfc(nfd));
    if (to_nfd(nfc) != nfd) return "NFD of NFC differs: " + hex(to_nfd(nfc));
    // Checked in one direction only: is_nfc may say no to text that is already normalised, but a
    // yes must be right.
    if (is_nfc(s) && nfc != s) return std::string("is_nfc says yes, NFC differs");
    // The text may hold surrogates and values that are no code points, and the output must be well
    // formed even then.
    if (!is_utf8(encode_utf8(s))) return std::string("encode_utf8 gives malformed bytes");
    for (const Charset cs : ALL_CHARSETS) {
        const std::u32string encoded = encode_charset(s, cs);
        // Nothing, one, the whole text, and five more than the text holds.
        for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{s.size()},
                                      std::uint64_t{s.size()} + 5}) {
            const std::uint64_t deleted = charset_backspaces(cs, s, n);
            // A loose bound, because encoding can normalise first and so shorten the text: a and
            // U+0301 are two code points but one TCVN3 character. It still catches a count that
            // wrapped below zero. check_words() tests the exact number.
            if (deleted > encoded.size() + s.size()) {
                return std::string(charset_name(cs)) + ": deleting " + std::to_string(n) +
                       " takes " + std::to_string(deleted) + " of " +
                       std::to_string(encoded.size());
            }
        }
        if (cs == Charset::Tcvn3 || cs == Charset::VniWindows) {
            std::string bytes;
            for (const char32_t c : encoded) unicode::append_utf8(bytes, c);
            // Random text need not survive a legacy set, so only the form of the result is
            // checked, not its content.
            if (!is_utf8(decode_legacy(bytes, cs))) {
                return std::string(charset_name(cs)) + ": decoding gives malformed UTF-8";
            }
        }
    }
    return std::nullopt;
}

// Lower-case Vietnamese words (letters beyond ASCII and spaces): every legacy set
// writes them and reads them back, and deleting the last letters of a word takes
// what those letters take on screen.
std::u32string random_words(FuzzRng& rng) {
    // No capitals, because TCVN3 would read some of them back as lower case and the round trip in
    // check_words() would fail.
    static const std::u32string letters =
        U"ăâêôơưđáàảãạấầẩẫậắằẳẵặéèẻẽẹếềểễệíìỉĩịóòỏõọốồổỗộớờởỡợúùủũụứừửữựýỳỷỹỵ ";
    std::u32string text;
    for (std::size_t i = rng.below(24); i > 0; --i)
        text.push_back(letters[rng.below(letters.size())]);
    return text;
}

std::optional<std::string> check_words(const std::u32string& s) {
    for (const Charset cs : ALL_CHARSETS) {
        const std::u32string encoded = encode_charset(s, cs);
        // Runs up to and including the full length, where nothing is kept and the count must equal
        // the whole encoded size.
        for (std::size_t n = 0; n <= s.size(); ++n) {
            const std::u32string kept = encode_charset(s.substr(0, s.size() - n), cs);
            // The letters are precomposed, so the kept part encodes to a prefix of the whole and
            // the difference in length is what was deleted. For ấđ in composite Unicode the whole
            // takes 3 characters: deleting one letter keeps 2 and expects 1, deleting both expects
            // 3.
            const std::uint64_t expected = encoded.size() - kept.size();
            if (charset_backspaces(cs, s, n) != expected) {
                return std::string(charset_name(cs)) + ": deleting " + std::to_string(n) +
                       " takes " + std::to_string(charset_backspaces(cs, s, n)) + ", not " +
                       std::to_string(expected);
            }
        }
        if (cs == Charset::Tcvn3 || cs == Charset::VniWindows) {
            std::string bytes;
            for (const char32_t c : encoded) unicode::append_utf8(bytes, c);
            const std::string back = decode_legacy(bytes, cs);
            if (back != unicode::encode_utf8(s)) {
                return std::string(charset_name(cs)) + " reads back \"" + back + "\"";
            }
        }
    }
    return std::nullopt;
}

// Bytes: UTF-8 of Vietnamese text, legacy bytes as characters up to U+00FF, and
// bytes that are not UTF-8 at all.
std::string random_bytes(FuzzRng& rng) {
    std::string bytes;
    const std::size_t pieces = rng.below(rng.chance(20) ? 2000 : 40);
    for (std::size_t i = 0; i < pieces; ++i) {
        // The four kinds are equally likely. Mixed together, an ASCII letter can be followed by a
        // character from U+0080 to U+00FF, which is how a two-byte VNI-Windows letter looks, and a
        // stray byte can break a sequence in the middle.
        switch (rng.below(4)) {
            case 0:
                bytes.push_back(static_cast<char>(rng.below(256)));
                break;
            case 1:
                unicode::append_utf8(bytes, static_cast<char32_t>(0x80 + rng.below(0x80)));
                break;
            case 2:
                unicode::append_utf8(bytes, random_code_point(rng));
                break;
            default:
                bytes.push_back(static_cast<char>('a' + rng.below(26)));
                break;
        }
    }
    return bytes;
}

std::optional<std::string> check_bytes(const std::string& bytes) {
    using namespace unicode;
    const auto decoded = decode_utf8(bytes);
    // The strict decoder must refuse exactly the input that is_utf8 refuses.
    if (decoded.has_value() != is_utf8(bytes))
        return std::string("decode_utf8 and is_utf8 disagree");
    // Equality of bytes also means that a longer spelling of a character may not be accepted,
    // since encoding would shorten it.
    if (decoded && encode_utf8(*decoded) != bytes) return std::string("UTF-8 does not round-trip");
    if (decoded && decode_utf8_lossy(bytes) != *decoded)
        return std::string("lossy decoding differs");
    if (!is_utf8(encode_utf8(decode_utf8_lossy(bytes))))
        return std::string("lossy gives malformed");
    // The result is a view, so its start and end must lie within the bytes passed in, even when
    // nothing is left.
    const std::string_view trimmed = trim_utf8(bytes);
    if (trimmed.data() < bytes.data() ||
        trimmed.data() + trimmed.size() > bytes.data() + bytes.size())
        return std::string("trim_utf8 left the text");
    // Tested for well-formed input alone; nothing is asked of the result for other bytes.
    if (decoded && !is_utf8(to_lower_utf8(bytes))) return std::string("to_lower_utf8 is malformed");
    for (const Charset cs : {Charset::Tcvn3, Charset::VniWindows}) {
        if (!is_utf8(decode_legacy(bytes, cs))) {
            return std::string(charset_name(cs)) + ": decoding gives malformed UTF-8";
        }
    }
    // The results of these two calls are not compared with anything: the calls just have to return
    // on such input.
    count_vietnamese_words(bytes);
    detect_legacy_charset(bytes);
    return std::nullopt;
}

std::string show_code_points(const std::u32string& s) { return "U+" + hex(s); }

TEST(CharsetFuzz, CodePointsThroughNormalisationAndCharsets) {
    testing::run_fuzz(FuzzTarget<std::u32string>{
        .name = "code points",
        .default_seed = 2000,
        .generate = random_text,
        .check = check_code_points,
        .show = show_code_points,
    });
}

TEST(CharsetFuzz, VietnameseWordsRoundTripEverySet) {
    testing::run_fuzz(FuzzTarget<std::u32string>{
        .name = "vietnamese words",
        .default_seed = 3000,
        .generate = random_words,
        .check = check_words,
        .show = [](const std::u32string& s) { return testing::utf8(s); },
    });
}

// Failing input is shown escaped, because the bytes may not be printable as UTF-8.
TEST(CharsetFuzz, BytesThroughDecodingAndDetection) {
    testing::run_fuzz(FuzzTarget<std::string>{
        .name = "bytes",
        .default_seed = 4000,
        .generate = random_bytes,
        .check = check_bytes,
        .show = [](const std::string& s) { return testing::escaped(s); },
    });
}

}  // namespace
}  // namespace mirtel
