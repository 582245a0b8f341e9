/*
 * Checks the text helpers mostly through tables of inputs and expected results, with the emphasis
 * on boundaries: length limits, digits touching letters, separators, and Unicode white space. Each
 * table loop streams its input text into the failure message, which identifies the row. The
 * expectations are exact, so changing a label, its order or the warning's wording breaks them.
 */
#include "ai/checks.h"

#include <gtest/gtest.h>

namespace mirtel {
namespace {

using Labels = std::vector<std::string>;

// Appends whole units, so a multi-byte character is never split.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// 8000 times "ư" is 16000 bytes yet within the limit, and the four-byte emoji counts as one
// character after 7999 letters.
TEST(TextLimit, CountsCharactersNotBytes) {
    EXPECT_TRUE(within_text_limit(repeat("ư", 8000)));
    EXPECT_FALSE(within_text_limit(repeat("ư", 8001)));
    EXPECT_TRUE(within_text_limit(repeat("a", 7999) + "😀"));
    EXPECT_FALSE(within_text_limit(repeat("a", 8001)));
    EXPECT_TRUE(within_text_limit(""));
}

TEST(SensitiveLabels, Table) {
    struct Row {
        std::string text;
        Labels expected;
    };
    // In the row with 45 spaces the number starts at index 49, so the window begins at 9 and holds
    // only spaces. The 19-digit row sums to 4 + 9 + 18 = 31 and fails the checksum. The last rows
    // fix label order and show that a repeated label appears once.
    const Row rows[] = {
        {"STK: 1234 567 890", {"số tài khoản"}},
        {"số tài khoản 12345678 nhé", {"số tài khoản"}},
        {"Tài khoản số: 1234-5678-9", {"số tài khoản"}},
        {"tk:12345678", {"số tài khoản"}},
        {"stk " + std::string(45, ' ') + "12345678", {}},  // the word is too far before
        {"CCCD 012345678901", {"số CCCD"}},
        {"mã 112345678901", {}},
        {"ABC012345678901", {}},
        {"012345678901x", {}},
        {"thẻ 4111 1111 1111 1111", {"số thẻ"}},
        {"stk 4111111111111111", {"số tài khoản"}},
        {"thẻ 4111111111111112", {}},
        {"4111111111111111111", {}},  // 19 digits failing the check
        {"Mật khẩu: abc", {"mật khẩu"}},
        {"PASSWORD: x", {"mật khẩu"}},
        {"mật khẩu là 123", {"mật khẩu"}},
        {"pass:1", {"mật khẩu"}},
        {"đổi mật khẩu đi", {}},
        {"tài liệu MẬT", {"dấu MẬT"}},
        {"MẬT", {"dấu MẬT"}},
        {"TÀI LIỆU MẬT.", {"dấu MẬT"}},
        {"TỐI MẬT", {"dấu MẬT"}},
        {"bí mật", {}},
        {"BÍMẬT", {}},
        {"MẬT2", {"dấu MẬT"}},
        {"stk 12345678, mật khẩu: x, TUYỆT MẬT", {"số tài khoản", "mật khẩu", "dấu MẬT"}},
        {"stk 12345678 và stk 87654321", {"số tài khoản"}},
        {"", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(sensitive_labels(row.text), row.expected) << row.text;
}

TEST(NumbersAndLinks, Sets) {
    using Set = std::set<std::string>;
    EXPECT_EQ(numbers_in("Hẹn 8h30 ngày 10/12/2024"), (Set{"8", "30", "10", "12", "2024"}));
    EXPECT_EQ(numbers_in("giá 1.000.000 đ hay 1,000,000"), (Set{"1000000"}));
    EXPECT_EQ(numbers_in("A12 B 007 500k x"), (Set{"2", "007", "500"}));
    // A dot or comma without a digit right after it ends the number.
    EXPECT_EQ(numbers_in("3. 4, 5-"), (Set{"3", "4", "5"}));
    EXPECT_EQ(numbers_in("12:30-13g15"), (Set{"12", "30", "13", "15"}));
    EXPECT_EQ(numbers_in("v2.0abc 9"), (Set{"0", "9"}));  // the 2 follows a letter
    // Case is folded and outer punctuation removed, so the comma after the address and the "!"
    // after the mail are gone.
    EXPECT_EQ(links_in("Xem HTTPS://Mirtel.VN/Tai, hoặc www.a.vn. Mail: An@B.com!"),
              (Set{"an@b.com", "https://mirtel.vn/tai", "www.a.vn"}));
    // The first word has a dot but no "@", the second loses its "@" in trimming, and the path has
    // no "://".
    EXPECT_EQ(links_in("a.b không, @x cũng không, (/path/) không"), Set{});
}

TEST(AnswerWarning, Table) {
    struct Row {
        std::string_view original;
        std::string_view answer;
        std::optional<std::string> expected;
    };
    // Numbers are listed before links, hence 5 ahead of the addresses. Differences of case,
    // grouping or trailing comma give no warning.
    const Row rows[] = {
        {"Hẹn 8h30 ngày 10/12", "Hẹn 9h30 ngày 10/12",
         "Khác bản gốc ở: 8, 9. Xem kỹ trước khi thay."},
        {"giá 1.000.000 đ", "giá 1,000,000 đ", std::nullopt},
        {"Xem HTTPS://Mirtel.VN/x,", "xem https://mirtel.vn/x", std::nullopt},
        {"gửi a@b.vn lúc 5", "gửi c@b.vn",
         "Khác bản gốc ở: 5, a@b.vn, c@b.vn. Xem kỹ trước khi thay."},
        {"", "", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(answer_warning(row.original, row.answer), row.expected) << row.original;
}

TEST(KeepOuterWhitespace, Table) {
    struct Row {
        std::string_view original;
        std::string_view answer;
        std::string_view expected;
    };
    // U+3000 takes three bytes and U+00A0 two, so that row fails if the offsets are taken in
    // characters instead of bytes. An all-space answer leaves just the original's outer spaces.
    const Row rows[] = {
        {"  xin chào\n", "Xin chào!  ", "  Xin chào!\n"},
        {"   ", "bất kỳ ", "bất kỳ "},
        {"", " a ", " a "},
        {"\u3000a\u00A0", "\n b \n", "\u3000b\u00A0"},
        {" a ", "   ", "  "},
        {"a", " b ", "b"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(keep_outer_whitespace(row.original, row.answer), row.expected) << row.original;
}

// Tests both sides of each threshold, where an off-by-one would show.
TEST(CompareBox, Widths) {
    EXPECT_EQ(compare_box(199).width, 520.0);
    EXPECT_EQ(compare_box(200).width, 700.0);
    EXPECT_EQ(compare_box(800).width, 700.0);
    EXPECT_EQ(compare_box(801).width, 860.0);
    EXPECT_EQ(compare_box(801).max_height, 480.0);
    EXPECT_FALSE(compare_box(801).fit);
    EXPECT_TRUE(compare_box(0).fit);
}

}  // namespace
}  // namespace mirtel
