/*
 * Builds the status line from the configuration and judges whether the autostart value should be
 * rewritten. Both work on their arguments alone; printing and writing are left to the caller.
 */
#include "shellcore/status.h"

#include "config/run_value.h"
#include "core/unicode.h"
#include "hookcore/keys.h"

namespace mirtel {

std::string_view method_status_name(Method method) {
    switch (method) {
        case Method::Telex:
            return "Telex";
        case Method::TelexSimple:
            return "TelexSimple";
        case Method::Vni:
            return "Vni";
        case Method::Viqr:
            return "Viqr";
    }
    // Reached only by a value outside the four enumerators. With no default case, compilers can
    // warn when a new method lacks a name.
    return "Telex";
}

std::string_view tone_style_status_name(ToneStyle style) {
    return style == ToneStyle::New ? "New" : "Old";
}

std::string status_line(const Config& config) {
    std::string line = "Mirtel chế độ tương thích: ";
    line += method_status_name(config.typing.method);
    line += ", dấu ";
    line += tone_style_status_name(config.typing.tone_style);
    if (config.behaviour.game_mode) line += ", chế độ game";
    line += ". ";
    line += parse_toggle_key(config.keys.toggle) == ToggleKey::AltZ ? "Alt+Z" : "Ctrl+Shift";
    line += ": đổi Việt/Anh. Ctrl+C: dừng.";
    return line;
}

bool run_value_needs_repair(std::u16string_view units) {
    const std::optional<std::string> text = utf16_to_utf8(until_nul(units));
    // Text that does not convert gives false, so such a value is left as it is; an empty one
    // converts, has no flag and gives true.
    return text && !run_value_has_background(*text);
}

}  // namespace mirtel
