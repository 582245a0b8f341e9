/*
 * Runs the configuration save and load against real files, each test in a temporary folder of its
 * own. The text write_config_text gives for a config serves as the expected file content. A
 * before_rename hook lets a test record the temporary name or stop the save at that point. Tests
 * that plant files or links at temporary names work the names out from the process id and
 * next_save_number(), so the planting has to come before the save.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "config/config_file.h"
#include "config/toml_writer.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mirtel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a match with non-empty text also proves that the file exists.
std::string read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_all(const fs::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the list comparable with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder per test, removed afterwards.
class ConfigSave : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random number makes it unlikely that two runs, or a run and the remains of an
        // aborted one, share a folder.
        std::random_device seed;
        folder_ = fs::temp_directory_path() / ("mirtel-config-test-" + std::to_string(seed()));
        fs::create_directories(folder_);
        path_ = folder_ / "config.toml";
    }
    void TearDown() override {
        // The error_code form does not throw on a failed removal, so cleanup problems do not fail
        // a test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static Config changed() {
        Config c;
        c.typing.method = Method::Vni;
        c.apps["zalo.exe"] = AppRule{.charset = Charset::VniWindows};
        return c;
    }
    static std::string text_of(const Config& c) { return write_config_text(c).value(); }

    fs::path folder_;
    fs::path path_;
};

TEST_F(ConfigSave, WritesTheTextAndLeavesOnlyTheFile) {
    // Neither "a" nor "b" exists yet, so the save has to create both levels.
    const fs::path nested = folder_ / "a" / "b" / "config.toml";
    ASSERT_TRUE(Config::save(nested, changed()).ok());
    EXPECT_EQ(read_all(nested), text_of(changed()));
    EXPECT_EQ(Config::load(nested), changed());
    // A temporary file left behind would appear here as a second name.
    EXPECT_EQ(names_in(nested.parent_path()), std::vector<std::string>{"config.toml"});
}

TEST_F(ConfigSave, ReplacesTheFileThroughNumberedTemporaryNames) {
    std::vector<fs::path> temporaries;
    // Returning true lets the save go on to the rename; the hook is there just to collect the
    // names.
    const SaveSteps record{.before_rename = [&](const fs::path& temporary) {
        temporaries.push_back(temporary);
        return true;
    }};
    ASSERT_TRUE(save_config(path_, Config::defaults(), record).ok());
    ASSERT_TRUE(save_config(path_, changed(), record).ok());
    ASSERT_EQ(temporaries.size(), 2u);
    // With process id 120 and save number 7, the two names must be config.toml.120-7.tmp and
    // config.toml.120-8.tmp.
    const std::string pid = std::to_string(current_process_id());
    const std::string first = temporaries[0].filename().string();
    const std::string prefix = "config.toml." + pid + "-";
    // rfind with position 0 can match at the start alone, which makes this a prefix test. It has
    // to hold before substr cuts the prefix off below.
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    // stoul stops at the dot of ".tmp". The full name is rebuilt from the number afterwards, so
    // anything unexpected behind the digits still fails the test.
    const std::uint32_t number =
        static_cast<std::uint32_t>(std::stoul(first.substr(prefix.size())));
    EXPECT_EQ(first, prefix + std::to_string(number) + ".tmp");
    EXPECT_EQ(temporaries[1].filename().string(), prefix + std::to_string(number + 1) + ".tmp");
    EXPECT_EQ(read_all(path_), text_of(changed()));
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"config.toml"});
}

TEST_F(ConfigSave, InterruptedBeforeTheRenameKeepsTheOldFile) {
    write_all(path_, "schema_version = 1\n# the user's own file\n");
    fs::path left;
    const SaveSteps stop{.before_rename = [&](const fs::path& temporary) {
        left = temporary;
        return false;
    }};
    EXPECT_FALSE(save_config(path_, changed(), stop).ok());
    EXPECT_EQ(read_all(path_), "schema_version = 1\n# the user's own file\n");
    // The temporary file already holds the complete new text when the hook runs, so the rename
    // never exposes a half-written config.
    EXPECT_EQ(read_all(left), text_of(changed()));
}

TEST_F(ConfigSave, FailedRenameIsReportedAndLeavesTheTemporaryFile) {
    // A folder with content in place of the file cannot be replaced by a rename.
    fs::create_directories(path_ / "inside");
    const auto result = Config::save(path_, changed());
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
    EXPECT_TRUE(fs::is_directory(path_ / "inside"));
    // The two names are the folder config.toml and the temporary file that could not take its
    // place.
    EXPECT_EQ(names_in(folder_).size(), 2u);
}

TEST_F(ConfigSave, FolderThatCannotBeCreatedFailsTheSave) {
    write_all(folder_ / "blocker", "a file where a folder should be");
    const auto result = Config::save(folder_ / "blocker" / "config.toml", changed());
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(read_all(folder_ / "blocker"), "a file where a folder should be");
}

TEST_F(ConfigSave, FilesPlantedAtTheTemporaryNamesAreLeftAlone) {
    const std::uint32_t pid = current_process_id();
    const std::uint32_t next = next_save_number();
    // Occupies two consecutive temporary names. The save must still succeed, under some other
    // name, without touching either file.
    for (std::uint32_t n = next; n < next + 2; ++n)
        write_all(temporary_path(path_, pid, n), "planted");

    ASSERT_TRUE(Config::save(path_, changed()).ok());
    EXPECT_EQ(read_all(path_), text_of(changed()));
    for (std::uint32_t n = next; n < next + 2; ++n)
        EXPECT_EQ(read_all(temporary_path(path_, pid, n)), "planted");
}

TEST_F(ConfigSave, PlantedLinksAreNeverWrittenThrough) {
    const fs::path victim = folder_ / "victim.txt";
    write_all(victim, "precious");
    const std::uint32_t pid = current_process_id();
    const std::uint32_t next = next_save_number();
    std::error_code error;
    for (std::uint32_t n = next; n < next + 3; ++n)
        fs::create_symlink(victim, temporary_path(path_, pid, n), error);
    fs::create_symlink(victim, path_, error);
    // Making links can need a privilege, so the test is skipped where the system refuses.
    if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();

    ASSERT_TRUE(Config::save(path_, changed()).ok());
    EXPECT_EQ(read_all(victim), "precious");
    // The rename replaces the link itself and not the file it points to, so path_ ends up as a
    // regular entry with the new text.
    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_EQ(read_all(path_), text_of(changed()));
}

TEST_F(ConfigSave, LoadGivesNothingForEveryUnusableFile) {
    struct Row {
        std::string_view name;
        std::optional<std::string_view> content;  // none: no file
        bool loads;
    };
    const Row rows[] = {
        {.name = "missing", .content = std::nullopt, .loads = false},
        {.name = "not UTF-8", .content = "[update]\nurl = \"\xff\"\n", .loads = false},
        {.name = "newer", .content = "schema_version = 5\n", .loads = false},
        {.name = "broken", .content = "[typing\n", .loads = false},
        {.name = "wrong kind", .content = "typing = 5\n", .loads = false},
        {.name = "a folder", .content = std::nullopt, .loads = false},
        {.name = "good", .content = "[typing]\nmethod = \"viqr\"\n", .loads = true},
    };
    for (const Row& row : rows) {
        std::error_code ignored;
        // The previous row may have left a file or a folder; remove_all clears either, and a
        // missing path is no error.
        fs::remove_all(path_, ignored);
        if (row.content) write_all(path_, *row.content);
        // This row has no content, like "missing", so its name selects the folder case.
        if (row.name == "a folder") fs::create_directories(path_);
        // The last row loads from the same path, which shows that the earlier rows fail because of
        // what is there and not because of the setup.
        EXPECT_EQ(Config::load(path_).has_value(), row.loads) << row.name;
    }
}

}  // namespace
}  // namespace mirtel
