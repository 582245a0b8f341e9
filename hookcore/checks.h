// The decisions inside the system checks, apart from the Windows calls that feed
// them: whether a control is a password box, whether a window covers its monitor,
// and the executable name of a process path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirtel {

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr std::uint32_t STYLE_PASSWORD = 0x20;       // ES_PASSWORD
inline constexpr std::uint32_t STYLE_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME

// A password box: the ES_PASSWORD bit on a control whose class, ASCII
// lower-cased, contains "edit" (Edit, RichEdit50W ...).
bool is_password_control(std::uint32_t style, std::string_view class_name);

// Desktop and taskbar windows never count as full-screen.
bool is_shell_class(std::string_view class_name);

// The window covers the whole monitor and lacks part of a caption.
bool covers_monitor(const Rect& window, const Rect& monitor, std::uint32_t style);

// The file name after the last '\' or '/', lower-cased.
std::string exe_file_name(std::string_view path);

}  // namespace mirtel
