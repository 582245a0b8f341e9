// UTF-16 text as Windows calls hand it over, to and from the UTF-8 used everywhere
// inside the agent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirtel {

// Nothing when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// The units up to the first zero unit (all of them when there is none).
std::u16string_view until_nul(std::u16string_view units);
// Malformed bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace mirtel
