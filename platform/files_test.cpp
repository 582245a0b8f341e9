/*
 * Exercises the no-replace rename and the opening for append on real files in a scratch folder.
 * After refusals the tests also look at the files themselves, since an error code alone would not
 * show that a link had been followed or a file overwritten.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "config/test_folder.h"

namespace mirtel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(RenameNoReplace, NeverReplacesAndMovesWhenFree) {
    TempFolder folder;
    write_file(folder / "a", "A");
    write_file(folder / "b", "B");
    EXPECT_EQ(rename_no_replace(folder / "a", folder / "b"), std::errc::file_exists);
    EXPECT_EQ(read_file(folder / "b"), "B");
    EXPECT_EQ(read_file(folder / "a"), "A");
    // An error_code without an error converts to false, so EXPECT_FALSE means that the rename
    // worked.
    EXPECT_FALSE(rename_no_replace(folder / "a", folder / "c"));
    EXPECT_EQ(read_file(folder / "c"), "A");
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
}

TEST(AppendFile, AppendsAndCreates) {
    TempFolder folder;
    std::error_code ec;
    {
        auto file = AppendFile::open(folder / "log", ec);
        ASSERT_TRUE(file.is_open()) << ec.message();
        EXPECT_TRUE(file.write("một\n"));
    }
    auto again = AppendFile::open(folder / "log", ec);
    ASSERT_TRUE(again.is_open());
    EXPECT_TRUE(again.write("hai\n"));
    again = AppendFile();
    EXPECT_EQ(read_file(folder / "log"), "một\nhai\n");
}

// Links planted where the agent writes: only where the test can make them.
TEST(AppendFile, RefusesPlantedLinks) {
    TempFolder folder;
    const auto victim = folder / "victim";
    write_file(victim, "keep");
    std::error_code ec;
    std::filesystem::create_symlink(victim, folder / "file-link", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

    EXPECT_FALSE(AppendFile::open(folder / "file-link", ec).is_open());
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling", ec);
    EXPECT_FALSE(AppendFile::open(folder / "dangling", ec).is_open());
    // An open that creates missing files and follows links would have made this target.
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));

    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "dir-link", ec);
    // Here the link is the folder, not the file name, so refusing a link at the last component
    // alone would not catch it.
    EXPECT_FALSE(AppendFile::open(folder / "dir-link" / "agent.log", ec).is_open());
    // True means an error: the link leads to a real folder, yet is refused for being a link.
    EXPECT_TRUE(create_plain_directories(folder / "dir-link"));
    EXPECT_FALSE(std::filesystem::exists(folder / "real" / "agent.log"));

    std::filesystem::create_hard_link(victim, folder / "hard", ec);
    if (!ec) {
        // The second name raises the file's link count to 2, and an append through it would change
        // `victim`.
        EXPECT_FALSE(AppendFile::open(folder / "hard", ec).is_open());
    }
    EXPECT_EQ(read_file(victim), "keep");

    // A link at the target of a no-replace rename is a taken name.
    write_file(folder / "broken", "x");
    EXPECT_EQ(rename_no_replace(folder / "broken", folder / "dangling"), std::errc::file_exists);
}

}  // namespace
}  // namespace mirtel
