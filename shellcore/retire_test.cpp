/*
 * Tests the edit in memory first, then the file step around it. The table test compares the whole
 * rule map after the edit, so a lost rule shows up as well as a leftover one. The file tests write
 * a real file in a temporary folder, run the step with recording callbacks, and look at both the
 * file text and the messages.
 */
#include "shellcore/retire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/test_folder.h"

namespace mirtel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Input is the remember flag and the rules; changed is the expected return value and after the
// expected rule map.
struct RetireRow {
    std::string name;
    bool remember;
    std::map<std::string, AppRule> apps;
    bool changed;
    std::map<std::string, AppRule> after;
};

TEST(Retire, TransformsTheRules) {
    // The flag decides what happens to `vietnamese`: with it on, the value is cleared and a rule
    // holding nothing else goes; with it off, the same rule stays and nothing is reported as
    // changed.
    const RetireRow rows[] = {
        {"remembered state only: rule dropped", true, {{"a.exe", {.vietnamese = true}}}, true, {}},
        {"remembered state with a method: method kept",
         true,
         {{"a.exe", {.method = Method::Vni, .vietnamese = false}}},
         true,
         {{"a.exe", {.method = Method::Vni}}}},
        {"vietnamese kept when not remembering",
         false,
         {{"a.exe", {.vietnamese = true}}},
         false,
         {{"a.exe", {.vietnamese = true}}}},
        {"output with method: output gone",
         false,
         {{"a.exe", {.method = Method::Viqr, .output = OutputMode::Tsf}}},
         true,
         {{"a.exe", {.method = Method::Viqr}}}},
        {"output only: rule dropped", false, {{"a.exe", {.output = OutputMode::Compat}}}, true, {}},
        {"empty rule alone is no change", false, {{"a.exe", {}}}, false, {}},
        {"remember with no rules", true, {}, true, {}},
    };
    for (const RetireRow& row : rows) {
        SCOPED_TRACE(row.name);
        Config c = Config::defaults();
        c.behaviour.remember_per_app = row.remember;
        c.apps = row.apps;
        EXPECT_EQ(retire_obsolete_settings(c), row.changed);
        // Holds for the rows that start with the flag off too: the edit must never turn it on.
        EXPECT_FALSE(c.behaviour.remember_per_app);
        EXPECT_EQ(c.apps, row.after);
    }
}

// Collects what the file step says, by channel. The callbacks from out() hold a pointer to this
// object, so it must outlive them and must not be moved while they are in use.
struct Lines {
    std::vector<std::string> reports;
    std::vector<std::string> informs;
    RetireOutput out() {
        return {.report = [this](std::string_view m) { reports.emplace_back(m); },
                .inform = [this](std::string_view m) { informs.emplace_back(m); }};
    }
};

TEST(RetireFile, SavesOnceAndTheNextStartSaysNothing) {
    TempFolder dir;
    const auto path = dir / "config.toml";
    // Both retired settings are present. word.exe has only the remembered state and should vanish,
    // while zalo.exe should lose its output mode and keep its method.
    write_file(path,
               "schema_version = 1\n[behaviour]\nremember_per_app = true\n"
               "[apps.\"word.exe\"]\nvietnamese = true\n[apps.\"zalo.exe\"]\n"
               "method = \"vni\"\noutput = \"tsf\"\n");
    Lines lines;
    retire_config_file(path, lines.out());
    EXPECT_EQ(lines.informs, std::vector<std::string>{"Đã dọn các cài đặt cũ không còn dùng."});
    EXPECT_TRUE(lines.reports.empty());
    const std::optional<Config> saved = Config::load(path);
    // Stops the test here if the saved file does not load, since the next lines dereference the
    // result.
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->behaviour.remember_per_app);
    EXPECT_EQ(saved->apps, (std::map<std::string, AppRule>{{"zalo.exe", {.method = Method::Vni}}}));

    // The second run starts from the file the first one saved. The same text afterwards and no
    // message show that the edit settles after one pass.
    const std::string text = read_file(path);
    Lines again;
    retire_config_file(path, again.out());
    EXPECT_TRUE(again.informs.empty());
    EXPECT_EQ(read_file(path), text);
}

TEST(RetireFile, LeavesUnusableAndCleanFilesAlone) {
    // The first row has the remember flag on, so it stays as it is only because a newer schema is
    // not loaded. The last row does load, but dropping an empty rule is no change, so the rule
    // remains in the file.
    const std::string rows[] = {
        "schema_version = 99\n[behaviour]\nremember_per_app = true\n",  // newer
        "this is = = not toml\n",                                       // broken
        "schema_version = 1\n[apps.\"a.exe\"]\n",                       // only an empty rule
    };
    for (const std::string& text : rows) {
        TempFolder dir;
        const auto path = dir / "config.toml";
        write_file(path, text);
        Lines lines;
        retire_config_file(path, lines.out());
        EXPECT_EQ(read_file(path), text);
        EXPECT_TRUE(lines.informs.empty());
        EXPECT_TRUE(lines.reports.empty());
    }
}

// The two calls leave by different early returns: one has a path with no file behind it, the other
// no path at all. Neither may create a file.
TEST(RetireFile, MissingFileOrPathDoesNothing) {
    TempFolder dir;
    Lines lines;
    retire_config_file(dir / "config.toml", lines.out());
    retire_config_file(std::nullopt, lines.out());
    EXPECT_FALSE(std::filesystem::exists(dir / "config.toml"));
    EXPECT_TRUE(lines.informs.empty());
    EXPECT_TRUE(lines.reports.empty());
}

}  // namespace
}  // namespace mirtel
