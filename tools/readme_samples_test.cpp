// The sample config.toml and macros.txt in the README are read by the agent's own
// readers, so that a newcomer who copies them gets what the README says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/macros.h"

namespace mirtel {
namespace {

// The fenced blocks of the README that open with "```" followed by `info`.
std::vector<std::string> blocks(const std::string& info) {
    std::ifstream file(MIRTEL_README);
    std::vector<std::string> out;
    std::string line;
    std::string* open = nullptr;
    while (std::getline(file, line)) {
        if (open == nullptr && line == "```" + info) {
            open = &out.emplace_back();
        } else if (open != nullptr && line == "```") {
            open = nullptr;
        } else if (open != nullptr) {
            *open += line + "\n";
        }
    }
    return out;
}

TEST(ReadmeSamples, ConfigurationIsReadAsTheReadmeSays) {
    const auto found = blocks("toml");
    ASSERT_EQ(found.size(), 1u) << "one ```toml block, the sample config.toml";
    auto parsed = Config::parse(found[0]);
    ASSERT_TRUE(parsed.ok()) << found[0];
    const Config& c = *parsed;
    EXPECT_EQ(c.typing.tone_style, ToneStyle::New);
    EXPECT_TRUE(c.diagnostics.log);
    ASSERT_TRUE(c.apps.contains("zalo.exe"));
    EXPECT_EQ(c.apps.at("zalo.exe").method, Method::Vni);
    // Keys the sample leaves out keep their defaults.
    EXPECT_EQ(c.keys, Config::defaults().keys);
}

TEST(ReadmeSamples, MacrosAreReadAsTheReadmeSays) {
    const auto found = blocks("text macros.txt");
    ASSERT_EQ(found.size(), 1u) << "one ```text macros.txt block, the sample macros.txt";
    auto parsed = MacroTable::parse(found[0]);
    ASSERT_TRUE(std::holds_alternative<MacroTable>(parsed))
        << std::get<MacroParseError>(parsed).fmt();
    const MacroTable& table = std::get<MacroTable>(parsed);
    EXPECT_EQ(table.size(), 3u);
    const std::string* vn = table.global.find("vn");
    ASSERT_NE(vn, nullptr);
    EXPECT_EQ(*vn, "Việt Nam");
    ASSERT_TRUE(table.apps.contains("zalo.exe"));
    EXPECT_NE(table.apps.at("zalo.exe").find("dc"), nullptr);
}

}  // namespace
}  // namespace mirtel
