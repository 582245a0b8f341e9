/*
 * Runs sequences of character codes straight through apply_char, with no window or second process,
 * and compares the text left at the end with a table.
 */
#include "testkit/testwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace mirtel::testwin {
namespace {

struct Row {
    const wchar_t* before;
    std::vector<char32_t> chars;
    const wchar_t* after;
};

TEST(TestWindowText, CharacterMessagesEditTheTextLikeAnEditBox) {
    // The emoji rows cover both ways in: 0x1F600 as one code, and 0xD83D then 0xDE00 as two. One
    // backspace must remove both units either way.
    const Row rows[] = {
        {.before = L"", .chars = {U'a', U'b'}, .after = L"ab"},
        {.before = L"ab", .chars = {U'\b'}, .after = L"a"},
        {.before = L"", .chars = {U'\b', U'\b'}, .after = L""},
        {.before = L"vie", .chars = {U'\b', 0x1EC7}, .after = L"việ"},
        {.before = L"x", .chars = {0x1F600}, .after = L"x\U0001F600"},
        {.before = L"x\U0001F600", .chars = {U'\b'}, .after = L"x"},
        {.before = L"", .chars = {0xD83D, 0xDE00, U'\b'}, .after = L""},
        {.before = L"a", .chars = {U'\r', U'\t'}, .after = L"a\n\t"},
        {.before = L"a", .chars = {0x01, 0x7F, 0x1B}, .after = L"a"},
        {.before = L"", .chars = {0xC0, 0xFF}, .after = L"\u00C0\u00FF"},
    };
    for (const Row& row : rows) {
        std::wstring text = row.before;
        for (const char32_t c : row.chars) apply_char(text, c);
        // A mismatch doesn't stop the loop, so later rows still run; the starting text in the
        // message tells which row failed.
        EXPECT_EQ(text, row.after)
            << "before \"" << testkit::to_utf8(row.before) << "\", got \"" << testkit::to_utf8(text)
            << "\", expected \"" << testkit::to_utf8(row.after) << "\"";
    }
}

}  // namespace
}  // namespace mirtel::testwin
