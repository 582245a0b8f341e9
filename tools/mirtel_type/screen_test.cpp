#include "screen.h"

#include <gtest/gtest.h>

#include "utf8.h"

namespace mirtel {
namespace {

struct Row {
    const char* keys;
    const char* shown;
};

TEST(TypeText, ShowsWhatTheApplicationHolds) {
    const Row rows[] = {
        {"tieengs Vieetj", "tiếng Việt"},
        {"Tieengs Vieetj", "Tiếng Việt"},
        {"", ""},
        {"<<<", ""},
        {"ab<<<c", "c"},
        {"vieejt<", "việ"},
        {"vieejt<<s", "ví"},
        {"nguwowif ta ddi hoc5 nhaf", "người ta đi hoc5 nhà"},
    };
    for (const Row& row : rows) {
        Engine engine;
        engine.options = EngineOptions{.tone_style = ToneStyle::Old, .method = Method::Telex};
        EXPECT_EQ(utf8_encode(type_text(engine, utf8_decode(row.keys))), row.shown) << "keys: " << row.keys;
    }
}

}  // namespace
}  // namespace mirtel
