/*
 * Runs edit_config against real files in a fixture's folder and compares the reply, the file and
 * the number of times the settings were applied. Most cases are rows of one table; separate tests
 * cover a missing path, a broken file, a deleted file and a failing save. Where an edit is
 * refused, the tests also expect that nothing was applied. check_trigger is tested directly at the
 * end.
 */
#include "settings/edit.h"

#include <gtest/gtest.h>

#include <string>

#include "config/json_form.h"
#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

using mirtel::testing::read_file;
using mirtel::testing::write_file;

// The zalo.exe rule has two values, so removing one must leave the other, while removing the rule
// leaves an empty apps table.
constexpr std::string_view START =
    "[typing]\nmethod = \"telex\"\n"
    "[apps.\"zalo.exe\"]\nmethod = \"vni\"\nmacros = false\n";

// One edit of a file holding START: the stored value (a JSON pointer into the
// configuration's JSON form, and its JSON) or the exact refusal.
struct EditRow {
    std::string_view name;
    std::vector<std::string> path;
    // Absent and the JSON text "null" are different inputs here, and both must lead to a removal.
    std::optional<std::string_view> value;  // JSON text; none: absent
    std::string_view pointer = {};
    std::string_view stored = {};
    std::string_view refusal = {};  // set: refused with exactly this (a "…" end: with this start)
};

// Compares the meaning of the saved file, not its layout, by loading it and going through the JSON
// form. A file that fails to load marks the test as failed and gives JSON null.
Json stored_config(const std::filesystem::path& file) {
    const auto config = Config::load(file);
    EXPECT_TRUE(config.has_value());
    return config ? Json::parse(config_json_text(*config)) : Json();
}

bool matches(std::string_view refusal, const std::string& got) {
    // "…" takes three bytes in UTF-8, so its length is measured from the literal. Something must
    // follow the start; for "…" alone the start is empty, so any non-empty message matches.
    if (refusal.ends_with("…")) {
        const auto head = refusal.substr(0, refusal.size() - std::string_view("…").size());
        return got.rfind(head, 0) == 0 && got.size() > head.size();
    }
    return got == refusal;
}

TEST(EditConfig, Table) {
    // The three large numbers take different ways: 9223372036854775808 is read as unsigned and
    // 100000000000000000000 as a float, both refused by toml_value_of, while 9223372036854775807
    // converts and is refused only by the editor. The rows with a null inside a list or an object
    // show that only a null standing alone means removal.
    const EditRow rows[] = {
        {.name = "trigger trimmed",
         .path = {"commands", "trigger"},
         .value = R"(" ; ")",
         .pointer = "/commands/trigger",
         .stored = R"(";")"},
        {.name = "trigger letter",
         .path = {"commands", "trigger"},
         .value = R"(" a ")",
         .refusal = "Ký tự mở lệnh «a» không dùng được: cần đúng một ký hiệu như / ; ` \\ ,"},
        {.name = "trigger two",
         .path = {"commands", "trigger"},
         .value = R"("//")",
         .refusal = "Ký tự mở lệnh «//» không dùng được: cần đúng một ký hiệu như / ; ` \\ ,"},
        {.name = "trigger euro",
         .path = {"commands", "trigger"},
         .value = R"("€")",
         .refusal = "Ký tự mở lệnh «€» không dùng được: cần đúng một ký hiệu như / ; ` \\ ,"},
        {.name = "toggle",
         .path = {"keys", "toggle"},
         .value = R"("Alt+Z")",
         .pointer = "/keys/toggle",
         .stored = R"("alt+z")"},
        {.name = "toggle spaces",
         .path = {"keys", "toggle"},
         .value = R"(" CTRL+SHIFT ")",
         .pointer = "/keys/toggle",
         .stored = R"("ctrl+shift")"},
        {.name = "toggle unknown",
         .path = {"keys", "toggle"},
         .value = R"("ctrl+alt")",
         .refusal = "Không biết phím tắt «ctrl+alt»."},
        {.name = "shortcut",
         .path = {"keys", "change_case"},
         .value = R"("  Ctrl+Alt+F10 ")",
         .pointer = "/keys/change_case",
         .stored = R"("ctrl+alt+f10")"},
        {.name = "shortcut none",
         .path = {"keys", "change_case"},
         .value = R"("   ")",
         .pointer = "/keys/change_case",
         .stored = R"("")"},
        {.name = "shortcut no modifier",
         .path = {"keys", "remove_diacritics"},
         .value = R"(" F10")",
         .refusal = "Phím tắt «f10» không dùng được: cần Ctrl, Alt hoặc Win kèm một phím."},
        {.name = "ai shortcut",
         .path = {"keys", "ai"},
         .value = R"("Win+G")",
         .pointer = "/keys/ai",
         .stored = R"("win+g")"},
        {.name = "ai shortcut number", .path = {"keys", "ai"}, .value = "5", .refusal = "…"},
        {.name = "url blank",
         .path = {"ai", "custom_url"},
         .value = R"("   ")",
         .pointer = "/ai/custom_url",
         .stored = R"("")"},
        {.name = "url canonical",
         .path = {"ai", "custom_url"},
         .value = R"(" https://ai.example/v1/ ")",
         .pointer = "/ai/custom_url",
         .stored = R"("https://ai.example/v1")"},
        {.name = "url refused",
         .path = {"ai", "custom_url"},
         .value = R"("ftp://x")",
         .refusal = "Địa chỉ phải bắt đầu bằng https://"},
        {.name = "rule created lower-cased",
         .path = {"apps", "Word.EXE", "method"},
         .value = R"("vni")",
         .pointer = "/apps/word.exe",
         .stored = R"({"method":"vni"})"},
        {.name = "rule value removed",
         .path = {"apps", "zalo.exe", "method"},
         .value = std::nullopt,
         .pointer = "/apps/zalo.exe",
         .stored = R"({"macros":false})"},
        {.name = "rule removed",
         .path = {"apps", "zalo.exe"},
         .value = std::nullopt,
         .pointer = "/apps",
         .stored = "{}"},
        {.name = "null is removal",
         .path = {"apps", "zalo.exe"},
         .value = "null",
         .pointer = "/apps",
         .stored = "{}"},
        {.name = "list",
         .path = {"english", "always_english"},
         .value = R"(["Vieetj","mix"])",
         .pointer = "/english/always_english",
         .stored = R"(["Vieetj","mix"])"},
        {.name = "method",
         .path = {"typing", "method"},
         .value = R"("vni")",
         .pointer = "/typing/method",
         .stored = R"("vni")"},
        {.name = "unknown word", .path = {"typing", "method"}, .value = R"("VNI")", .refusal = "…"},
        {.name = "section removal",
         .path = {"typing", "macros"},
         .value = std::nullopt,
         .refusal = "không xóa được mục typing.macros"},
        {.name = "schema",
         .path = {"schema_version"},
         .value = "2",
         .refusal = "không sửa được schema_version"},
        {.name = "empty path", .path = {}, .value = "true", .refusal = "thiếu tên mục"},
        {.name = "not a table",
         .path = {"typing", "method", "x"},
         .value = "true",
         .refusal = "method không phải một nhóm"},
        {.name = "null inside",
         .path = {"english", "always_english"},
         .value = R"(["a",null])",
         .refusal = "invalid args `value` for command `edit_config`: …"},
        {.name = "null in object",
         .path = {"apps", "a.exe"},
         .value = R"({"macros":null})",
         .refusal = "invalid args `value` for command `edit_config`: …"},
        {.name = "beyond i64 unsigned",
         .path = {"diagnostics", "log"},
         .value = "9223372036854775808",
         .refusal = "invalid args `value` for command `edit_config`: …"},
        {.name = "beyond u64",
         .path = {"diagnostics", "log"},
         .value = "100000000000000000000",
         .refusal = "invalid args `value` for command `edit_config`: …"},
        {.name = "i64 max reaches the editor",
         .path = {"diagnostics", "log"},
         .value = "9223372036854775807",
         .refusal = "…"},
    };
    for (const auto& row : rows) {
        // A new fixture for each row keeps the file and the applied counter of one edit out of the
        // next.
        testing::Fixture f;
        write_file(f.config_file(), START);
        const std::optional<Json> value =
            row.value ? std::optional<Json>(Json::parse(*row.value)) : std::nullopt;
        const auto reply = edit_config(f.context, row.path, value);
        // A row without a refusal text expects success, so a new refusal row must set one, "…" at
        // least.
        if (!row.refusal.empty()) {
            ASSERT_FALSE(reply.ok()) << row.name;
            EXPECT_TRUE(matches(row.refusal, reply.error())) << row.name << ": " << reply.error();
            // The editor's own message, not the argument reader's.
            if (row.refusal == "…") {
                // rfind with position 0 returns 0 only when the text starts with the prefix, so
                // anything else means the value got past the conversion.
                EXPECT_NE(reply.error().rfind("invalid args", 0), 0u) << row.name;
            }
            // Compared byte for byte, so even a rewrite with the same meaning would be noticed.
            EXPECT_EQ(read_file(f.config_file()), START) << row.name;
            EXPECT_EQ(f.shell.applied, 0) << row.name;
            continue;
        }
        ASSERT_TRUE(reply.ok()) << row.name << ": " << reply.error();
        EXPECT_EQ(*reply, nullptr);
        // Both sides are JSON text, so the stored column has to be written exactly as dump()
        // prints it, without spaces.
        EXPECT_EQ(
            stored_config(f.config_file()).at(Json::json_pointer(std::string(row.pointer))).dump(),
            row.stored)
            << row.name;
        EXPECT_EQ(f.shell.applied, 1) << row.name;
    }
}

TEST(EditConfig, ReadOnlySinceStartUp) {
    testing::Fixture f;
    write_file(f.config_file(), START);
    // No path stands for a configuration that must not be written, though the file itself is there
    // and readable.
    f.shell.config_ = std::nullopt;
    auto reply = edit_config(f.context, {"typing", "macros"}, Json(false));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(),
              "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được).");
    // A value the checks refuse is named first.
    reply = edit_config(f.context, {"keys", "ai"}, Json("f10"));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(),
              "Phím tắt «f10» không dùng được: cần Ctrl, Alt hoặc Win kèm một phím.");
    // Checked once after both calls: neither the refused save nor the refused shortcut may have
    // touched the file.
    EXPECT_EQ(read_file(f.config_file()), START);
    EXPECT_EQ(f.shell.applied, 0);
}

TEST(EditConfig, BrokenFileIsLeftAlone) {
    // The first text is not TOML at all; the second is well-formed TOML that Config::load refuses
    // for its version. Both must give the same sentence.
    for (const std::string_view bytes : {"not = = toml", "schema_version = 7\n"}) {
        testing::Fixture f;
        write_file(f.config_file(), bytes);
        const auto reply = edit_config(f.context, {"typing", "macros"}, Json(false));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(),
                  "Cấu hình " + path_text(f.config_file()) + " đang lỗi — sửa file trước.");
        // Saving defaults plus the edit over such a file would lose what the user wrote, so its
        // bytes must be the same afterwards.
        EXPECT_EQ(read_file(f.config_file()), bytes);
        EXPECT_EQ(f.shell.applied, 0);
    }
}

TEST(EditConfig, DeletedFileGivesDefaultsPlusTheEdit) {
    testing::Fixture f;
    ASSERT_FALSE(std::filesystem::exists(f.config_file()));
    ASSERT_TRUE(edit_config(f.context, {"typing", "method"}, Json("vni")).ok());
    // Comparing the whole configuration, not just the method, shows that every other setting kept
    // its default.
    Config expected;
    expected.typing.method = Method::Vni;
    EXPECT_EQ(Config::load(f.config_file()), expected);
    EXPECT_EQ(f.shell.applied, 1);
}

TEST(EditConfig, SaveFailureNamesTheSystemError) {
    testing::Fixture f;
    // A plain file takes the place of the folder, so nothing can exist at the configuration path:
    // the load counts as missing, not broken, and the edit gets as far as the save, which fails.
    write_file(f.folder / "blocker", "a file where a folder should be");
    f.shell.config_ = f.folder / "blocker" / "config.toml";
    f.shell.file_ = *f.shell.config_;
    const auto reply = edit_config(f.context, {"typing", "macros"}, Json(false));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().rfind("Không lưu được cấu hình: ", 0), 0u) << reply.error();
    // Longer than the fixed start, so a reason must follow it.
    EXPECT_GT(reply.error().size(), std::string("Không lưu được cấu hình: ").size());
    EXPECT_EQ(f.shell.applied, 0);
}

TEST(CheckTrigger, Punctuation) {
    // Touches all four ranges of is_ascii_punctuation, with the edges "!" (33), "/" (47), "@"
    // (64), "[" (91), "`" (96), "{" (123) and "~" (126).
    for (const std::string_view ok : {"/", ";", "`", "\\", ",", "!", "~", "@", "[", "{"}) {
        auto got = check_trigger(ok);
        ASSERT_TRUE(got.ok()) << ok;
        EXPECT_EQ(got.value(), ok);
    }
    // A space is trimmed to nothing, and "€" and "。" are single characters outside ASCII, so one
    // character alone is not enough.
    for (const std::string_view bad : {"", " ", "a", "1", "//", "€", "。"}) {
        EXPECT_FALSE(check_trigger(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace mirtel::settings
