/*
 * Tests both directions between rows and macros text. Tables of rows go through macros_to_text and
 * are compared with the exact text or the exact message, while read_macros_file gets real files
 * written into a temporary folder. The last test joins the two: text made from rows is written out
 * and must read back as those rows.
 */
#include "config/macros_file.h"

#include <gtest/gtest.h>

#include "config/test_folder.h"

namespace mirtel {
namespace {

using testing::TempFolder;
using testing::write_file;

// Asks ok() first because reading the side that is not held throws from std::get.
std::string show(const Result<std::string, std::string>& r) {
    return r.ok() ? "text «" + *r + "»" : "error «" + r.error() + "»";
}

TEST(MacrosToText, RowsBecomeSortedSections) {
    struct Row {
        const char* name;
        std::vector<MacroEntry> rows;
        std::string text;
    };
    // The expected texts are C++ literals, so one level of backslashes belongs to the compiler:
    // "x\\ny" is x, a backslash, n, y, the escaped form of a real line break. The application
    // sections come out in byte order, word.exe before zalo.exe, though the rows name zalo.exe
    // first.
    const Row rows[] = {
        {.name = "global line, then the header and line of zalo.exe",
         .rows = {{"btw", "by the way", ""}, {"hi", "xin chào", "Zalo.exe"}},
         .text = "btw\tby the way\n[zalo.exe]\nhi\txin chào\n"},
        {.name = "key and app trimmed, value kept",
         .rows = {{"  ko ", " không ", "  zalo.exe\t"}},
         .text = "[zalo.exe]\nko\t không \n"},
        {.name = "a value of one space", .rows = {{"sp", " ", ""}}, .text = "sp\t \n"},
        {.name = "no rows", .rows = {}, .text = ""},
        {.name = "Vietnamese letters as a key", .rows = {{"đươ", "x", ""}}, .text = "đươ\tx\n"},
        {.name = "same key globally and per application",
         .rows = {{"ok", "a", ""}, {"ok", "b", "zalo.exe"}, {"ok", "c", "word.exe"}},
         .text = "ok\ta\n[word.exe]\nok\tc\n[zalo.exe]\nok\tb\n"},
        {.name = "sorted by key, line breaks and backslashes escaped",
         .rows = {{"zz", "a\\b", ""}, {"aa", "x\ny", ""}},
         .text = "aa\tx\\ny\nzz\ta\\\\b\n"},
    };
    for (const auto& row : rows) {
        const auto text = macros_to_text(row.rows);
        // The && matters: *text is reached only on success, so a refused row is reported through
        // show instead of throwing.
        EXPECT_TRUE(text.ok() && *text == row.text)
            << row.name << "\n expected «" << row.text << "»\n got " << show(text);
    }
}

TEST(MacrosToText, FirstBadRowIsNamed) {
    struct Row {
        std::vector<MacroEntry> rows;
        std::string error;
    };
    // Messages quote the key as its row wrote it, trimmed, so the clash of "ok" and "OK" names
    // «OK». Application names are quoted after lower-casing, hence «c:\apps\zalo.exe». A key of
    // two spaces trims to nothing and counts as missing. The row with "e\xCC\x81" holds a plain e
    // and a combining accent, and it is the accent that is refused.
    const Row rows[] = {
        {.rows = {{"Btw", "x", ""}, {"btw", "y", ""}}, .error = "Dòng 2: từ tắt «btw» bị trùng."},
        {.rows = {{"ok", "x", "zalo.exe"}, {"OK", "y", "ZALO.EXE"}},
         .error = "Dòng 2: từ tắt «OK» bị trùng."},
        {.rows = {{"a b", "x", ""}}, .error = "Dòng 1: từ tắt «a b» không được có dấu cách."},
        {.rows = {{"a1", "x", ""}},
         .error = "Dòng 1: từ tắt «a1» chỉ được gồm chữ cái (số và ký hiệu kết thúc từ khi gõ)."},
        {.rows = {{"ok", "x", ""}, {"a-b", "x", ""}},
         .error = "Dòng 2: từ tắt «a-b» chỉ được gồm chữ cái (số và ký hiệu kết thúc từ khi gõ)."},
        {.rows = {{"a.b", "x", ""}},
         .error = "Dòng 1: từ tắt «a.b» chỉ được gồm chữ cái (số và ký hiệu kết thúc từ khi gõ)."},
        {.rows = {{"e\xCC\x81", "x", ""}},
         .error =
             "Dòng 1: từ tắt «e\xCC\x81» chỉ được gồm chữ cái (số và ký hiệu kết thúc từ khi gõ)."},
        {.rows = {{"  ", "x", ""}}, .error = "Dòng 1: cần cả từ tắt và nội dung."},
        {.rows = {{"ok", "", ""}}, .error = "Dòng 1: cần cả từ tắt và nội dung."},
        {.rows = {{"ok", "x", "C:\\Apps\\zalo.exe"}},
         .error = "Dòng 1: tên ứng dụng «c:\\apps\\zalo.exe» không hợp lệ (cần dạng zalo.exe)."},
        {.rows = {{"ok", "x", "my app.exe"}},
         .error = "Dòng 1: tên ứng dụng «my app.exe» không hợp lệ (cần dạng zalo.exe)."},
        {.rows = {{"ok", "x", "[x]"}},
         .error = "Dòng 1: tên ứng dụng «[x]» không hợp lệ (cần dạng zalo.exe)."},
        {.rows = {{"", "", "a|b"}},
         .error = "Dòng 1: tên ứng dụng «a|b» không hợp lệ (cần dạng zalo.exe)."},
    };
    for (const auto& row : rows) {
        const auto text = macros_to_text(row.rows);
        EXPECT_TRUE(!text.ok() && text.error() == row.error)
            << "expected «" << row.error << "»\n got " << show(text);
    }
}

TEST(ReadMacrosFile, RowsAndErrors) {
    TempFolder folder;
    const auto file = folder / "macros.txt";

    // The file starts with a byte order mark and a comment, lists ko before btw and writes
    // Zalo.exe with a capital. The rows must come back without the first two, sorted by key, and
    // with the name lower-cased.
    write_file(
        file,
        "\xEF\xBB\xBF# my macros\nko\tkhông\nbtw\tby the way\n[Zalo.exe]\nck\tchuyển khoản\n");
    auto rows = read_macros_file(file);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, (std::vector<MacroEntry>{{"btw", "by the way", ""},
                                              {"ko", "không", ""},
                                              {"ck", "chuyển khoản", "zalo.exe"}}));

    // The header counts as a line, so the broken one is number 4. The three good lines before it
    // give no rows: one bad line fails the whole read.
    write_file(file, "a\tb\n[x.exe]\nc\td\nbroken line\n");
    rows = read_macros_file(file);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), "dòng 4: cần dạng `tắt<TAB>đầy đủ`");

    // The blank second line is counted too.
    write_file(file, "a\tb\n\nc\t\xE1\xBB\n");  // a letter cut short on line 3
    rows = read_macros_file(file);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), "dòng 3: nội dung không phải UTF-8");

    rows = read_macros_file(folder / "missing.txt");
    ASSERT_FALSE(rows.ok());
    // The expected text is taken from the standard library at run time because its wording differs
    // between platforms.
    EXPECT_EQ(rows.error(), std::generic_category().message(ENOENT));
}

TEST(ReadMacrosFile, TextOfRowsReadsBackToTheSameRows) {
    TempFolder folder;
    // The rows are already in the order reading gives, global ones by key and then the
    // application's, with lower-case names; otherwise equality could not hold. The value of nl has
    // a real line break and a backslash, so escaping is undone as well as done.
    const std::vector<MacroEntry> rows = {
        {"btw", "by the way", ""}, {"nl", "a\nb\\c", ""}, {"hi", "xin chào", "zalo.exe"}};
    const auto text = macros_to_text(rows);
    ASSERT_TRUE(text.ok());
    write_file(folder / "m.txt", *text);
    const auto back = read_macros_file(folder / "m.txt");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, (std::vector<MacroEntry>{rows[0], rows[1], rows[2]}));
}

}  // namespace
}  // namespace mirtel
