// UTF-8 to code points and back, for the typing tool's text. Invalid bytes read as
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace mirtel {

std::u32string utf8_decode(std::string_view text);
std::string utf8_encode(std::u32string_view text);

}  // namespace mirtel
