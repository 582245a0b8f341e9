/*
 * Checks the JSON form against fixed expectations and against the file text made from the same
 * Config. The output is parsed back into ordered_json, which keeps the written key order, so order
 * can be compared as well as content. file_keys scans the file text line by line to get its tables
 * and keys without using a TOML reader.
 */
#include "config/json_form.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "config/test_configs.h"
#include "config/toml_writer.h"

namespace mirtel {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// The keys of each table of a file text in written order, tables by their header.
std::vector<std::pair<std::string, std::vector<std::string>>> file_keys(const std::string& text) {
    // The first entry, with an empty name, collects the keys that stand before the first header.
    std::vector<std::pair<std::string, std::vector<std::string>>> tables{{"", {}}};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) {
            // Drops the two brackets: "[typing]" has 8 characters, so substr(1, 6) gives "typing".
            tables.emplace_back(line.substr(1, line.size() - 2), std::vector<std::string>{});
        } else if (const auto eq = line.find(" = ");
                   eq != std::string::npos && !line.starts_with(' ')) {
            // For a line such as method = "telex" the separator is found at 6, which leaves
            // "method". Indented lines are passed over, so they add no keys.
            tables.back().second.push_back(line.substr(0, eq));
        }
    }
    return tables;
}

TEST(ConfigJson, DefaultsInFileOrder) {
    const Json json = Json::parse(config_json_text(Config::defaults()));
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{
                                 "schema_version", "typing", "keys", "behaviour", "english",
                                 "diagnostics", "update", "commands", "ai", "account", "apps"}));
    EXPECT_EQ(keys_of(json["typing"]),
              (std::vector<std::string>{"method", "tone_style", "telex_ext", "auto_restore",
                                        "macros", "macros_per_app", "charset"}));
    EXPECT_EQ(json["schema_version"], 1);
    EXPECT_EQ(json["typing"]["method"], "telex");
    EXPECT_EQ(json["typing"]["tone_style"], "old");
    EXPECT_EQ(json["typing"]["auto_restore"], true);
    EXPECT_EQ(json["keys"]["toggle"], "ctrl+shift");
    EXPECT_EQ(json["english"]["always_english"], Json::array());
    EXPECT_EQ(json["apps"], Json::object());
}

TEST(ConfigJson, RulesHoldOnlyTheirSetFields) {
    Config c = Config::defaults();
    c.apps["zalo.exe"] = AppRule{.enabled = false, .charset = Charset::Tcvn3};
    c.apps["word.exe"] = AppRule{};
    const Json json = Json::parse(config_json_text(c));
    // Comparing the dumped text pins three things at once: an empty rule stays as {}, a field set
    // to false is kept, and fields follow the order of RULE_FIELDS.
    EXPECT_EQ(json["apps"].dump(),
              R"({"word.exe":{},"zalo.exe":{"enabled":false,"charset":"tcvn3"}})");
}

// The JSON and the file come from the same table: same tables, same keys, same order.
TEST(ConfigJson, KeysAndOrderMatchTheFileText) {
    testing::ConfigGenerator generate(11);
    for (int i = 0; i < 100; ++i) {
        const Config c = generate.next();
        const Json json = Json::parse(config_json_text(c));
        const auto text = write_config_text(c);
        ASSERT_TRUE(text.ok());
        for (const auto& [table, keys] : file_keys(*text)) {
            if (table.empty()) {
                // The only key expected before the first header is schema_version.
                EXPECT_EQ(keys, std::vector<std::string>{"schema_version"});
            } else if (table == "apps") {
                // A bare [apps] header is expected only when there are no rules; otherwise each
                // rule has a header of its own.
                EXPECT_TRUE(json["apps"].empty());
            } else if (table.starts_with("apps.")) {
                continue;  // rule names may be quoted in the file
            } else {
                EXPECT_EQ(keys_of(json[table]), keys) << table;
            }
        }
        // The loop above skips the rule tables, so rules are checked here, first by count and then
        // by name.
        ASSERT_EQ(json["apps"].size(), c.apps.size());
        for (const auto& [name, rule] : c.apps) {
            const Json& r = json["apps"][name];
            // Compares both ways: a set field must be present and an unset one must be absent.
            EXPECT_EQ(r.contains("method"), rule.method.has_value()) << name;
            EXPECT_EQ(r.contains("ai_bar"), rule.ai_bar.has_value()) << name;
            // Reading a missing key of a const JSON object is undefined, so the value is looked up
            // only when the rule has it.
            if (rule.vietnamese) {
                EXPECT_EQ(r["vietnamese"], *rule.vietnamese) << name;
            }
        }
    }
}

}  // namespace
}  // namespace mirtel
