#include "hookcore/transforms.h"

#include <gtest/gtest.h>

#include "core/unicode.h"

namespace mirtel {
namespace {

struct Row {
    const char* text;
    const char* expected;  // nullptr: no result
};

void check(SelectionAction action, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        const auto got = rewrite_selection(action, row.text);
        if (row.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << row.text << " gave " << got.value_or("");
        } else {
            ASSERT_TRUE(got.has_value()) << row.text;
            EXPECT_EQ(*got, row.expected) << row.text;
        }
    }
}

TEST(Transforms, RemoveDiacritics) {
    check(SelectionAction::RemoveDiacritics,
          {
              {.text = "Tiếng Việt", .expected = "Tieng Viet"},
              {.text = "ĐẠI đường", .expected = "DAI duong"},
              {.text = "xin chào Tiếng Việt", .expected = "xin chao Tieng Viet"},
              // Decomposed input, and a mark outside U+0300-036F that stays (U+1DC4).
              {.text = "a\u0301\u1DC4", .expected = "a\u1DC4"},
              {.text = "plain", .expected = "plain"},
          });
}

TEST(Transforms, ChangeCaseCycles) {
    check(SelectionAction::ChangeCase,
          {
              {.text = "việt nam", .expected = "Việt Nam"},
              {.text = "Việt Nam", .expected = "VIỆT NAM"},
              {.text = "VIỆT NAM", .expected = "việt nam"},
              {.text = "it's", .expected = "It's"},
              {.text = "it’s", .expected = "It’s"},
              {.text = "e-mail", .expected = "E-Mail"},
              {.text = "3d", .expected = "3d"},
              {.text = "mIxEd", .expected = "MIXED"},
              {.text = "123", .expected = "123"},
              // Composite Unicode lower case (decomposed marks) differs from its NFC
              // lower form, so it goes to UPPER CASE, composed.
              {.text = "vie\u0323\u0302t", .expected = "VIỆT"},
              // Full mappings and the final sigma.
              {.text = "straße", .expected = "Straße"},
              {.text = "ΟΔΟΣ", .expected = "οδο\u03C2"},
          });
    // ß title-cases by its full upper mapping at a word start: "SS".
    EXPECT_EQ(unicode::encode_utf8(title_case(U"ßa")), "SSa");
}

TEST(Transforms, ConvertCharset) {
    // "Tiếng Việt" typed in TCVN3 and in VNI-Windows, one character per byte.
    check(SelectionAction::ConvertCharset, {
                                               {.text = "TiÕng ViÖt", .expected = "Tiếng Việt"},
                                               {.text = "Tieáng Vieät", .expected = "Tiếng Việt"},
                                               {.text = "plain ascii", .expected = nullptr},
                                               {.text = "Tiếng Việt", .expected = nullptr},
                                           });
}

}  // namespace
}  // namespace mirtel
