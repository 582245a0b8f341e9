// Small text services of the configuration: UTF-8 validity, the lower-casing of
// executable names, and trimming of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace mirtel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Unicode lower-casing of a name, by code point. Bytes that are not UTF-8 are
// kept as they are.
std::string lowercase_name(std::string_view name);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace mirtel
