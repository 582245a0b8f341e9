// UTF-8 text as the wide strings Windows calls take (malformed bytes become U+FFFD).
#pragma once

#include <string>
#include <string_view>

#include "core/unicode.h"

namespace mirtel {

inline std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return {units.begin(), units.end()};
}

}  // namespace mirtel
