// A pass of our own over config.toml before toml++ reads it. The library crashes,
// runs into undefined behaviour or overflows the stack on some small broken files
// (a letter outside quotes, a NUL, tables nested thousands deep); the scanner
// follows only strings and comments, which is enough to refuse those files with a
// sentence naming the line:
//   - a file larger than MAX_TOML_BYTES;
//   - bytes that are not UTF-8;
//   - a control character TOML does not allow anywhere (all below U+0020 but tab
//     and line feed, a carriage return not followed by a line feed, U+007F);
//   - a character beyond ASCII outside strings and comments (a byte-order mark
//     at the very start excepted); a quote glued to a bare word ("x'é'") opens
//     no string here, since toml++ reads such a word on through the quote;
//   - more than MAX_TOML_DEPTH levels, counting every part of a table header,
//     every part of a dotted key and every array and inline table open around it.
// Every file it refuses is one TOML refuses too, except for the size and depth
// limits, which no configuration the agent writes comes near.
//
// It also blanks comments (their bytes become spaces, line breaks stay) so that the
// library never reads them; line and column numbers are unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirtel {

inline constexpr std::size_t MAX_TOML_BYTES = std::size_t{1} << 20;
inline constexpr int MAX_TOML_DEPTH = 32;

struct TomlRefusal {
    enum class Kind : std::uint8_t { TooLarge, NotUtf8, ControlCharacter, NonAscii, TooDeep };
    Kind kind = Kind::TooLarge;
    std::size_t line = 0;    // from 1; 0 for TooLarge
    std::size_t column = 0;  // in characters, from 1
    char32_t character = 0;  // ControlCharacter and NonAscii: the character found

    // The reason as the broken-file message quotes it, e.g.
    // "ký tự «đ» ngoài chuỗi và chú thích ở dòng 3, cột 11".
    std::string text() const;
    friend bool operator==(const TomlRefusal&, const TomlRefusal&) = default;
};

// The text with its comments blanked, or why toml++ must not see it.
Result<std::string, TomlRefusal> scan_toml(std::string_view text);

}  // namespace mirtel
