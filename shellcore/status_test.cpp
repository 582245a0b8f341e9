/*
 * Covers the status line, the autostart check and the shell helpers with fixed inputs and expected
 * text. The status tests start from the default configuration and change only the fields the line
 * depends on. One of them goes through the command line parser as well, so that overrides and
 * status line are checked together.
 */
#include "shellcore/status.h"

#include <gtest/gtest.h>

#include "shellcore/command_line.h"
#include "shellcore/shell_config.h"

namespace mirtel {
namespace {

TEST(StatusLine, NamesMethodToneGameAndToggle) {
    // The toggle column is the raw setting: " Alt+Z " still reads as Alt+Z despite its blanks and
    // capitals, while an empty text and "alt+x" both show Ctrl+Shift.
    const struct {
        Method method;
        ToneStyle tone;
        bool game;
        std::string toggle;
        std::string line;
    } rows[] = {
        {Method::Telex, ToneStyle::Old, false, "ctrl+shift",
         "Mirtel chế độ tương thích: Telex, dấu Old. Ctrl+Shift: đổi Việt/Anh. Ctrl+C: dừng."},
        {Method::Telex, ToneStyle::Old, true, " Alt+Z ",
         "Mirtel chế độ tương thích: Telex, dấu Old, chế độ game. Alt+Z: đổi Việt/Anh. Ctrl+C: "
         "dừng."},
        {Method::TelexSimple, ToneStyle::New, false, "",
         "Mirtel chế độ tương thích: TelexSimple, dấu New. Ctrl+Shift: đổi Việt/Anh. Ctrl+C: "
         "dừng."},
        {Method::Vni, ToneStyle::New, false, "alt+x",
         "Mirtel chế độ tương thích: Vni, dấu New. Ctrl+Shift: đổi Việt/Anh. Ctrl+C: dừng."},
        {Method::Viqr, ToneStyle::Old, false, "ctrl+shift",
         "Mirtel chế độ tương thích: Viqr, dấu Old. Ctrl+Shift: đổi Việt/Anh. Ctrl+C: dừng."},
    };
    for (const auto& row : rows) {
        Config c = Config::defaults();
        c.typing.method = row.method;
        c.typing.tone_style = row.tone;
        c.behaviour.game_mode = row.game;
        c.keys.toggle = row.toggle;
        EXPECT_EQ(status_line(c), row.line);
    }
}

TEST(StatusLine, DefaultsWithOldAndGameOverrides) {
    Config c = Config::defaults();
    // Set here because no command line flag touches the toggle key; the game part of the line
    // comes from the arguments.
    c.keys.toggle = "alt+z";
    const std::vector<std::string> args = {"--old", "--game"};
    // The parsed line is a temporary that lives to the end of this statement, long enough for
    // apply to write its overrides into c.
    parse_command_line(args).overrides.apply(c);
    EXPECT_EQ(status_line(c),
              "Mirtel chế độ tương thích: Telex, dấu Old, chế độ game. Alt+Z: đổi Việt/Anh. "
              "Ctrl+C: dừng.");
}

TEST(RunValue, RepairsOnlyAValidValueWithoutBackground) {
    // The flag must stand as a piece of its own with the right case: glued to the closing quote it
    // does not count, and the ideographic space does separate. The row with a zero unit gives its
    // length because a plain literal would end there: 10 units of quoted path, the zero, a space
    // and 12 of flag make 24. Only the first 10 are judged, so the flag behind them is not seen.
    const struct {
        std::u16string units;
        bool repair;
    } rows[] = {
        {u"\"C:\\Mirtel\\mirtel.exe\" --background", false},
        {u"\"C:\\Mirtel\\mirtel.exe\"", true},
        {u"\"C:\\Mirtel\\mirtel.exe\"--background", true},
        {u"\"C:\\Mirtel\\mirtel.exe\"\u3000--background", false},  // ideographic space
        {u"\"C:\\Mirtel\\mirtel.exe\" --Background", true},
        {std::u16string(u"\"C:\\m.exe\"\0 --background", 24), true},    // cut at the zero
        {std::u16string(u"\"C:\\m.exe\" ") + char16_t(0xD800), false},  // not UTF-16
        {u"", true},
    };
    // The text after << is only for the failure message; it narrows each unit to a char, so units
    // beyond ASCII print wrongly there without affecting the check.
    for (const auto& row : rows)
        EXPECT_EQ(run_value_needs_repair(row.units), row.repair)
            << std::string(row.units.begin(), row.units.end());
}

TEST(ShellConfig, PageUrlAndWindowTable) {
    // The token follows the '#' as it was given, and the single slash before the page comes from
    // page_url.
    EXPECT_EQ(page_url(51234, "index.html", "ab12"), "http://127.0.0.1:51234/index.html#ab12");
    EXPECT_EQ(SHELL_CONFIG.content_security_policy,
              "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self'");
    EXPECT_TRUE(SHELL_CONFIG.identifier.ends_with(".agent"));
    EXPECT_EQ(task_failure_message("update"), "Lỗi trong update; tiếp tục.");
}

TEST(ShellConfig, EventNames) {
    // Beside plain names, this covers each of the four allowed marks and a name with Vietnamese
    // letters.
    for (const char* name : {"settings-changed", "conflicts-changed", "update-changed", "open-tab",
                             "ai-open", "ai-event", "a/b:c_d", "sự-kiện"})
        EXPECT_TRUE(valid_event_name(name)) << name;
    // Each name fails for one reason: empty, a space, a line break, a quote, a dot, and a byte
    // that is not UTF-8.
    for (const char* name : {"", "a b", "x\ny", "a\"b", "ev.nt", "\xff"})
        EXPECT_FALSE(valid_event_name(name)) << name;
}

TEST(ShellConfig, UpdatesFolderNeedsLocalAppData) {
    // Builds a fake environment that answers only for LOCALAPPDATA. Asking for any other variable
    // gives nothing, so a wrong name would fail the first check below. The value is captured by
    // copy because the inner lambda outlives the call that made it.
    const auto env_with = [](std::optional<std::filesystem::path> value) {
        return [value](std::string_view name) -> std::optional<std::filesystem::path> {
            return name == "LOCALAPPDATA" ? value : std::nullopt;
        };
    };
    EXPECT_EQ(updates_dir_from(env_with(std::filesystem::path("/l"))),
              std::filesystem::path("/l/Mirtel/updates"));
    EXPECT_EQ(updates_dir_from(env_with(std::nullopt)), std::nullopt);
    // A variable that is set but empty counts as unset; otherwise the result would be the relative
    // path Mirtel/updates.
    EXPECT_EQ(updates_dir_from(env_with(std::filesystem::path())), std::nullopt);
}

}  // namespace
}  // namespace mirtel
