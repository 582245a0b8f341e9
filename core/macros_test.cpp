/*
 * Tests for the macro table: reading its text form, rejecting bad lines, writing pairs back,
 * inserting by app, listing by prefix and looking words up. Most tests walk a table of rows and
 * compare exact results. Text goes through parsed(), which turns a parse error into a test
 * failure, and dump() flattens the resulting table into one string, so a single comparison covers
 * the pairs, their sections and their order.
 */
#include "core/macros.h"

#include <gtest/gtest.h>

#include <string>

namespace mirtel {
namespace {

// The failure recorded here does not stop the test: the caller goes on with an empty table, so it
// must not assume that a pair is there.
MacroTable parsed(std::string_view text) {
    auto result = MacroTable::parse(text);
    if (auto* error = std::get_if<MacroParseError>(&result)) {
        ADD_FAILURE() << "parse of \"" << text << "\" failed: " << error->fmt();
        return {};
    }
    return std::get<MacroTable>(std::move(result));
}

// Global pairs come first, then each app's name in brackets with its pairs. Expansions are written
// raw, so an unescaped line feed shows up as a real one.
std::string dump(const MacroTable& t) {
    std::string out;
    for (const auto& [k, v] : t.global.sorted()) out += k + "=" + v + ";";
    for (const auto& [app, map] : t.apps) {
        out += "[" + app + "]";
        for (const auto& [k, v] : map.sorted()) out += k + "=" + v + ";";
    }
    return out;
}

// In the sections row, [ * ] switches back to the global pairs and [ZALO.exe] reopens zalo.exe, so
// a=3 replaces a=1 and c=4 joins it. In the escapes row, backslash-n becomes a line feed and a
// doubled backslash a single one, while backslash-t and a final backslash stay as typed.
TEST(MacroParse, Texts) {
    struct Row {
        const char* what;
        std::string text;
        std::string table;
    } rows[] = {
        {"empty text", "", ""},
        {"comments and blank lines", "# a comment\n\n   \n\t\n#x\ty\n", ""},
        {"key is trimmed, expansion is not", "  btw \t by the way \n", "btw= by the way ;"},
        {"key stored lower-cased, later entry wins", "Btw\tBy the way\nBTW\tbetter\n",
         "btw=better;"},
        {"further tabs belong to the expansion", "a\tb\tc\n", "a=b\tc;"},
        {"indented hash with a tab is an entry", "  #x\ty\n", "#x=y;"},
        {"escapes", "a\ta\\nb\nb\ta\\\\nb\nc\ta\\tb\nd\tx\\\n", "a=a\nb;b=a\\nb;c=a\\tb;d=x\\;"},
        {"Windows line endings", "btw\tby the way\r\n[Word.EXE]\r\nhi\tchào\r\r\n",
         "btw=by the way;[word.exe]hi=chào;"},
        {"no final line feed", "a\tb", "a=b;"},
        {"sections and the star", "[zalo.exe]\na\t1\n[ * ]\nb\t2\n[ZALO.exe]\na\t3\nc\t4\n",
         "b=2;[zalo.exe]a=3;c=4;"},
        {"header-looking line with a tab is an entry", "[x]\ty\n", "[x]=y;"},
        {"Vietnamese key lower-cased", "ĐC\tđược\n", "đc=được;"},
    };
    for (const Row& r : rows) EXPECT_EQ(dump(parsed(r.text)), r.table) << r.what;
}

TEST(MacroParse, BadLines) {
    struct Row {
        const char* what;
        std::string text;
        // Counted from 1, with comments and blank lines included.
        std::uint64_t line;
    } rows[] = {
        {"indented hash without a tab", "  # not a comment\n", 1},
        {"plain text", "a\tb\nhello\n", 2},
        {"empty key", " \tx\n", 1},
        {"empty expansion", "x\t\n", 1},
        {"empty brackets", "[]\n", 1},
        {"spaces in brackets", "[   ]\n", 1},
        {"no closing bracket", "[word.exe\n", 1},
        {"text after the bracket", "[word.exe] x\n", 1},
        {"a lone bracket", "[\n", 1},
        {"numbering counts comments", "a\tb\n# c\nbad\n", 3},
        {"bytes that are not UTF-8", "a\tb\nc\t\xFF\n", 2},
        {"CRLF numbering", "a\tb\r\n\r\nbad\r\n", 3},
    };
    for (const Row& r : rows) {
        auto result = MacroTable::parse(r.text);
        // Must be fatal: std::get on the other alternative would throw.
        ASSERT_TRUE(std::holds_alternative<MacroParseError>(result)) << r.what;
        EXPECT_EQ(std::get<MacroParseError>(result).line, r.line) << r.what;
    }
    EXPECT_EQ(MacroParseError{3}.fmt(), "dòng 3: cần dạng `tắt<TAB>đầy đủ`");
}

TEST(MacroLines, WriteThenParseGivesThePairBack) {
    struct Row {
        std::string key, expansion;
        std::string line;
        // Kept apart from key and expansion because two rows do not survive the trip unchanged.
        std::string key_back, expansion_back;
    } rows[] = {
        {"k", "a\nb\\c", "k\ta\\nb\\\\c\n", "k", "a\nb\\c"},
        {"k", "x\r", "k\tx\r\n", "k", "x"},  // a carriage return at the end is lost
        {" k ", "v", " k \tv\n", "k", "v"},  // the key comes back trimmed
        {"k", "\\n", "k\t\\\\n\n", "k", "\\n"},
    };
    for (const Row& r : rows) {
        std::string line = format_macro_line(r.key, r.expansion);
        EXPECT_EQ(line, r.line);
        MacroTable t = parsed(line);
        // Stops before sorted()[0] could index an empty list.
        ASSERT_EQ(t.global.size(), 1u) << line;
        EXPECT_EQ(t.global.sorted()[0], (MacroPair{r.key_back, r.expansion_back})) << line;
    }
    EXPECT_EQ(format_macro_lines({}), "");
    EXPECT_EQ(format_macro_lines({{"a", "1"}, {"b", "2"}}), "a\t1\nb\t2\n");
}

TEST(MacroTableInsert, SectionsAndCount) {
    MacroTable t;
    // An empty app name means the global pairs.
    t.insert("", "Btw", "by the way");
    t.insert("Zalo.EXE", "hi", "xin chào");
    t.insert("zalo.exe", "HI", "chào");
    EXPECT_EQ(dump(t), "btw=by the way;[zalo.exe]hi=chào;");
    // One global pair and one for zalo.exe: the third insert replaced the second, as app and key
    // ignore case.
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(to_macro_items(t.apps["zalo.exe"].sorted(), "zalo.exe"),
              (std::vector<MacroEntry>{{"hi", "chào", "zalo.exe"}}));
}

TEST(MacroMap, PrefixListing) {
    MacroMap m;
    // The expansion keeps the key's original case, which shows that only the key is lower-cased:
    // Đc is stored as đc with xĐc.
    for (const char* k : {"btw", "bta", "b", "Đc", "đcm"}) m.insert(k, std::string("x") + k);
    EXPECT_EQ(m.with_prefix("Bt"), (std::vector<MacroPair>{{"bta", "xbta"}, {"btw", "xbtw"}}));
    // The key b counts as its own prefix, beside bta and btw.
    EXPECT_EQ(m.with_prefix("b").size(), 3u);
    EXPECT_EQ(m.with_prefix("ĐC"), (std::vector<MacroPair>{{"đc", "xĐc"}, {"đcm", "xđcm"}}));
    // An empty prefix lists nothing rather than everything.
    EXPECT_TRUE(m.with_prefix("").empty());
}

TEST(MacroMap, CaseKeepingLookup) {
    MacroMap m;
    m.insert("btw", "by the way");
    m.insert("a", "anh ấy");
    m.insert("a1", "ánh");
    m.insert("đc", "được");
    m.insert("ư", "ừ");
    m.insert("e", "");
    m.insert("ij", "ǆ x");  // the first letter's upper case is one character here
    struct Row {
        std::u32string word;
        // No value means no such key; the key e has an empty expansion and still counts as found.
        std::optional<std::string> expansion;
    } rows[] = {
        {U"btw", "by the way"},
        {U"BTW", "BY THE WAY"},
        {U"Btw", "By the way"},
        {U"bTW", "by the way"},
        {U"A", "Anh ấy"},  // one letter in upper case: capitalised, not upper-cased
        {U"A1", "Ánh"},    // 1 is not upper case
        {U"ĐC", "ĐƯỢC"},
        {U"Đc", "Được"},
        {U"Ư", "Ừ"},
        {U"E", ""},
        {U"IJ", "Ǆ X"},
        {U"Ij", "Ǆ x"},
        {U"btx", std::nullopt},
        {U"", std::nullopt},
        {U"İ", std::nullopt},  // lower-cases to two characters
    };
    for (const Row& r : rows) {
        EXPECT_EQ(m.lookup(r.word), r.expansion) << std::string(r.word.begin(), r.word.end());
    }
    EXPECT_EQ(MacroMap{}.lookup(U"btw"), std::nullopt);
}

}  // namespace
}  // namespace mirtel
