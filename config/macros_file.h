// The macros file as the settings page sees it: a list of rows {key, value, app}.
// read_macros_file turns a file into rows; macros_to_text checks rows one by one and
// writes the file's text, or names the first bad row. Neither logs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/macros.h"
#include "platform/result.h"

namespace mirtel {

// Global rows first, then each application's in byte order of its name; each group
// sorted by key, then expansion. The error is the system's text or the bad line.
Result<std::vector<MacroEntry>, std::string> read_macros_file(const std::filesystem::path& path);

// Keys and apps are trimmed, apps lower-cased; the value is kept as given.
Result<std::string, std::string> macros_to_text(const std::vector<MacroEntry>& rows);

}  // namespace mirtel
