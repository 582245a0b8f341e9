// Small text checks around an AI request. Pure; a character is one Unicode scalar
// value, white space is the White_Space property, a letter is Alphabetic, and an
// alphanumeric is a letter or a number (Nd, Nl, No).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirtel {

inline constexpr std::size_t MAX_TEXT_CHARS = 8000;

// Counts lead bytes only, without decoding.
bool within_text_limit(std::string_view text);

// What the text seems to hold that the user may not want to send: "số tài khoản",
// "số CCCD", "số thẻ", "mật khẩu", "dấu MẬT", each once, in the order found.
std::vector<std::string> sensitive_labels(std::string_view text);

std::set<std::string> numbers_in(std::string_view text);
std::set<std::string> links_in(std::string_view text);

// "Khác bản gốc ở: …" naming every number and link found on one side only.
std::optional<std::string> answer_warning(std::string_view original, std::string_view answer);

// The answer, trimmed, inside the original's leading and trailing white space.
std::string keep_outer_whitespace(std::string_view original, std::string_view answer);

struct CompareBox {
    double width;
    double max_height;
    bool fit;
};
CompareBox compare_box(std::uint64_t chars);

}  // namespace mirtel
