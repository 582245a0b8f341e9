// The text of the autostart value under the current user's Run key, and the test
// start-up uses to decide whether an existing value needs repair. The registry
// access itself is Windows-only.
#pragma once

#include <string>
#include <string_view>

namespace mirtel {

inline constexpr std::string_view RUN_VALUE_NAME = "Mirtel";
inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view BACKGROUND_FLAG = "--background";

// "\"<exe>\" --background": the quotes keep a path with spaces one argument.
std::string run_value_text(std::string_view exe_path);

// Whether some piece of the value, split at runs of Unicode white space, is exactly
// --background.
bool run_value_has_background(std::string_view value);

}  // namespace mirtel
