// Start-up's printed status line and its check of the autostart value.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace mirtel {

// "Telex", "TelexSimple", "Vni", "Viqr"; "New", "Old".
std::string_view method_status_name(Method method);
std::string_view tone_style_status_name(ToneStyle style);

// "Mirtel chế độ tương thích: {method}, dấu {tone}{, chế độ game}. {toggle}: đổi
// Việt/Anh. Ctrl+C: dừng." — the toggle reads Alt+Z only for an Alt+Z setting.
std::string status_line(const Config& config);

// The Run value as read into a buffer of 1024 UTF-16 units: true when it should be
// rewritten, that is when its text (up to the first zero unit) is valid UTF-16 and
// no piece of it between white space is exactly --background.
bool run_value_needs_repair(std::u16string_view units);

}  // namespace mirtel
