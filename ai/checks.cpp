/*
 * Looks through a text for account, identity and card numbers, passwords and secrecy marks, and
 * compares an answer with its original by the numbers and links each holds. The scans decode UTF-8
 * to code points first, so their indexes count characters, while the length check and the
 * white-space carry-over work on bytes. digit_runs supplies candidates to sensitive_labels, which
 * sorts them by length, nearby words and a checksum. answer_warning uses numbers_in and links_in
 * to reduce both texts to sorted sets it can subtract.
 */
#include "ai/checks.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/unicode.h"

namespace mirtel {
namespace {

using unicode::decode_utf8_lossy;

// ASCII digits only, which makes the casts to char in the scanners lossless and lets luhn subtract
// '0'.
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || unicode::is_alphabetic(c);
}
bool is_alphanumeric(char32_t c) { return is_letter(c) || is_digit(c) || unicode::is_numeric(c); }

// Kept in lower case because they are sought, as substrings, in lower-cased text.
constexpr std::array<std::u32string_view, 4> ACCOUNT_WORDS{U"stk", U"số tài khoản", U"tài khoản số",
                                                           U"tk:"};
// Counted in code points back from the run's first digit; the whole word must fit inside.
constexpr std::size_t ACCOUNT_WINDOW = 40;

struct DigitRun {
    std::string digits;
    std::size_t start;
};

// Single separators between digits are dropped, so "1234 567-890" gives "1234567890", but two
// spaces in a row end the run. Digits glued to a preceding letter never start one.
std::vector<DigitRun> digit_runs(const std::u32string& chars) {
    std::vector<DigitRun> runs;
    std::size_t i = 0;
    while (i < chars.size()) {
        if (!is_digit(chars[i]) || (i > 0 && is_alphanumeric(chars[i - 1]))) {
            ++i;
            continue;
        }
        DigitRun run{{}, i};
        while (i < chars.size()) {
            const char32_t c = chars[i];
            if (is_digit(c)) {
                run.digits += static_cast<char>(c);
                ++i;
            } else if ((c == U' ' || c == U'-' || c == U'.') && i + 1 < chars.size() &&
                       is_digit(chars[i + 1])) {
                ++i;
            } else {
                break;
            }
        }
        if (i < chars.size() && is_alphanumeric(chars[i])) continue;  // glued to a word
        runs.push_back(std::move(run));
    }
    return runs;
}

// Doubles every second digit from the right; subtracting 9 from a two-digit result equals adding
// its digits (16 gives 7). For 4111111111111111 the sum is 8 + 14 + 8 = 30, which passes. An empty
// string would pass too, so the caller checks the length first.
bool luhn(std::string_view digits) {
    int sum = 0;
    bool twice = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

void add_label(std::vector<std::string>& labels, std::string_view label) {
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.emplace_back(label);
}

bool contains(std::u32string_view text, std::u32string_view part) {
    return text.find(part) != std::u32string_view::npos;
}

}  // namespace

bool within_text_limit(std::string_view text) {
    std::size_t chars = 0;
    for (char c : text) {
        // Continuation bytes look like 10xxxxxx and are skipped, so the two bytes of "ư" count
        // once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
    return chars <= MAX_TEXT_CHARS;
}

// Labels follow the order of the passes: number runs first, then password phrases, then the
// secrecy mark, wherever each stands in the text.
std::vector<std::string> sensitive_labels(std::string_view text) {
    const std::u32string chars = decode_utf8_lossy(text);
    std::vector<std::string> labels;
    for (const DigitRun& run : digit_runs(chars)) {
        const std::size_t n = run.digits.size();
        bool account = false;
        if (n >= 8 && n <= 16) {
            // The comparison keeps the unsigned subtraction from wrapping when the run starts
            // within the first 40 characters.
            const std::size_t from = run.start > ACCOUNT_WINDOW ? run.start - ACCOUNT_WINDOW : 0;
            const std::u32string before =
                unicode::to_lower(std::u32string_view(chars).substr(from, run.start - from));
            account = std::any_of(ACCOUNT_WORDS.begin(), ACCOUNT_WORDS.end(),
                                  [&](std::u32string_view word) { return contains(before, word); });
            if (account) {
                add_label(labels, "số tài khoản");
                // An account word settles the run, so a card-like number after "stk" is not
                // labelled as a card as well.
                continue;
            }
            if (n == 12 && run.digits[0] == '0') {
                add_label(labels, "số CCCD");
                continue;
            }
        }
        // Runs of 13 to 16 digits without an account word also reach this test.
        if (n >= 13 && n <= 19 && luhn(run.digits)) add_label(labels, "số thẻ");
    }

    const std::u32string lower = unicode::to_lower(chars);
    // A colon or "là" is required, so merely mentioning a password does not count.
    if (contains(lower, U"mật khẩu:") || contains(lower, U"mật khẩu là") ||
        contains(lower, U"password:") || contains(lower, U"pass:"))
        add_label(labels, "mật khẩu");

    // Searched in the original case, since lower-case "mật" is an ordinary word.
    if (contains(chars, U"TUYỆT MẬT") || contains(chars, U"TỐI MẬT")) {
        add_label(labels, "dấu MẬT");
    } else {
        std::size_t i = 0;
        while (i < chars.size()) {
            if (!is_letter(chars[i])) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < chars.size() && is_letter(chars[i])) ++i;
            // Compares a whole run of letters: "BÍMẬT" does not match, while "MẬT2" does because
            // the digit ends the word.
            if (std::u32string_view(chars).substr(start, i - start) == U"MẬT") {
                add_label(labels, "dấu MẬT");
                break;
            }
        }
    }
    return labels;
}

// Numbers stay strings, so leading zeros survive and length cannot overflow. Dots and commas
// between digits vanish, making "1.000.000" and "1,000,000" equal.
std::set<std::string> numbers_in(std::string_view text) {
    const std::u32string chars = decode_utf8_lossy(text);
    std::set<std::string> numbers;
    std::size_t i = 0;
    while (i < chars.size()) {
        if (!is_digit(chars[i]) || (i > 0 && is_letter(chars[i - 1]))) {
            ++i;
            continue;
        }
        std::string number;
        while (true) {
            if (i < chars.size() && is_digit(chars[i])) {
                number += static_cast<char>(chars[i++]);
                continue;
            }
            const bool digit_next = i + 1 < chars.size() && is_digit(chars[i + 1]);
            if (i < chars.size() && digit_next && (chars[i] == U',' || chars[i] == U'.')) {
                ++i;
                continue;
            }
            numbers.insert(std::move(number));
            number.clear();
            // Time and date separators split instead of joining: "8h30" gives 8 and 30. Any other
            // letters after the number, as in "500k", are skipped.
            if (i < chars.size() && digit_next &&
                std::u32string_view(U"-/:gGhH").find(chars[i]) != std::u32string_view::npos) {
                ++i;  // a new number starts at the digit
                continue;
            }
            while (i < chars.size() && is_alphanumeric(chars[i])) ++i;
            break;
        }
    }
    return numbers;
}

std::set<std::string> links_in(std::string_view text) {
    const std::u32string chars = decode_utf8_lossy(text);
    std::set<std::string> links;
    std::size_t i = 0;
    while (i < chars.size()) {
        while (i < chars.size() && unicode::is_white_space(chars[i])) ++i;
        const std::size_t start = i;
        while (i < chars.size() && !unicode::is_white_space(chars[i])) ++i;
        std::u32string_view word = std::u32string_view(chars).substr(start, i - start);
        // Slashes survive the trimming of both ends, so a link keeps its final "/" but loses a
        // comma or bracket.
        const auto kept = [](char32_t c) { return is_alphanumeric(c) || c == U'/'; };
        while (!word.empty() && !kept(word.front())) word.remove_prefix(1);
        while (!word.empty() && !kept(word.back())) word.remove_suffix(1);
        if (word.empty()) continue;
        const std::u32string lower = unicode::to_lower(word);
        if ((contains(lower, U"@") && contains(lower, U".")) || contains(lower, U"://") ||
            lower.starts_with(U"www."))
            links.insert(unicode::encode_utf8(lower));
    }
    return links;
}

std::optional<std::string> answer_warning(std::string_view original, std::string_view answer) {
    std::vector<std::string> differ;
    const auto one_side = [&differ](const std::set<std::string>& x,
                                    const std::set<std::string>& y) {
        // Needs both ranges sorted, which std::set guarantees. The order is that of strings, so
        // "10" comes before "8".
        std::set_symmetric_difference(x.begin(), x.end(), y.begin(), y.end(),
                                      std::back_inserter(differ));
    };
    one_side(numbers_in(original), numbers_in(answer));
    one_side(links_in(original), links_in(answer));
    if (differ.empty()) return std::nullopt;
    std::string list;
    for (const std::string& item : differ) {
        if (!list.empty()) list += ", ";
        list += item;
    }
    return "Khác bản gốc ở: " + list + ". Xem kỹ trước khi thay.";
}

std::string keep_outer_whitespace(std::string_view original, std::string_view answer) {
    const std::string_view core = unicode::trim_utf8(original);
    // With nothing but white space there is no leading and trailing part to tell apart, so the
    // answer is returned untrimmed.
    if (core.empty()) return std::string(answer);
    // The pointer difference is valid only while core is a view into original rather than a copy.
    const std::size_t lead = static_cast<std::size_t>(core.data() - original.data());
    std::string out(original.substr(0, lead));
    out += unicode::trim_utf8(answer);
    out += original.substr(lead + core.size());
    return out;
}

CompareBox compare_box(std::uint64_t chars) {
    // Both 200 and 800 belong to the middle size.
    if (chars < 200) return {520.0, 470.0, true};
    if (chars <= 800) return {700.0, 470.0, true};
    return {860.0, 480.0, false};
}

}  // namespace mirtel
