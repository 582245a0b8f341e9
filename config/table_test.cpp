/*
 * Checks that TOML text becomes the right Config, that bad values are refused with a useful text,
 * and that the table form loses nothing. Two tests loop over rows of text: read parses each and
 * passes the table to Config::from_table, and the outcome is compared with changed defaults or
 * searched for a piece of the failure. Another sends generated configurations through to_table and
 * back. The last one looks at single keys of a written table.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configs.h"
#include "config/toml.h"

namespace mirtel {
namespace {

// Rows must be valid TOML: a syntax error is reported by toml::parse itself and never arrives as a
// failure in this Result.
Result<Config, std::string> read(std::string_view text) {
    return Config::from_table(toml::parse(text));
}

TEST(ConfigFromTable, MissingKeysTakeTheirDefaultsPerKey) {
    struct Row {
        std::string_view text;
        void (*change)(Config&);  // applied to the defaults gives the expected result
    };
    // Besides plain overrides, the rows pin down what is tolerated: unknown keys and sections are
    // ignored, and a toggle of "no key at all" is accepted because reading checks the kind of a
    // value, not its meaning.
    const Row rows[] = {
        {"", [](Config&) {}},
        {"[typing]\nmethod = \"vni\"", [](Config& c) { c.typing.method = Method::Vni; }},
        {"[keys]\ntoggle = \"alt+z\"", [](Config& c) { c.keys.toggle = "alt+z"; }},
        {"[ai]\nprovider = \"openai\"", [](Config& c) { c.ai.provider = "openai"; }},
        {"[behaviour]\ncolour = \"red\"", [](Config&) {}},
        {"colour = \"red\"\n[extra]\nx = [1, {a = 2}]", [](Config&) {}},
        {"[keys]\ntoggle = \"no key at all\"\n[commands]\ntrigger = \"ab\"",
         [](Config& c) {
             c.keys.toggle = "no key at all";
             c.commands.trigger = "ab";
         }},
        {"[update]\nurl = 1979-05-27T07:32:00Z",
         [](Config& c) { c.update.url = "1979-05-27T07:32:00Z"; }},
        {"[apps.\"zalo.exe\"]\nmethod = \"vni\"\nextra = 5",
         [](Config& c) { c.apps["zalo.exe"] = AppRule{.method = Method::Vni}; }},
        {"[apps.\"Zalo.exe\"]", [](Config& c) { c.apps["Zalo.exe"] = AppRule{}; }},
    };
    for (const Row& row : rows) {
        const auto result = read(row.text);
        // ASSERT leaves the test here, as a failed result has no Config to compare below.
        ASSERT_TRUE(result.ok()) << row.text << "\n" << result.error();
        // Built anew for each row, so one row's change cannot leak into the next.
        Config expected = Config::defaults();
        row.change(expected);
        EXPECT_EQ(*result, expected) << row.text;
    }
}

TEST(ConfigFromTable, WrongKindsFailTheWholeRead) {
    struct Row {
        std::string_view text;
        std::string_view message_part;
    };
    // Only a part of each message is matched, the path or the list of words, so the wording around
    // it may change. "VNI" shows that words are case-sensitive, and 4294967296 is one above the
    // largest accepted version.
    const Row rows[] = {
        {"[typing]\ntelex_ext = \"true\"", "typing.telex_ext"},
        {"[typing]\nmethod = \"VNI\"", "\"telex\", \"telex-simple\", \"vni\", \"viqr\""},
        {"[typing]\ntone_style = 1", "\"new\", \"old\""},
        {"[typing]\ncharset = \"utf8\"",
         "\"unicode\", \"unicode-composite\", \"tcvn3\", \"vni-windows\""},
        {"[english]\nalways_english = [\"mix\", 1]", "english.always_english[1]"},
        {"[english]\nalways_english = \"mix\"", "english.always_english"},
        {"typing = 5", "struct Typing"},
        {"keys = \"x\"", "struct Keys"},
        {"ai = []", "struct Ai"},
        {"account = true", "struct Account"},
        {"[apps]\n\"x.exe\" = \"vni\"", "struct AppRule"},
        {"[apps.\"x.exe\"]\noutput = \"gdi\"", "\"compat\", \"tsf\""},
        {"schema_version = 4294967296", "schema_version"},
        {"[diagnostics]\nlog = 1", "diagnostics.log"},
    };
    for (const Row& row : rows) {
        const auto result = read(row.text);
        ASSERT_FALSE(result.ok()) << row.text;
        EXPECT_NE(result.error().find(row.message_part), std::string::npos)
            << row.text << "\nexpected to hold: " << row.message_part
            << "\nactual: " << result.error();
    }
}

TEST(ConfigFromTable, TableFormReadsBackAsTheSameConfiguration) {
    // The fixed seed makes a failing configuration come up again at the same step of the next run.
    testing::ConfigGenerator generate(7);
    for (int i = 0; i < 300; ++i) {
        const Config c = generate.next();
        const auto back = Config::from_table(c.to_table());
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, c);
    }
}

TEST(ConfigToTable, HoldsEveryKeyAndOnlyPresentRuleFields) {
    Config c;
    c.apps["zalo.exe"] = AppRule{.method = Method::Vni};
    const toml::table table = c.to_table();
    EXPECT_EQ(table["schema_version"].value<std::int64_t>(), 1);
    EXPECT_EQ(table["typing"]["method"].value<std::string>(), "telex");
    EXPECT_EQ(table["english"]["always_english"].as_array()->size(), 0u);
    // The key exists although the list is empty. A section's size counts its fields, so adding one
    // to ai changes this number.
    EXPECT_EQ(table["ai"].as_table()->size(), 10u);
    // One key only: the rule's unset fields must leave no trace in the table.
    EXPECT_EQ(table["apps"]["zalo.exe"].as_table()->size(), 1u);
    EXPECT_EQ(table["apps"]["zalo.exe"]["method"].value<std::string>(), "vni");
}

}  // namespace
}  // namespace mirtel
