/*
 * Works out where the configuration and macros files live, without opening or checking either. The
 * first of APPDATA, XDG_CONFIG_HOME and HOME that yields a value decides the folder, so
 * HOME=/home/u alone gives /home/u/.config/mirtel/config.toml.
 */
#include "config/location.h"

#include <string>

#include "config/loaded.h"
#include "platform/process.h"

namespace mirtel {

std::optional<std::filesystem::path> config_path_from(const EnvLookup& env) {
    std::optional<std::filesystem::path> folder;
    if (auto appdata = env("APPDATA")) {
        folder = *appdata / "Mirtel";
    } else if (auto xdg = env("XDG_CONFIG_HOME")) {
        folder = *xdg / "mirtel";
    } else if (auto home = env("HOME")) {
        folder = *home / ".config" / "mirtel";
    }
    if (!folder) return std::nullopt;
    return *folder / "config.toml";
}

std::optional<std::filesystem::path> config_path() { return config_path_from(process_env); }

std::optional<std::filesystem::path> macros_path_from(
    const Overrides& overrides, const std::optional<std::filesystem::path>& config) {
    // A --macros path wins even when there is no configuration folder; otherwise macros.txt is
    // taken from beside the configuration file.
    if (overrides.macros) return overrides.macros;
    if (!config) return std::nullopt;
    auto path = *config;
    path.replace_filename("macros.txt");
    return path;
}

std::optional<std::filesystem::path> macros_path(const Overrides& overrides) {
    return macros_path_from(overrides, config_path());
}

}  // namespace mirtel
