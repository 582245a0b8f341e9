/*
 * Checks typing previews from end to end: configuration and macros are written as real files, and
 * keys go through the real engine. Most of the cases sit in one table of keys and expected text,
 * and a separate test covers overrides. As the preview reads the files through the shell, they
 * must be written before the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

using mirtel::testing::write_file;

// An empty config or macros text means that the file is not written at all, so the row runs
// without it.
struct PreviewRow {
    std::string_view name;
    std::string_view config = {};  // config.toml
    std::string_view macros = {};  // macros.txt; empty: none
    std::string_view keys;
    std::string_view shown;
};

TEST(PreviewTyping, RealEngineTable) {
    // In "Vieet<tj" the keys give "Viêt", '<' takes the t away, t puts it back and j adds the
    // tone: "Việt". The two "mix" rows belong together: without the list, x acts as a tone key and
    // gives "mĩ".
    const PreviewRow rows[] = {
        {.name = "empty", .keys = "", .shown = ""},
        {.name = "backspaces on nothing", .keys = "<<<", .shown = ""},
        {.name = "two words", .keys = "Tieengs Vieetj", .shown = "Tiếng Việt"},
        {.name = "backspace is a key", .keys = "ab<c", .shown = "ac"},
        {.name = "backspace inside a word", .keys = "Vieet<tj", .shown = "Việt"},
        {.name = "macro on",
         .config = "[typing]\nmacros = true\n",
         .macros = "vn\tViệt Nam\n",
         .keys = "vn",
         .shown = "Việt Nam"},
        {.name = "macro off",
         .config = "[typing]\nmacros = false\n",
         .macros = "vn\tViệt Nam\n",
         .keys = "vn",
         .shown = "vn"},
        {.name = "macro of an application only",
         .macros = "[zalo.exe]\nvn\tViệt Nam\n",
         .keys = "vn",
         .shown = "vn"},
        {.name = "VNI",
         .config = "[typing]\nmethod = \"vni\"\n",
         .keys = "Vie6t5",
         .shown = "Việt"},
        {.name = "an application's method does not apply",
         .config = "[apps.\"zalo.exe\"]\nmethod = \"vni\"\n",
         .keys = "Vieetj Vie6t5",
         .shown = "Việt Vie6t5"},
        {.name = "always English",
         .config = "[english]\nalways_english = [\" MIX \"]\n",
         .keys = "mix",
         .shown = "mix"},
        {.name = "without the list", .keys = "mix", .shown = "mĩ"},
    };
    // A new fixture for each row keeps one row's files from reaching the next.
    for (const auto& row : rows) {
        testing::Fixture f;
        if (!row.config.empty()) write_file(f.config_file(), row.config);
        if (!row.macros.empty()) write_file(f.macros_file(), row.macros);
        const auto reply = preview_typing(f.context, row.keys);
        ASSERT_TRUE(reply.ok()) << row.name;
        EXPECT_EQ(reply->get<std::string>(), row.shown) << row.name << ": keys " << row.keys;
    }
}

// The VNI method comes from the overrides alone, with no config file present. Afterwards there
// must still be none, and no settings applied.
TEST(PreviewTyping, OverridesApplyAndNothingIsSaved) {
    testing::Fixture f;
    f.shell.overrides_.method = Method::Vni;
    EXPECT_EQ(preview_typing(f.context, "Vie6t5")->get<std::string>(), "Việt");
    EXPECT_FALSE(std::filesystem::exists(f.config_file()));
    EXPECT_EQ(f.shell.applied, 0);
}

}  // namespace
}  // namespace mirtel::settings
