// The licence notices beside the program, opened by Explorer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "settings/services.h"

namespace mirtel::settings {

inline constexpr std::string_view NOTICES_FILE_NAME = "THIRD-PARTY-NOTICES.txt";
inline constexpr std::string_view NOTICES_MISSING =
    "Không thấy file giấy phép trong thư mục cài Mirtel.";

// Explorer by its full path (never looked up through the search path) and the
// notices path quoted as its one argument.
struct NoticesLaunch {
    std::filesystem::path program;
    std::string command_line;
};
NoticesLaunch notices_launch(const std::filesystem::path& windows_folder,
                             const std::filesystem::path& notices);

}  // namespace mirtel::settings
