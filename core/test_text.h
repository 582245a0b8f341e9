// Test helpers: words as readable UTF-8 or as code point numbers in failure messages.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/buf.h"
#include "core/unicode.h"

namespace mirtel::testing {

inline std::string utf8(std::u32string_view text) { return unicode::encode_utf8(text); }

inline std::string utf8(const WordBuf& w) { return utf8(w.view()); }

// The code points in hexadecimal, space-separated: "0061 0301".
inline std::string hex(std::u32string_view text) {
    std::string out;
    char buf[16];
    for (char32_t c : text) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

}  // namespace mirtel::testing
