/*
 * Runs the small commands against a fresh Fixture and checks both the reply and what the fakes
 * recorded. Several tests set a refusal on a fake halfway through, so one fixture shows the
 * success first and the failure after it. Each refusal text has to reach the reply unchanged.
 */
#include <gtest/gtest.h>

#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

using mirtel::testing::write_file;

TEST(OpenNotices, MissingFileStartsNothing) {
    testing::Fixture f;
    // The first case has no executable path; the second has one, in a folder where no notices file
    // was written.
    for (const auto& exe : {std::optional<std::filesystem::path>(),
                            std::optional<std::filesystem::path>(f.folder / "mirtel.exe")}) {
        f.launcher.exe = exe;
        const auto reply = open_notices(f.context);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), "Không thấy file giấy phép trong thư mục cài Mirtel.");
    }
    EXPECT_TRUE(f.launcher.started.empty());
}

TEST(OpenNotices, ExplorerByFullPathWithTheQuotedFile) {
    testing::Fixture f;
    f.launcher.exe = f.folder / "mirtel.exe";
    const auto notices = f.folder / "THIRD-PARTY-NOTICES.txt";
    write_file(notices, "licences\n");
    ASSERT_TRUE(open_notices(f.context).ok());
    ASSERT_EQ(f.launcher.started.size(), 1u);
    // Joined with the path operator, as notices_launch does, so the separator is the same on
    // either side.
    const auto explorer = std::filesystem::path("C:\\Windows") / "explorer.exe";
    EXPECT_EQ(f.launcher.started[0].program, explorer);
    EXPECT_EQ(f.launcher.started[0].command_line,
              "\"" + path_text(explorer) + "\" \"" + path_text(notices) + "\"");

    f.launcher.refusal = "Access is denied.";
    const auto reply = open_notices(f.context);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Access is denied.");
}

TEST(SetAutostart, WritesThenRefreshesTheTray) {
    testing::Fixture f;
    ASSERT_TRUE(set_autostart(f.context, true).ok());
    ASSERT_TRUE(set_autostart(f.context, false).ok());
    EXPECT_EQ(f.run_value.writes, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.shell.refreshed, 2);
    // Autostart only refreshes the tray; it does not apply the settings again.
    EXPECT_EQ(f.shell.applied, 0);

    f.run_value.refusal = "Access is denied. (0x80070005)";
    const auto reply = set_autostart(f.context, true);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Access is denied. (0x80070005)");
    // Still 2 from the accepted writes: the refused one returned before the refresh.
    EXPECT_EQ(f.shell.refreshed, 2);
}

TEST(Conflicts, StoredListAndFix) {
    testing::Fixture f;
    EXPECT_EQ(get_conflicts(f.context)->dump(), "[]");
    f.conflicts.list = {
        {.id = "ime:unikey", .title = "UniKey", .detail = "đang chạy", .action = "Đóng"}};
    // Compared as text, so the order of the keys counts too.
    EXPECT_EQ(get_conflicts(f.context)->dump(),
              R"([{"id":"ime:unikey","title":"UniKey","detail":"đang chạy","action":"Đóng"}])");

    EXPECT_EQ(*fix_conflict(f.context, "ime:unikey"), "Đã hết xung đột này.");
    f.conflicts.fix_refusal = "Không đóng được UniKey.";
    const auto reply = fix_conflict(f.context, "ime:unikey");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Không đóng được UniKey.");
    // Two entries, because the fake records the id before it refuses.
    EXPECT_EQ(f.conflicts.fixed, (std::vector<std::string>{"ime:unikey", "ime:unikey"}));
}

}  // namespace
}  // namespace mirtel::settings
