// The settings page's commands (take_tab is the bridge's own), one function each
// under the command's name. Arguments come already read by the dispatcher; each returns the reply
// (JSON null for none) or the one Vietnamese sentence of its refusal. All but
// import_macros and export_macros are short enough for the event-loop thread;
// those two wait for the file dialog and run as tasks.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/macros.h"
#include "platform/result.h"
#include "settings/services.h"

namespace mirtel::settings {

using Json = nlohmann::ordered_json;
using Reply = Result<Json, std::string>;

// Macro rows as the pages carry them ([short, full, app]) as the commands take them.
std::vector<MacroEntry> macro_entries(const std::vector<std::array<std::string, 3>>& rows);

// The whole settings view; never refuses.
Reply get_view(SettingsContext& context);
// One key of config.toml changed (value present) or removed (absent).
Reply edit_config(SettingsContext& context, const std::vector<std::string>& path,
                  const std::optional<Json>& value);
// The text the keys give with the current settings; "<" is Backspace.
Reply preview_typing(SettingsContext& context, std::string_view keys);
// Executable names of the programs with a window on the desktop.
Reply running_apps(SettingsContext& context);
Reply get_conflicts(SettingsContext& context);
Reply fix_conflict(SettingsContext& context, std::string_view id);
Reply save_macros(SettingsContext& context, const std::vector<MacroEntry>& entries);
// Task commands: they block on the file dialog.
Reply import_macros(SettingsContext& context);
Reply export_macros(SettingsContext& context, const std::vector<MacroEntry>& entries);
Reply set_autostart(SettingsContext& context, bool on);
Reply open_notices(SettingsContext& context);

}  // namespace mirtel::settings
