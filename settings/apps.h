// The running programs the page offers for a new application rule: which
// top-level windows count, and the list made from their executables. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/services.h"

namespace mirtel::settings {

inline constexpr std::uint32_t EXSTYLE_TOOLWINDOW = 0x00000080;  // WS_EX_TOOLWINDOW

// A window of a program on the desktop: visible, titled, not owned, not a tool
// window, not cloaked (a store app suspended in the background is cloaked).
bool keeps_app_window(const WindowFacts& facts);

// The enumeration's step: appends the window's executable when it is kept.
// Always asks for the enumeration to go on.
bool collect_app_window(const AppWindow& window, std::vector<std::string>& names);

// Lower-cased, without empty names, the agent itself and explorer.exe, sorted by
// bytes, each once.
std::vector<std::string> app_list(std::vector<std::string> names, std::string_view own_exe);

}  // namespace mirtel::settings
