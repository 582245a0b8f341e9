// Where the configuration and macros files live, decided by the environment:
//   APPDATA          -> $APPDATA/Mirtel/config.toml
//   XDG_CONFIG_HOME  -> $XDG_CONFIG_HOME/mirtel/config.toml
//   HOME             -> $HOME/.config/mirtel/config.toml
// The first variable that is set wins, even when its value is empty.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/process.h"  // process_env, the real EnvLookup

namespace mirtel {

struct Overrides;

// The value of one environment variable as a path, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

std::optional<std::filesystem::path> config_path_from(const EnvLookup& env);
std::optional<std::filesystem::path> config_path();

// The --macros path when given, else macros.txt beside the configuration file.
std::optional<std::filesystem::path> macros_path_from(
    const Overrides& overrides, const std::optional<std::filesystem::path>& config);
std::optional<std::filesystem::path> macros_path(const Overrides& overrides);

}  // namespace mirtel
