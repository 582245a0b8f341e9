/*
 * Tests the recognition of temporary save names and their removal from real folders. The name test
 * feeds strings straight to is_save_leftover; the others fill a temporary folder, run
 * remove_save_leftovers and compare the names that remain. The last test makes its leftovers
 * through save_config itself, so it ties the pattern to the names that saves really produce.
 */
#include "config/leftovers.h"

#include <gtest/gtest.h>

#include <set>

#include "config/config_file.h"
#include "config/test_folder.h"
#include "platform/files.h"

namespace mirtel {
namespace {

using testing::TempFolder;
using testing::write_file;

TEST(SaveLeftovers, NamePattern) {
    struct Row {
        std::string_view name;
        bool leftover;
    };
    // 4294967295 is the largest 32-bit number and has ten digits, the most that is accepted. In
    // "config.toml.1-2-3.tmp" the second number ends after 2, and the rest, "-3.tmp", is not
    // ".tmp".
    const Row rows[] = {
        {"config.toml.123-0.tmp", true},
        {"config.toml.4294967295-4294967295.tmp", true},
        {"config.toml.1-2.tmp.bak", false},
        {"config.toml.tmp", false},
        {"config.toml.12-.tmp", false},
        {"config.toml.-3.tmp", false},
        {"config.toml.x-1.tmp", false},
        {"config.toml.1-2-3.tmp", false},
        {"config.toml.12345678901-0.tmp", false},  // more digits than a 32-bit number
        {"config.toml.1-2.TMP", false},
        {"config.toml", false},
        {"config.toml.bad-1700000000", false},
        {"xconfig.toml.1-2.tmp", false},
        {"config.tom.1-2.tmp", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_save_leftover(row.name, "config.toml"), row.leftover) << row.name;
    }
    // Without the check for an empty file name this would match, since every name starts with an
    // empty text.
    EXPECT_FALSE(is_save_leftover(".1-2.tmp", ""));
}

// A set makes the comparison independent of the order in which the folder is listed.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(path_text(entry.path().filename()));
    }
    return names;
}

TEST(SaveLeftovers, OnlyPlainFilesOfOurPatternGo) {
    TempFolder folder;
    TempFolder elsewhere;
    const auto config = folder / "config.toml";
    write_file(config, "schema_version = 1\n");
    write_file(folder / "config.toml.123-0.tmp", "half");
    write_file(folder / "config.toml.77-5.tmp", "");
    write_file(folder / "config.toml.bad-1700000000", "broken");
    write_file(folder / "config.toml.tmp", "someone's");
    write_file(folder / "macros.txt.9-1.tmp", "macros leftover of the other file");
    // The name matches the pattern, but a folder is not a plain file and has to stay.
    std::filesystem::create_directory(folder / "config.toml.5-5.tmp");
    // A link of our pattern to a file of the user's: neither followed nor removed.
    const auto precious = elsewhere / "precious.txt";
    write_file(precious, "keep");
    std::error_code link_error;
    // Creating a link can fail, for instance for lack of rights, so the error is kept and the link
    // is expected later only if it was made.
    std::filesystem::create_symlink(precious, folder / "config.toml.6-6.tmp", link_error);

    // Counts 123-0 and 77-5; the leftover of macros.txt belongs to another file and waits for its
    // own call.
    EXPECT_EQ(remove_save_leftovers(config), 2u);
    std::set<std::string> expected = {"config.toml", "config.toml.bad-1700000000",
                                      "config.toml.tmp", "macros.txt.9-1.tmp",
                                      "config.toml.5-5.tmp"};
    if (!link_error) expected.insert("config.toml.6-6.tmp");
    EXPECT_EQ(names_in(folder.path()), expected);
    EXPECT_EQ(testing::read_file(precious), "keep");
    EXPECT_EQ(testing::read_file(config), "schema_version = 1\n");

    // macros.txt itself does not exist here: only its name and folder are used.
    EXPECT_EQ(remove_save_leftovers(folder / "macros.txt"), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder / "macros.txt.9-1.tmp"));
    // A missing folder is nothing to clean.
    EXPECT_EQ(remove_save_leftovers(folder / "absent" / "config.toml"), 0u);
}

TEST(SaveLeftovers, KilledSavesLeaveNothingAfterTheNextStart) {
    TempFolder folder;
    const auto config = folder / "config.toml";
    ASSERT_TRUE(Config::save(config, Config::defaults()).ok());
    // Returning false before the rename makes the save fail and leaves its temporary file,
    // standing in for a killed process.
    const SaveSteps killed{.before_rename = [](const std::filesystem::path&) { return false; }};
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(save_config(config, Config::defaults(), killed).ok());
    // Four names are config.toml and three temporary files, so repeated saves in one process must
    // each take a new name.
    EXPECT_EQ(names_in(folder.path()).size(), 4u);
    EXPECT_EQ(remove_save_leftovers(config), 3u);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"config.toml"});
}

}  // namespace
}  // namespace mirtel
