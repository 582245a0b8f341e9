/*
 * Builds the command line that starts the program with the background flag, and tells whether a
 * given line has that flag as a whole word.
 */
#include "config/run_value.h"

#include "core/unicode.h"

namespace mirtel {

std::string run_value_text(std::string_view exe_path) {
    std::string out = "\"";
    out += exe_path;
    out += "\" ";
    out += BACKGROUND_FLAG;
    return out;
}

bool run_value_has_background(std::string_view value) {
    const auto decoded = unicode::decode_utf8(value);
    if (!decoded) return false;
    const std::u32string flag(BACKGROUND_FLAG.begin(), BACKGROUND_FLAG.end());
    std::u32string piece;
    for (char32_t c : *decoded) {
        if (unicode::is_white_space(c)) {
            if (piece == flag) return true;
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    // The last piece has no white space after it to trigger the comparison in the loop.
    return piece == flag;
}

}  // namespace mirtel
