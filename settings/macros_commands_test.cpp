/*
 * Runs the macro commands against real files in a fixture folder, with a fake shell and a fake
 * dialog that record their calls. Each case checks the reply together with its side effects: the
 * bytes on disk, how often settings were applied, and what the dialog was asked. The failure cases
 * matter most for their order, since they show that a refusal comes before anything is written or
 * shown. The last two tests cover the row conversion and the dialog thread on their own.
 */
#include "settings/macros_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/config_file.h"
#include "config/macros_file.h"
#include "platform/process.h"
#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

using mirtel::testing::read_file;
using mirtel::testing::write_file;

// One row for everywhere (empty app) and one for a single application, so both kinds pass through
// the writer.
const std::vector<MacroEntry> ROWS = {
    {.key = "vn", .value = "Việt Nam", .app = ""},
    {.key = "ko", .value = "không", .app = "Zalo.exe"},
};

// Uses the same serialiser as save_macros, so the tests check where the text goes and not its
// format.
std::string saved_text() { return macros_to_text(ROWS).value(); }

// Two folder levels are missing, and the file name holds a space and non-ASCII letters.
TEST(SaveMacros, MissingFileAndFolderAreCreated) {
    testing::Fixture f;
    f.shell.overrides_.macros = f.folder / "deep" / "er" / "gõ tắt.txt";
    const auto reply = save_macros(f.context, ROWS);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(read_file(f.macros_file()), saved_text());
    EXPECT_EQ(f.shell.applied, 1);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.macros_file().parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

// An empty table is a valid save: it clears the old rows and still applies the settings.
TEST(SaveMacros, EmptyTableReplacesTheFile) {
    testing::Fixture f;
    write_file(f.macros_file(), "old\tcũ\n");
    ASSERT_TRUE(save_macros(f.context, {}).ok());
    EXPECT_EQ(read_file(f.macros_file()), macros_to_text({}).value());
    EXPECT_EQ(f.shell.applied, 1);
}

// The reader refuses a file for its form or for its encoding. In both cases the bytes must stay as
// they were, because the page could not have shown those rows.
TEST(SaveMacros, UnreadableFileIsNeverReplaced) {
    struct Row {
        std::string_view name;
        std::string_view bytes;
        std::string_view error;  // empty: the system's text, not checked
    };
    const Row rows[] = {
        {.name = "no TAB", .bytes = "vn Việt Nam\n", .error = "dòng 1: cần dạng `tắt<TAB>đầy đủ`"},
        {.name = "not UTF-8", .bytes = "vn\tVi\xFFt\n", .error = ""},
    };
    for (const auto& row : rows) {
        testing::Fixture f;
        write_file(f.macros_file(), row.bytes);
        const auto reply = save_macros(f.context, ROWS);
        ASSERT_FALSE(reply.ok()) << row.name;
        const std::string head = "File " + path_text(f.macros_file()) + " đang lỗi (";
        const std::string tail = ") — sửa file trước, chưa lưu.";
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix check.
        EXPECT_EQ(reply.error().rfind(head, 0), 0u) << reply.error();
        EXPECT_TRUE(reply.error().ends_with(tail)) << reply.error();
        if (!row.error.empty()) {
            EXPECT_EQ(reply.error(), head + std::string(row.error) + tail);
        }
        EXPECT_EQ(read_file(f.macros_file()), row.bytes) << row.name;
        EXPECT_EQ(f.shell.applied, 0);
    }
}

// The two rows differ only in letter case, in the key as well as the application, and so count as
// duplicates. The missing folder proves the order: had the path been prepared before the rows were
// checked, "not yet" would exist.
TEST(SaveMacros, RowErrorBeforeAnyFileIsTouched) {
    testing::Fixture f;
    f.shell.overrides_.macros = f.folder / "not yet" / "macros.txt";
    const std::vector<MacroEntry> rows = {
        {.key = "vn", .value = "Việt Nam", .app = "zalo.exe"},
        {.key = "VN", .value = "viet nam", .app = "ZALO.EXE"},
    };
    const auto reply = save_macros(f.context, rows);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), macros_to_text(rows).error());
    EXPECT_NE(reply.error().find("bị trùng"), std::string::npos) << reply.error();
    EXPECT_FALSE(std::filesystem::exists(f.folder / "not yet"));
    EXPECT_EQ(f.shell.applied, 0);
}

// The rows are valid, so the refusal can come only from the absent path.
TEST(SaveMacros, NoConfigurationFolder) {
    testing::Fixture f;
    testing::NoFolderShell shell(f.folder.path());
    SettingsContext context = f.context_with(shell);
    const auto reply = save_macros(context, ROWS);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Không có thư mục cấu hình.");
}

// Links occupy the next three temporary names, and the save has to step over them. If the counter
// stands at 5, names 5, 6 and 7 are taken and the text goes to 8, well within the attempt limit.
TEST(SaveMacros, LinkPlantedAtTheTemporaryNameIsNeverFollowed) {
    testing::Fixture f;
    const auto victim = f.folder / "victim.txt";
    write_file(victim, "precious\n");
    // The counter runs on across tests in one process, so it is read here and not assumed to be 0.
    // No save may come between this line and the one under test.
    const std::uint32_t next = next_macros_temporary_number();
    std::vector<std::filesystem::path> planted;
    for (std::uint32_t n = next; n < next + 3; ++n) {
        planted.push_back(temporary_path(f.macros_file(), current_process_id(), n));
        std::error_code error;
        std::filesystem::create_symlink(victim, planted.back(), error);
        // Making links can need a privilege on Windows, so the test is skipped there and does not
        // fail.
        if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
    }
    ASSERT_TRUE(save_macros(f.context, ROWS).ok());
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_EQ(read_file(f.macros_file()), saved_text());
    EXPECT_FALSE(std::filesystem::is_symlink(f.macros_file()));
    for (const auto& link : planted) EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
}

// A plain file stands where a folder is needed, so the directories cannot be created. The reply
// must name the macros file and not the blocker.
TEST(SaveMacros, WriteFailureNamesTheMacrosPath) {
    testing::Fixture f;
    write_file(f.folder / "blocker", "x");
    f.shell.overrides_.macros = f.folder / "blocker" / "macros.txt";
    const auto reply = save_macros(f.context, ROWS);
    ASSERT_FALSE(reply.ok());
    const std::string head = "Không lưu được " + path_text(f.macros_file()) + ": ";
    EXPECT_EQ(reply.error().rfind(head, 0), 0u) << reply.error();
    // The system's wording varies, so the test asks only that some text follows the prefix.
    EXPECT_GT(reply.error().size(), head.size());
    EXPECT_EQ(f.shell.applied, 0);
}

// Takes the command through a good file, a malformed one and a cancelled dialog. The good file
// starts with a byte order mark and lists the application's section first, yet the reply puts the
// general row first and lower-cases the application name.
TEST(ImportMacros, ChosenFileOrNone) {
    testing::Fixture f;
    f.shell.window = 0x1234;
    const auto chosen = f.folder / "from elsewhere.txt";
    write_file(chosen, "\xEF\xBB\xBF[Zalo.exe]\nko\tkhông\n[*]\nvn\tViệt Nam\n");
    f.dialog.answer = chosen;
    auto reply = import_macros(f.context);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->dump(), R"([["vn","Việt Nam",""],["ko","không","zalo.exe"]])");
    ASSERT_EQ(f.dialog.calls.size(), 1u);
    EXPECT_EQ(f.dialog.calls[0].owner, std::optional<WindowHandle>(0x1234));
    EXPECT_FALSE(f.dialog.calls[0].save);

    write_file(chosen, "vn Việt Nam\n");
    reply = import_macros(f.context);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), path_text(chosen) + ": dòng 1: cần dạng `tắt<TAB>đầy đủ`");

    f.dialog.answer = std::nullopt;
    reply = import_macros(f.context);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, nullptr);
    // Holds for all three imports above: rows go to the page, and neither the macros file nor the
    // settings change.
    EXPECT_FALSE(std::filesystem::exists(f.macros_file()));
    EXPECT_EQ(f.shell.applied, 0);
}

// The old content is longer than the new, so without truncation its tail would remain and the
// comparison would fail.
TEST(ExportMacros, ChosenFileOverwrittenOrNothing) {
    testing::Fixture f;
    const auto chosen = f.folder / "out.txt";
    write_file(chosen, "a much longer previous content that must not survive\n");
    f.dialog.answer = chosen;
    auto reply = export_macros(f.context, ROWS);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, path_text(chosen));
    EXPECT_EQ(read_file(chosen), saved_text());
    ASSERT_EQ(f.dialog.calls.size(), 1u);
    EXPECT_TRUE(f.dialog.calls[0].save);
    // No window was set in this fixture, so the dialog has no owner; the import test covers the
    // open window.
    EXPECT_EQ(f.dialog.calls[0].owner, std::nullopt);

    // Unlike a save, an export does not create missing folders, so this write fails and the reply
    // names the chosen path.
    f.dialog.answer = f.folder / "missing folder" / "out.txt";
    reply = export_macros(f.context, ROWS);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind(path_text(*f.dialog.answer) + ": ", 0), 0u) << reply.error();

    f.dialog.answer = std::nullopt;
    reply = export_macros(f.context, ROWS);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, nullptr);
    EXPECT_FALSE(std::filesystem::exists(f.macros_file()));
    EXPECT_EQ(f.shell.applied, 0);
}

// The dialog has an answer ready, so if it were opened before the rows are checked, the call would
// be recorded.
TEST(ExportMacros, RowErrorShowsNoDialog) {
    testing::Fixture f;
    f.dialog.answer = f.folder / "out.txt";
    const auto reply = export_macros(f.context, {{.key = "", .value = "x", .app = ""}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "Dòng 1: cần cả từ tắt và nội dung.");
    EXPECT_TRUE(f.dialog.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(f.folder / "out.txt"));
}

TEST(MacroEntries, PageRowsInOrder) {
    EXPECT_EQ(macro_entries({{"vn", "Việt Nam", ""}, {"ko", "không", "zalo.exe"}}),
              (std::vector<MacroEntry>{{.key = "vn", .value = "Việt Nam", .app = ""},
                                       {.key = "ko", .value = "không", .app = "zalo.exe"}}));
}

// The second dialog throws on the worker thread, where an uncaught exception would end the whole
// test process.
TEST(RunDialogThread, ResultOrNoneWhenItThrows) {
    EXPECT_EQ(run_dialog_thread([] { return std::optional<std::filesystem::path>("a.txt"); }),
              std::optional<std::filesystem::path>("a.txt"));
    EXPECT_EQ(run_dialog_thread([]() -> std::optional<std::filesystem::path> {
                  throw std::runtime_error("dialog failed");
              }),
              std::nullopt);
}

}  // namespace
}  // namespace mirtel::settings
