// The licence notices beside the program, opened by Explorer, and the tab waiting
// for the settings page.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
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

// One optional tab text under a mutex: stored by the shell's open_settings_tab,
// taken by take_tab. Only the latest request survives. Any thread.
class PendingTab final : public TabSource {
  public:
    // Replaces any text still waiting.
    void store(std::string tab);
    std::optional<std::string> take() override;

  private:
    std::mutex mutex_;
    std::optional<std::string> tab_;  // guarded by mutex_
};

}  // namespace mirtel::settings
