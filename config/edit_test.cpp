/*
 * Exercises Config::edit, which takes a key path and a parsed TOML node, or null to remove, and
 * gives back either a changed Config or a refusal text. Most edits are written as TOML text in
 * tables of rows; value_table parses the text and apply hands the node to edit. Successful results
 * are compared as whole Config values with a hand-changed base(), so a change outside the named
 * path also fails. The limit tests build their nodes in memory instead, which lets them hold bytes
 * that are not UTF-8 and nesting thousands of levels deep.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/toml.h"

namespace mirtel {
namespace {

// One edit; `value` is a TOML value written as text ("" means remove).
struct EditRow {
    std::string_view name;
    KeyPath path;
    std::string_view value;
    std::string_view refusal = {};  // set: the edit must be refused with text holding this
};

// Wraps the text as the value of a key "v", because a TOML document is a table and cannot be a
// bare value: "1" is parsed as "v = 1". Empty text gives no table, which apply turns into a
// removal.
std::optional<toml::table> value_table(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return toml::parse("v = " + std::string(value));
}

// The parsed table stays in a local until edit returns, because get("v") gives a pointer into it.
Result<Config, std::string> apply(const Config& c, const EditRow& row) {
    const auto table = value_table(row.value);
    return c.edit(row.path, table ? table->get("v") : nullptr);
}

// Both names are already lower-case, so lower-casing by edit changes nothing here. One rule has
// two fields and the other has one, so the tests can change a field beside another and can also
// take away a rule's last field.
Config base() {
    Config c;
    c.apps["zalo.exe"] = AppRule{.method = Method::Vni, .macros = true};
    c.apps["word.exe"] = AppRule{.charset = Charset::Tcvn3};
    return c;
}

TEST(ConfigEdit, Refusals) {
    // The expected texts pin how a key is shown: "Zalo.exe" in the path comes back lower-cased and
    // quoted as apps."zalo.exe".macros, and list positions count from zero, so the number in
    // ["mix", 1] is reported as always_english[1].
    const EditRow rows[] = {
        {.name = "empty path", .path = {}, .value = "1", .refusal = "thiếu tên mục"},
        {.name = "schema",
         .path = {"schema_version"},
         .value = "2",
         .refusal = "không sửa được schema_version"},
        {.name = "below schema",
         .path = {"schema_version", "x"},
         .value = "",
         .refusal = "không sửa được schema_version"},
        {.name = "remove a key",
         .path = {"typing", "method"},
         .value = "",
         .refusal = "không xóa được mục typing.method"},
        {.name = "remove apps",
         .path = {"apps"},
         .value = "",
         .refusal = "không xóa được mục apps"},
        {.name = "remove a section",
         .path = {"typing"},
         .value = "",
         .refusal = "không xóa được mục typing"},
        {.name = "through a value",
         .path = {"typing", "method", "x"},
         .value = "1",
         .refusal = "method không phải một nhóm"},
        {.name = "unknown method word",
         .path = {"typing", "method"},
         .value = "\"qwerty\"",
         .refusal = "typing.method"},
        {.name = "method as integer",
         .path = {"typing", "method"},
         .value = "5",
         .refusal = "typing.method"},
        {.name = "section replaced by a value",
         .path = {"typing"},
         .value = "5",
         .refusal = "struct Typing"},
        {.name = "rule field of the wrong kind",
         .path = {"apps", "Zalo.exe", "macros"},
         .value = "\"yes\"",
         .refusal = "apps.\"zalo.exe\".macros"},
        {.name = "list with a number",
         .path = {"english", "always_english"},
         .value = "[\"mix\", 1]",
         .refusal = "always_english[1]"},
    };
    const Config c = base();
    for (const EditRow& row : rows) {
        const auto result = apply(c, row);
        // Must stop the test on an edit that was accepted, since error() is read next.
        ASSERT_FALSE(result.ok()) << row.name;
        EXPECT_NE(result.error().find(row.refusal), std::string::npos)
            << row.name << "\nexpected to hold: " << row.refusal << "\nactual: " << result.error();
    }
    // The same object served every row, so this shows that refused edits left it as it was.
    EXPECT_EQ(c, base());
}

TEST(ConfigEdit, ChangesExactlyWhatThePathNames) {
    struct Row {
        EditRow edit;
        // A plain function pointer is enough because the lambdas capture nothing. An empty body
        // means that the edit succeeds and leaves the configuration equal to base().
        void (*change)(Config&);  // applied to base() gives the expected result
    };
    // Removing a rule that is not there and setting an unknown key both count as success. Removing
    // the only field of word.exe leaves an empty rule in the map, while removing the two-part path
    // drops the entry itself.
    const Row rows[] = {
        {{.name = "method", .path = {"typing", "method"}, .value = "\"vni\""},
         [](Config& c) { c.typing.method = Method::Vni; }},
        {{.name = "new rule, name lower-cased",
          .path = {"apps", "NOTEPAD.EXE", "method"},
          .value = "\"viqr\""},
         [](Config& c) { c.apps["notepad.exe"] = AppRule{.method = Method::Viqr}; }},
        {{.name = "one field of a rule", .path = {"apps", "zalo.exe", "macros"}, .value = "false"},
         [](Config& c) { c.apps["zalo.exe"].macros = false; }},
        {{.name = "remove a rule", .path = {"apps", "zalo.exe"}, .value = ""},
         [](Config& c) { c.apps.erase("zalo.exe"); }},
        {{.name = "remove a rule by its upper-case name",
          .path = {"apps", "WORD.EXE"},
          .value = ""},
         [](Config& c) { c.apps.erase("word.exe"); }},
        {{.name = "remove one field keeps the rule",
          .path = {"apps", "word.exe", "charset"},
          .value = ""},
         [](Config& c) { c.apps["word.exe"] = AppRule{}; }},
        {{.name = "remove a missing rule", .path = {"apps", "nothing.exe"}, .value = ""},
         [](Config&) {}},
        {{.name = "remove below a missing rule",
          .path = {"apps", "nothing.exe", "method"},
          .value = ""},
         [](Config&) {}},
        {{.name = "unknown key in a section", .path = {"typing", "colour"}, .value = "\"red\""},
         [](Config&) {}},
        {{.name = "unknown top-level table", .path = {"extra", "x"}, .value = "1"}, [](Config&) {}},
        {{.name = "whole section as a table",
          .path = {"update"},
          .value = "{ url = \"https://u.example\" }"},
         [](Config& c) { c.update = Update{.check = true, .url = "https://u.example"}; }},
        {{.name = "list", .path = {"ai", "consented"}, .value = "[\"cloud\", \"custom:x\"]"},
         [](Config& c) {
             c.ai.consented = {"cloud", "custom:x"};
         }},
        {{.name = "hotkey text unchecked", .path = {"keys", "toggle"}, .value = "\"no such key\""},
         [](Config& c) { c.keys.toggle = "no such key"; }},
        {{.name = "apps replaced, names lower-cased, last old name wins",
          .path = {"apps"},
          .value = "{ \"A.exe\" = { method = \"vni\" }, \"a.exe\" = { method = \"viqr\" } }"},
         [](Config& c) {
             // "A.exe" and "a.exe" fold into one entry holding viqr, and the rules of base() are
             // gone because the whole map is replaced.
             c.apps = {{"a.exe", AppRule{.method = Method::Viqr}}};
         }},
    };
    for (const Row& row : rows) {
        const auto result = apply(base(), row.edit);
        ASSERT_TRUE(result.ok()) << row.edit.name << ": " << result.error();
        // The edit ran on its own copy, so the expected value starts from a fresh base() and
        // differs from it only by this row's change.
        Config expected = base();
        row.change(expected);
        EXPECT_EQ(*result, expected) << row.edit.name;
    }
}

// The edit names only diagnostics.log, yet the rule names are lowered too. The two names differ
// only in case, so they are separate entries before the edit and collide during it.
TEST(ConfigEdit, NamesWithUpperCaseAreLoweredByAnyEdit) {
    Config c;
    c.apps["Zalo.exe"] = AppRule{.method = Method::Vni};
    c.apps["zalo.exe"] = AppRule{.method = Method::Viqr};
    const auto result = apply(c, {.name = "", .path = {"diagnostics", "log"}, .value = "true"});
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->apps.size(), 1u);
    // "zalo.exe" sorts after "Zalo.exe", so its rule survives.
    EXPECT_EQ(result->apps.at("zalo.exe").method, Method::Viqr);
    EXPECT_TRUE(result->diagnostics.log);
}

// A value of arrays (or tables) nested `depth` deep, built without recursion.
toml::table nested(std::size_t depth, bool tables) {
    // The outermost container under "v" is level one, so the loop adds depth - 1 more: nested(3,
    // false) holds [[[]]]. A depth of 0 gives the same as 1.
    toml::table holder;
    toml::node* inner = tables ? &holder.insert_or_assign("v", toml::table{}).first->second
                               : &holder.insert_or_assign("v", toml::array{}).first->second;
    for (std::size_t i = 1; i < depth; ++i) {
        if (tables) {
            inner = &inner->as_table()->insert_or_assign("a", toml::table{}).first->second;
        } else {
            // The child is appended first and then looked up in its parent, so the pointer refers
            // to the stored node and not to the temporary. Each parent gets just one child, so no
            // later append can move a node already passed.
            inner->as_array()->push_back(toml::array{});
            inner = &inner->as_array()->back();
        }
    }
    return holder;
}

TEST(ConfigEdit, LimitsOfPathAndValueNameTheKey) {
    const Config c = base();
    struct Row {
        std::string_view name;
        KeyPath path;
        toml::table holder;  // the value is its "v"
        std::string_view refusal;
    };
    // The byte 0xFF never occurs in UTF-8. Here it is a key inside the value, not a part of the
    // path, so edit has to look through the value's keys as well as its texts.
    toml::table not_utf8_key;
    not_utf8_key.insert_or_assign("v", toml::table{{"\xFF", true}});
    Row rows[] = {
        {"a path of 65,000 parts", KeyPath(65000, "a"), toml::table{{"v", 1}},
         "tên mục dài quá 32 phần"},
        {"a path of 33 parts", KeyPath(33, "a"), toml::table{{"v", 1}}, "tên mục dài quá 32 phần"},
        {"a part that is not UTF-8",
         {"apps", "\xFF.exe", "method"},
         toml::table{{"v", "vni"}},
         "tên mục không phải UTF-8"},
        {"arrays 33 deep",
         {"english", "always_english"},
         nested(33, false),
         "mục english.always_english lồng sâu quá 32 tầng"},
        {"tables 33 deep",
         {"apps", "zalo.exe"},
         nested(33, true),
         "mục apps.zalo.exe lồng sâu quá 32 tầng"},
        {"arrays 2,000 deep",
         {"ai", "consented"},
         nested(2000, false),
         "mục ai.consented lồng sâu quá 32 tầng"},
        {"text that is not UTF-8",
         {"ai", "custom_url"},
         toml::table{{"v", "\xFF\xFE"}},
         "mục ai.custom_url không phải UTF-8"},
        {"a key inside the value that is not UTF-8",
         {"apps", "zalo.exe"},
         not_utf8_key,
         "mục apps.zalo.exe không phải UTF-8"},
    };
    for (const Row& row : rows) {
        const auto result = c.edit(row.path, row.holder.get("v"));
        ASSERT_FALSE(result.ok()) << row.name;
        // Compares the whole text, unlike the Refusals test. A bad path is refused without being
        // quoted, while a bad value is refused with the path that was to receive it.
        EXPECT_EQ(result.error(), row.refusal) << row.name;
    }
    EXPECT_EQ(c, base());

    // At the limits the edit goes through.
    KeyPath long_path(32, "x");
    // The limit of 32 parts is inclusive: 32 pass and 33 are refused above. The temporary table
    // lives until the end of the full expression, so the node pointer stays valid during the call.
    EXPECT_TRUE(c.edit(long_path, toml::table{{"v", 1}}.get("v")).ok());
    // The value's own depth is what counts, with its outermost array as the first level. The key
    // is unknown, so only the depth check could refuse it.
    EXPECT_TRUE(c.edit({"extra"}, nested(32, false).get("v")).ok());
}

}  // namespace
}  // namespace mirtel
