/*
 * Checks the parser by table: each row gives arguments and the fields they should produce, and the
 * loop parses the row and compares field by field. Two smaller tests cover the wants_settings rule
 * and the wording for an unknown argument. The parser needs nothing but its arguments, so the rows
 * are independent and their order does not matter.
 */
#include "shellcore/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirtel {
namespace {

// The defaults describe the result of an empty argument list, so a row spells out just its
// arguments and the fields they change. A field left out is still compared, which catches a flag
// that sets something it should not.
struct LineRow {
    std::vector<std::string> args = {};
    bool relay = false;
    std::uint32_t parent = 0;
    std::optional<Method> method = std::nullopt;
    bool game = false;
    bool old = false;
    std::optional<std::string> macros = std::nullopt;
    bool settings = false;
    bool background = false;
    std::vector<std::string> unknown = {};
};

// Brackets keep the borders between arguments visible in a failure message: {"a b"} prints as [a
// b], while {"a", "b"} prints as [a][b].
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "]";
    return text;
}

TEST(CommandLine, ReadsTheTable) {
    // The process id rows sit on the borders of the range: 4294967296 is one more than 32 bits
    // hold, so it falls back to 0 just as "abc" and "-1" do, with relay still true.
    const LineRow rows[] = {
        {.args = {}},
        {.args = {"--hook-relay", "1234"}, .relay = true, .parent = 1234},
        {.args = {"--hook-relay", "+77"}, .relay = true, .parent = 77},
        {.args = {"--hook-relay"}, .relay = true, .parent = 0},
        {.args = {"--hook-relay", "abc"}, .relay = true, .parent = 0},
        {.args = {"--hook-relay", "4294967296"}, .relay = true, .parent = 0},
        {.args = {"--hook-relay", "-1"}, .relay = true, .parent = 0},
        // Relay only as the first argument: elsewhere it is unknown, and the PID too.
        {.args = {"--game", "--hook-relay", "12"}, .game = true, .unknown = {"--hook-relay", "12"}},
        {.args = {"--macros", "--game"}, .macros = "--game"},
        {.args = {"--macros", "a.txt", "--macros"}, .macros = std::nullopt},
        {.args = {"--vni", "--viqr"}, .method = Method::Viqr},
        {.args = {"--viqr", "--telex-simple"}, .method = Method::TelexSimple},
        {.args = {"--old", "--game", "--old"}, .game = true, .old = true},
        {.args = {"--Settings", "--background"}, .background = true, .unknown = {"--Settings"}},
        {.args = {"--settings", "--background"}, .settings = true, .background = true},
        {.args = {"-background", "x"}, .unknown = {"-background", "x"}},
    };
    for (const LineRow& row : rows) {
        const CommandLine line = parse_command_line(row.args);
        SCOPED_TRACE(joined(row.args));
        EXPECT_EQ(line.relay, row.relay);
        EXPECT_EQ(line.relay_parent, row.parent);
        EXPECT_EQ(line.overrides.method, row.method);
        EXPECT_EQ(line.overrides.game, row.game);
        EXPECT_EQ(line.overrides.old, row.old);
        EXPECT_EQ(line.overrides.macros.has_value(), row.macros.has_value());
        // The check above does not stop the row when it fails, so both sides are tested before
        // they are dereferenced. Comparing as UTF-8 keeps the result free of the platform's path
        // encoding.
        if (line.overrides.macros && row.macros) {
            EXPECT_EQ(line.overrides.macros->u8string(),
                      std::u8string(row.macros->begin(), row.macros->end()));
        }
        EXPECT_EQ(line.settings, row.settings);
        EXPECT_EQ(line.background, row.background);
        EXPECT_EQ(line.unknown, row.unknown);
    }
}

TEST(CommandLine, SettingsAreWantedUnlessBackgroundAlone) {
    // The last row shows that --settings wins over --background, even when it comes second.
    const struct {
        std::vector<std::string> args;
        bool wanted;
    } rows[] = {{{}, true},
                {{"--background"}, false},
                {{"--settings"}, true},
                {{"--background", "--settings"}, true}};
    for (const auto& row : rows)
        EXPECT_EQ(parse_command_line(row.args).wants_settings(), row.wanted) << joined(row.args);
}

TEST(CommandLine, UnknownArgumentIsNamedAsGiven) {
    EXPECT_EQ(unknown_argument_message("--Vni"), "Bỏ qua tham số lạ: --Vni");
}

}  // namespace
}  // namespace mirtel
