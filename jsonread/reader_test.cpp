/*
 * Checks that the reader accepts nesting up to its bound, refuses the next level, and reports why
 * and under which top-level key. Texts of a chosen depth are generated and fed to the document
 * reader for both document types, and to the event reader with a counting handler. One table of
 * depths drives the bound tests, so accepted and refused cases stay in step. Accepted texts are
 * compared with the library's own parse or with their dump.
 */
#include "jsonread/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonread/test_levels.h"

namespace mirtel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

enum class Shape { Arrays, Objects };

// `levels` containers around a number: "[[1]]" or {"k":{"k":1}}.
std::string nested(std::size_t levels, Shape shape) {
    std::string text;
    // An object level takes six characters, five to open and one to close, and the number takes
    // one: three levels need 19. Array levels take two, so they fit as well.
    text.reserve(levels * 6 + 1);
    for (std::size_t i = 0; i < levels; ++i) text += shape == Shape::Arrays ? "[" : R"({"k":)";
    text += "1";
    text.append(levels, shape == Shape::Arrays ? ']' : '}');
    return text;
}

struct DepthRow {
    std::size_t levels;
    bool read;
};

// The rows straddle MAX_JSON_DEPTH, which is 32, and have to move with it. The 100,000 row shows
// that the refusal comes while reading, before such a value exists; refused rows are never handed
// to json::parse.
constexpr DepthRow DEPTHS[] = {
    {0, true}, {1, true}, {31, true}, {32, true}, {33, false}, {100'000, false},
};

TEST(ReadJson, ReadsUpToTheBoundAndNoFurther) {
    for (const Shape shape : {Shape::Arrays, Shape::Objects}) {
        for (const auto& row : DEPTHS) {
            const std::string text = nested(row.levels, shape);
            const auto what =
                std::to_string(row.levels) + (shape == Shape::Arrays ? " arrays" : " objects");
            const auto plain = read_json<json>(text);
            const auto ordered = read_json<ordered_json>(text);
            ASSERT_EQ(plain.ok(), row.read) << what;
            ASSERT_EQ(ordered.ok(), row.read) << what;
            if (row.read) {
                EXPECT_EQ(plain.value(), json::parse(text)) << what;
                EXPECT_EQ(ordered->dump(), text) << what;
            } else {
                EXPECT_EQ(plain.error().fault, JsonFault::TooDeep) << what;
                // Arrays have no keys, so no member can be named. With objects every level uses
                // the key "k", and the one kept is that of the top object.
                const auto member =
                    shape == Shape::Objects ? std::optional<std::string>("k") : std::nullopt;
                EXPECT_EQ(plain.error().member, member) << what;
                EXPECT_TRUE(parse_json(text).is_discarded()) << what;
            }
        }
    }
}

// The measured fault: a member deep enough to overflow the stack when the ordered
// object grows for the next key and copies it.
TEST(ReadJson, NamesTheMemberThatWentTooDeepEvenWhenMoreKeysFollow) {
    for (const Shape shape : {Shape::Arrays, Shape::Objects}) {
        for (const auto& row : DEPTHS) {
            // The top object is one level, so its members may hold one level less.
            const std::string text = R"({"first":true,"deep":)" + nested(row.levels, shape) +
                                     R"(,"after":[1,2],"last":"x"})";
            const auto what = std::to_string(row.levels);
            const auto read = read_json<ordered_json>(text);
            // With 31 inner levels the total is 32 and the text reads; with 32 it is 33 and is
            // refused.
            const bool fits = row.levels + 1 <= MAX_JSON_DEPTH;
            ASSERT_EQ(read.ok(), fits) << what;
            if (fits) {
                EXPECT_EQ(read->dump(), text) << what;  // and in the order sent
            } else {
                EXPECT_EQ(read.error().fault, JsonFault::TooDeep) << what;
                // The parser stops inside "deep", so the later keys never replace it as the
                // remembered member.
                EXPECT_EQ(read.error().member, "deep") << what;
            }
        }
    }
    // One level more allowed, as for a call's arguments: a member of 32 levels reads.
    const std::string text = R"({"deep":)" + nested(32, Shape::Arrays) + R"(,"more":1})";
    EXPECT_TRUE(read_json<ordered_json>(text, MAX_JSON_DEPTH + 1).ok());
    EXPECT_FALSE(read_json<ordered_json>(text).ok());
}

TEST(ReadJson, RefusesWhatIsNotJson) {
    // Beyond plain syntax errors, the list holds a number too large for a double, invalid UTF-8, a
    // raw control character inside a string, and text left over after a complete value.
    const std::vector<std::string> texts = {
        "",
        "{",
        "[1,]",
        "1 2",
        "{\"a\" 1}",
        "nul",
        "[1e999999]",
        "\"\xC3\x28\"",
        "{\"a\":1}}",
        "\xEF\xBB\xBF{}x",
        "[\"a\x01\"]",
    };
    for (const auto& text : texts) {
        const auto read = read_json<json>(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().fault, JsonFault::NotJson) << text;
        EXPECT_TRUE(parse_json<ordered_json>(text).is_discarded()) << text;
    }
    // A fault inside a member names it; one between members does not.
    EXPECT_EQ(read_json<json>(R"({"a":[1,}, "b":2})").error().member, "a");
    // Here the array has closed before the second comma, so the depth is back to 1 and "a" no
    // longer counts as being read. In the line above the array is still open at depth 2.
    EXPECT_EQ(read_json<json>(R"({"a":[1],, "b":2})").error().member, std::nullopt);
}

TEST(ReadJson, ScalarsAndEmptyContainers) {
    for (const std::string text : {"1", "-2.5", "\"t\"", "null", "true", "[]", "{}", " [ ] "}) {
        const auto read = read_json<json>(text);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(read.value(), json::parse(text)) << text;
    }
}

TEST(SaxReadJson, TheHandlerSeesNothingPastTheBound) {
    for (const auto& row : DEPTHS) {
        testing::Levels counter;
        EXPECT_EQ(sax_read_json(nested(row.levels, Shape::Objects), counter), row.read)
            << row.levels;
        // The refused container is not passed on, so the handler counts 32 opened for both 33 and
        // 100,000 levels. The number sits innermost and is reached only when the text fits.
        EXPECT_EQ(counter.opened, std::min(row.levels, MAX_JSON_DEPTH)) << row.levels;
        EXPECT_EQ(counter.values, row.read ? 1u : 0u) << row.levels;
    }
    testing::Levels limited;
    EXPECT_FALSE(sax_read_json("[[[1]]]", limited, 2));
    // The third array is refused before the handler hears of it, so the deepest level seen equals
    // the bound of 2.
    EXPECT_EQ(limited.deepest, 2u);
    testing::Levels refused;
    EXPECT_FALSE(sax_read_json("[1] x", refused));  // the whole text must be JSON
}

}  // namespace
}  // namespace mirtel
