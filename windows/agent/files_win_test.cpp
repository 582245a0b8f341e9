// The Windows side of platform/files.h, with links made the Windows way.
#include <gtest/gtest.h>
#include <windows.h>

#include "config/diag.h"
#include "config/test_folder.h"
#include "platform/files.h"

namespace mirtel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// True when a link was made and the system shows it as one (Wine's emulation may not).
bool make_link(const std::filesystem::path& link, const std::filesystem::path& target,
               bool folder) {
    // Lets an ordinary user create links where Windows is in developer mode; elsewhere creation
    // needs a privilege and may fail.
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Windows keeps file and folder links apart, and the kind has to be stated when the link is
    // made.
    if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    const DWORD attrs = ::GetFileAttributesW(link.c_str());
    // The attributes are those of the link, not of its target. The failure value has every bit
    // set, so it must be ruled out before the bit test.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(SafeFileWindows, PlantedLinksAreNotFollowed) {
    TempFolder folder;
    const auto victim = folder / "victim.txt";
    write_file(victim, "keep");
    if (!make_link(folder / "file-link", victim, false))
        GTEST_SKIP() << "symbolic links are not available or not shown as links here";

    std::error_code ec;
    EXPECT_FALSE(AppendFile::open(folder / "file-link", ec).is_open());

    std::filesystem::create_directories(folder / "real");
    // Links have proved to work by this point, so a failure here is an error and no reason to
    // skip.
    ASSERT_TRUE(make_link(folder / "logs", folder / "real", true));
    diag::append_log_line(folder / "logs", "must not land in real");
    // The log folder itself is the link; a file in the real folder would mean the write went
    // through it.
    EXPECT_FALSE(std::filesystem::exists(folder / "real" / "agent.log"));
    EXPECT_EQ(read_file(victim), "keep");
}

TEST(SafeFileWindows, RenameNoReplaceKeepsTheTarget) {
    TempFolder folder;
    write_file(folder / "a", "A");
    write_file(folder / "b", "B");
    EXPECT_EQ(rename_no_replace(folder / "a", folder / "b"), std::errc::file_exists);
    EXPECT_EQ(read_file(folder / "b"), "B");
    // The result is an error, so false means success. "a" is still there because the refused
    // rename left it in place.
    EXPECT_FALSE(replace_file(folder / "a", folder / "b"));
    EXPECT_EQ(read_file(folder / "b"), "A");
}

}  // namespace
}  // namespace mirtel
