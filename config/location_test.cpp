/*
 * Checks which path is chosen for the configuration and for the macros file. The first test gives
 * config_path_from a map in place of the process environment, so variables set on the machine
 * cannot change a result. The second passes the configuration path in directly and needs no
 * environment.
 */
#include "config/location.h"

#include <gtest/gtest.h>

#include <map>

#include "config/loaded.h"

namespace mirtel {
namespace {

using Env = std::map<std::string, std::string>;

// The returned function keeps a reference to env, so the map must outlive it. A name present with
// an empty value gives an empty path, not nullopt, which is what lets a test tell "empty" from
// "unset".
EnvLookup lookup_in(const Env& env) {
    return [&env](std::string_view name) -> std::optional<std::filesystem::path> {
        auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return std::filesystem::path(it->second);
    };
}

// Only the first part may start with a slash: /= with an absolute path drops what was joined
// before it.
std::filesystem::path joined(std::initializer_list<std::string_view> parts) {
    std::filesystem::path out;
    for (auto part : parts) out /= std::filesystem::path(part);
    return out;
}

TEST(ConfigPath, FirstSetVariableDecides) {
    struct Row {
        const char* name;
        Env env;
        std::optional<std::filesystem::path> expected;
    };
    const Row rows[] = {
        {.name = "APPDATA wins over the others",
         .env = {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
         .expected = joined({"/a", "Mirtel", "config.toml"})},
        {.name = "XDG_CONFIG_HOME without APPDATA",
         .env = {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
         .expected = joined({"/x", "mirtel", "config.toml"})},
        {.name = "HOME alone",
         .env = {{"HOME", "/h"}},
         .expected = joined({"/h", ".config", "mirtel", "config.toml"})},
        {.name = "an empty APPDATA still counts as set",
         .env = {{"APPDATA", ""}, {"HOME", "/h"}},
         .expected = joined({"Mirtel", "config.toml"})},
        {.name = "none of the three", .env = {{"USERPROFILE", "/u"}}, .expected = std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(config_path_from(lookup_in(row.env)), row.expected) << row.name;
    }
}

TEST(MacrosPath, OverrideElseBesideTheConfiguration) {
    Overrides with_flag;
    with_flag.macros = std::filesystem::path("/elsewhere/my macros.txt");
    const Overrides none;
    const auto config =
        std::optional<std::filesystem::path>(joined({"/h", "mirtel", "config.toml"}));

    // The flag's path is returned whether or not there is a configuration path; without either
    // there is no path at all.
    EXPECT_EQ(macros_path_from(with_flag, config), with_flag.macros);
    EXPECT_EQ(macros_path_from(with_flag, std::nullopt), with_flag.macros);
    EXPECT_EQ(macros_path_from(none, config), joined({"/h", "mirtel", "macros.txt"}));
    EXPECT_EQ(macros_path_from(none, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mirtel
