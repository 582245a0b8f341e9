// A call's body read as its arguments: JSON or bytes, and the depth bound checked
// before any value is built.
#include "bridge/args.h"

#include <gtest/gtest.h>

#include <string>

#include "jsonread/reader.h"

namespace mirtel::bridge {
namespace {

std::string arrays(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

std::string objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
}

const std::string TOO_DEEP = "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";

struct DepthRow {
    std::size_t levels;
    bool read;
};

// Levels of the value under its key; the argument object around it is not counted.
constexpr DepthRow DEPTHS[] = {{31, true}, {32, true}, {33, false}, {100'000, false}};

TEST(ReadPayload, AValueMayHoldTheBoundAndNoMore) {
    for (const auto& row : DEPTHS) {
        const std::string value = arrays(row.levels);
        const auto payload = read_payload("edit_config", true,
                                          R"({"path":["typing","method"],"value":)" + value + "}");
        ASSERT_EQ(payload.ok(), row.read) << row.levels;
        if (row.read) {
            const Args args("edit_config", payload.value());
            EXPECT_EQ(args.value("value").value().dump(), value) << row.levels;
            EXPECT_EQ(args.texts("path").value(), (std::vector<std::string>{"typing", "method"}));
        } else {
            EXPECT_EQ(payload.error(),
                      "invalid args `value` for command `edit_config`: " + TOO_DEEP)
                << row.levels;
        }
    }
}

// Deep objects in a member with more keys after it: the case that overflowed the
// stack while the ordered object grew for the next key.
TEST(ReadPayload, AMemberFollowedByMoreKeysIsNamedWhenTooDeep) {
    for (const auto& row : DEPTHS) {
        const auto payload = read_payload(
            "edit_config", true,
            R"({"deep":)" + objects(row.levels) + R"(,"path":["apps","zalo.exe"],"value":"vni"})");
        ASSERT_EQ(payload.ok(), row.read) << row.levels;
        if (row.read) {
            const Args args("edit_config", payload.value());
            EXPECT_EQ(args.text("value").value(), "vni");
            EXPECT_EQ(args.value("deep").value().dump(), objects(row.levels));
        } else {
            EXPECT_EQ(payload.error(), "invalid args `deep` for command `edit_config`: " + TOO_DEEP)
                << row.levels;
        }
    }
}

TEST(ReadPayload, BytesNoArgumentsAndWhatIsNotJson) {
    const auto bytes = read_payload("preview_typing", false, "keys=a");
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::get<Bytes>(bytes.value()).data, "keys=a");
    // Any bytes at all, however deep they would read as JSON.
    EXPECT_TRUE(read_payload("preview_typing", false, std::string(100'000, '[')).ok());

    const auto none = read_payload("take_tab", true, "");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(std::get<Json>(none.value()).is_null());

    for (const std::string text : {"{keys", "{\"keys\":\"a\"} x", "\"\xFF\""}) {
        const auto broken = read_payload("preview_typing", true, text);
        ASSERT_FALSE(broken.ok()) << text;
        EXPECT_EQ(broken.error(),
                  "invalid args for command `preview_typing`: the arguments are not JSON");
    }
    // Too deep outside any key: there is no key to name.
    EXPECT_EQ(read_payload("preview_typing", true, arrays(40)).error(),
              "invalid args for command `preview_typing`: " + TOO_DEEP);
}

}  // namespace
}  // namespace mirtel::bridge
