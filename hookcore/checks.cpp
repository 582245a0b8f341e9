/*
 * Plain functions over values already fetched: style bits, class names, rectangles and paths, with
 * no state between calls.
 */
#include "hookcore/checks.h"

#include "core/unicode.h"

namespace mirtel {

bool is_password_control(std::uint32_t style, std::string_view class_name) {
    if ((style & STYLE_PASSWORD) == 0) return false;
    std::string lower(class_name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find("edit") != std::string::npos;
}

bool is_shell_class(std::string_view class_name) {
    return class_name == "Shell_TrayWnd" || class_name == "Progman" || class_name == "WorkerW";
}

bool covers_monitor(const Rect& w, const Rect& m, std::uint32_t style) {
    const bool covers =
        w.left <= m.left && w.top <= m.top && w.right >= m.right && w.bottom >= m.bottom;
    // Both caption bits must be set to rule a window out; 0x00800000 alone still counts as
    // full-screen.
    return covers && (style & STYLE_CAPTION) != STYLE_CAPTION;
}

std::string exe_file_name(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    // A path without a separator is taken whole, and one ending in a separator gives an empty
    // name.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return unicode::to_lower_utf8(name);
}

}  // namespace mirtel
