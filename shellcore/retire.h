// Retiring the two settings older versions kept: the remembered per-application
// Vietnamese state (behaviour.remember_per_app with each rule's `vietnamese`) and
// the per-application output mode (`output`). Rules left with nothing are dropped.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "config/config.h"

namespace mirtel {

inline constexpr std::string_view RETIRED_NOTICE = "Đã dọn các cài đặt cũ không còn dùng.";

// Edits the configuration in place; true when anything retired was set. Only
// empty rules found: removed, but nothing counts as changed.
bool retire_obsolete_settings(Config& config);

struct RetireOutput {
    std::function<void(std::string_view)> report;  // standard error and the log
    std::function<void(std::string_view)> inform;  // standard output only
};

// The start-up step on the file at `path`: under CONFIG_LOCK it loads, retires and
// saves when something changed. A missing, unreadable, broken or newer file is left
// untouched and nothing is said (the loader says it later).
void retire_config_file(const std::optional<std::filesystem::path>& path, const RetireOutput& out);

}  // namespace mirtel
