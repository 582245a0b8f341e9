// Moving macro rows between the page, the macros file and files the user picks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "settings/services.h"

namespace mirtel::settings {

// The dialog for the settings window (its owner when open), blocking.
std::optional<std::filesystem::path> pick_macros_file(SettingsContext& context, bool save);

// The number of the next save's first temporary name ("<path>.<pid>-<n>.tmp").
std::uint32_t next_macros_temporary_number();

// Runs a dialog on a thread of its own and joins it; a dialog that throws, or a
// thread that cannot be started, counts as cancelled.
std::optional<std::filesystem::path> run_dialog_thread(
    const std::function<std::optional<std::filesystem::path>()>& dialog);

}  // namespace mirtel::settings
