/*
 * Checks the Word editing path from its text helpers up to a whole run, with a fake document in
 * place of Word. Table tests feed strings and offsets to the normalising, edit-finding and
 * edit-shifting functions; probe tests search for positions that report no text; the last group
 * drives word_way from reading the selection to setting it again. The fake records its calls, so
 * several tests pin the order and number of calls as well as the resulting text. Edits and hidden
 * positions count from the start of the selection, while recorded calls carry document positions.
 */
#include "ai/word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ai/word_test_kit.h"

namespace mirtel {
namespace {

using test::FakeWordDocument;

// A missing edit list prints as "none" and an empty one as an empty string, so the tables can tell
// "the texts do not correspond" from "nothing to change".
std::string show(const std::optional<std::vector<WordEdit>>& edits) {
    if (!edits) return "none";
    std::string out;
    for (const WordEdit& e : *edits) {
        out += "{" + e.text + " " + std::to_string(e.start) + " " + std::to_string(e.end) + "}";
    }
    return out;
}

// Flattens the result variant to one line, such as "done selected 1". The last return catches
// whatever is neither WordDone nor LoggedFallback, so a new alternative would also print as
// "silent".
std::string show(const WordWayResult& result) {
    if (const auto* done = std::get_if<WordDone>(&result)) {
        return std::string("done ") + (done->selected ? "selected " : "unselected ") +
               std::to_string(done->steps);
    }
    if (const auto* logged = std::get_if<LoggedFallback>(&result)) {
        return "logged " + com_error_text(logged->error);
    }
    return "silent";
}

// The cell mark "\r\a" shrinks to "\a" first, which is why its "\r" does not turn into a line feed
// in compare_normalise. A lone "\r" survives cell_normalise. An error without text prints just its
// code, padded to eight hex digits.
TEST(WordText, Normalisations) {
    EXPECT_EQ(cell_normalise("a\r\ab\r\a\rc"), "a\ab\a\rc");
    EXPECT_EQ(compare_normalise("a\r\ab\rc\vd"), "a\ab\nc\nd");
    EXPECT_EQ(normalise_line_breaks("a\r\nb\rc\nd\r\r\n"), "a\nb\nc\nd\n\n");
    EXPECT_EQ(word_units("\U0001F600\r\a"), u"\U0001F600\a");
    EXPECT_EQ(com_error_text({.code = -2147352567, .text = "Lỗi"}), "Lỗi (0x80020009)");
    EXPECT_EQ(com_error_text({.code = 5, .text = ""}), "0x00000005");
}

TEST(WordEdits, Table) {
    struct Row {
        const char* name;
        const char* word;
        const char* original;
        const char* answer;
        const char* edits;
    };
    // Offsets are UTF-16 units of the document text, with a cell mark counted as one: the emoji
    // fills 0 and 1 and the space 2, so the next word starts at 3. An edit whose original words
    // are not in the document is dropped, as with "nắng" here. The agreement limit is inclusive:
    // "abc " covers 4 of 8 characters and gives an empty list, but 4 of 9 gives none.
    const Row rows[] = {
        {"one changed word", "Tôi đi học.", "Tôi đi học.", "Tôi đi chơi.", "{chơi 7 10}"},
        {"two edits in text order", "một hai ba", "một hai ba", "MỘT hai BA", "{MỘT 0 3}{BA 8 10}"},
        {"UTF-16 units", "\U0001F600 học", "\U0001F600 học", "\U0001F600 chơi", "{chơi 3 6}"},
        {"paragraph mark is a line feed", "ab\rcd", "ab\r\ncd", "ab\r\nce", "{ce 3 5}"},
        {"a line break replaced", "ab\rcd", "ab\ncd", "ab cd", "{  2 3}"},
        {"a line feed written as CR", "ab cd", "ab cd", "ab\ncd", "{\r 2 3}"},
        {"manual line break", "ab\vcd", "ab\ncd", "ab\nce", "{ce 3 5}"},
        {"cell mark is one position", "ab\r\acd ef", "ab\ncd ef", "ab\ncd eg", "{eg 6 8}"},
        {"a change outside any anchor", "Hôm nay trời mưa rất to", "Hôm nay trời nắng rất to",
         "Hôm nay trời nóng rất lắm", "{lắm 21 23}"},
        {"nothing changes", "abc", "abc", "abc", ""},
        {"only line breaks differ", "ab\rcd", "ab\r\ncd", "ab\ncd", ""},
        {"exactly half agrees", "abc xxxx", "abc defg", "abc defh", ""},
        {"less than half agrees", "abc xxxxx", "abc defgh", "abc defgi", "none"},
        {"another text", "Một đoạn khác hẳn", "Tôi đi học", "Tôi đi chơi", "none"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(show(word_edits(row.word, row.original, row.answer)), row.edits) << row.name;
    }
}

TEST(WordEditsOverlap, Table) {
    struct Row {
        std::int64_t a, b;
        std::vector<std::int64_t> hidden;
        std::optional<std::pair<std::int64_t, std::int64_t>> moved;
    };
    using P = std::pair<std::int64_t, std::int64_t>;
    // Text offsets skip hidden positions, document positions do not. With position 2 hidden,
    // offsets 3 to 5 become 4 to 6, and an empty edit at 2 lands after the hidden position, at 3.
    // A hidden position strictly inside the moved range yields nullopt: with {0, 5}, offset 3 maps
    // to 4 and offset 4 to 6, so 3 to 5 would swallow position 5. One just at the end does not
    // count.
    const Row rows[] = {
        {0, 2, {}, P{0, 2}},       {0, 2, {2}, P{0, 2}},    {3, 5, {2}, P{4, 6}},
        {1, 3, {2}, std::nullopt}, {2, 2, {2}, P{3, 3}},    {1, 1, {2}, P{1, 1}},
        {0, 1, {0, 1}, P{2, 3}},   {1, 2, {0, 5}, P{2, 3}}, {3, 5, {0, 5}, std::nullopt},
        {4, 5, {0, 5}, P{6, 7}},
    };
    for (const Row& row : rows) {
        const auto moved =
            word_edits_overlap({.text = "x", .start = row.a, .end = row.b}, row.hidden);
        // Presence is asserted first because the lines below dereference both optionals.
        ASSERT_EQ(moved.has_value(), row.moved.has_value()) << row.a << ".." << row.b;
        if (!moved) continue;
        EXPECT_EQ(P(moved->start, moved->end), *row.moved) << row.a << ".." << row.b;
        EXPECT_EQ(moved->text, "x");
    }
}

// The bound an honest document stays within.
std::int64_t read_bound(std::int64_t span, std::int64_t text_length) {
    std::int64_t log = 0;
    while ((std::int64_t{1} << log) < span) ++log;
    // The difference between span and text length is the number of hidden positions. Each is
    // allowed one bisection of the span, plus one more bisection and a single read. For span 5 and
    // length 4, log is 3, giving (1 + 1) * 3 + 1 = 7 reads.
    return (span - text_length + 1) * log + 1;
}

TEST(WordProbe, FindsHiddenPositionsByBisection) {
    struct Row {
        std::string before;  // document text before the selection
        std::string selected;
        HiddenPositions hidden;
    };
    // Builds 64 hidden positions, one fewer than the count the next test expects to be refused, in
    // runs of three separated by "ab". The loop below derives the same layout by arithmetic: 2, 3,
    // 4, 7, 8, 9 and so on.
    const std::string many = [] {
        std::string s;
        for (int i = 0; i < 64; ++i) s += (i % 3 == 0) ? "ab\x01" : "\x01";
        return s + "tail";
    }();
    HiddenPositions many_hidden;
    for (std::int64_t p = 0, i = 0; i < 64; ++i) {
        p += (i % 3 == 0) ? 2 : 0;
        many_hidden.push_back(p++);
    }
    // The literals are split after "\x01" because a hex escape takes in every hex digit that
    // follows, so a joined "\x01abc" would not mean a hidden position and three letters.
    const Row rows[] = {
        {"", "abc", {}},
        {"",
         "\x01"
         "abc",
         {0}},
        {"", "abc\x01", {3}},
        {"",
         "a\x01"
         "b\x01\x01"
         "c",
         {1, 3, 4}},
        {"", "ab\r\acd\x01", {5}},
        {"zz",
         "ab\x01"
         "c",
         {2}},
        {"", many, many_hidden},
    };
    for (const Row& row : rows) {
        FakeWordDocument doc(row.before + row.selected, 0, 0);
        const auto base = static_cast<std::int64_t>(test::word_positions(row.before).size());
        const auto span = static_cast<std::int64_t>(test::word_positions(row.selected).size());
        // The length must come from word_units, where a cell mark is one unit as it is one
        // position. For "ab\r\acd\x01" that gives 5 units over 6 positions, hence one hidden
        // position; counting "\r\a" as two would hide it.
        const auto length =
            static_cast<std::int64_t>(word_units(doc.text(base, base + span)).size());
        const auto probe = word_probe_steps(span, length, doc, base);
        ASSERT_TRUE(probe.ok()) << row.selected;
        ASSERT_TRUE(probe->has_value()) << row.selected;
        // Results are relative to base: after "zz" the hidden position is document position 4 but
        // is reported as 2.
        EXPECT_EQ(**probe, row.hidden) << row.selected;
        // Equal span and length already prove that nothing is hidden, so no read may be spent.
        if (row.hidden.empty()) {
            EXPECT_EQ(doc.count("read"), 0);
        }
        EXPECT_LE(doc.count("read"), read_bound(span, length)) << row.selected;
        for (const std::string& call : doc.calls()) {
            // Reads must be prefixes starting at base. The space after the number keeps base 2
            // from also matching a read at 20.
            EXPECT_EQ(call.rfind("read " + std::to_string(base) + " ", 0), 0u) << call;
        }
    }
}

// Giving up is a successful probe without a value, distinct from a COM error. The 65 hidden
// positions plus 3 letters make the span of 68, and the count is known before any read.
TEST(WordProbe, TooManyHiddenPositionsAreNotProbed) {
    FakeWordDocument doc(std::string(65, '\x01') + "abc", 0, 0);
    const auto probe = word_probe_steps(68, 3, doc, 0);
    ASSERT_TRUE(probe.ok());
    EXPECT_FALSE(probe->has_value());
    EXPECT_EQ(doc.count("read"), 0);
}

TEST(WordProbe, ReadErrorEndsTheProbe) {
    FakeWordDocument doc(
        "ab\x01"
        "cd",
        0, 0);
    // The first read succeeds and the second fails, so the count of 2 below shows that the probe
    // neither retries nor reads on.
    doc.fail("read", 2, {.code = 7, .text = "gone"});
    const auto probe = word_probe_steps(5, 4, doc, 0);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error(), (ComError{.code = 7, .text = "gone"}));
    EXPECT_EQ(doc.count("read"), 2);
}

TEST(WordProbe, LyingDocumentIsNotBelieved) {
    struct Row {
        const char* name;
        std::function<std::optional<std::string>(std::int64_t, std::int64_t)> lie;
    };
    // These answers contradict a total length of 20: 40 units exceed it, empty prefixes never
    // reach it, and shrinking ones are not monotonic. The probe must report no value and still
    // stop within 11 reads. For an end of up to 21, 30 - b stays at 9 or more, so the string size
    // cannot go negative.
    const Row rows[] = {
        {"a prefix longer than the whole", [](auto, auto) { return std::string(40, 'x'); }},
        {"every prefix empty", [](auto, auto) { return std::string(); }},
        {"prefixes shrinking", [](auto, std::int64_t b) { return std::string(30 - b, 'x'); }},
    };
    for (const Row& row : rows) {
        FakeWordDocument doc(
            "abcdefgh\x01"
            "ijklmnopqrst",
            0, 0);
        doc.lie = row.lie;
        const auto probe = word_probe_steps(21, 20, doc, 0);
        ASSERT_TRUE(probe.ok()) << row.name;
        EXPECT_FALSE(probe->has_value()) << row.name;
        EXPECT_LE(doc.count("read"), read_bound(21, 20)) << row.name;
    }
}

// Keeps calls that begin with kind, in call order. Pass "select " with its trailing space, or
// "selection" matches too.
std::vector<std::string> calls_of(const FakeWordDocument& doc, std::string_view kind) {
    std::vector<std::string> out;
    for (const std::string& call : doc.calls()) {
        if (call.rfind(kind, 0) == 0) out.push_back(call);
    }
    return out;
}

// Runs word_way and keeps its log lines. They pile up over repeated runs of one Way, and each view
// is copied into an owned string.
struct Way {
    std::vector<std::string> lines;
    WordWayResult run(FakeWordDocument& doc, std::string_view original, std::string_view answer) {
        return word_way(doc, original, answer,
                        [this](std::string_view line) { lines.emplace_back(line); });
    }
};

TEST(WordWay, OneChangedWordIsOneWriteInOneUndoRecord) {
    FakeWordDocument doc("Xin chào. Tôi đi học. Hết.", 10, 21);
    Way way;
    EXPECT_EQ(show(way.run(doc, "Tôi đi học.", "Tôi đi chơi.")), "done selected 1");
    // The edit at 7 to 10 in the selection becomes 17 to 20 in the document, which is read back
    // before it is written. With nothing hidden there are no probe reads. The new word is one
    // character longer, so the final selection ends at 22.
    EXPECT_EQ(doc.calls(),
              (std::vector<std::string>{"selection", "document", "undo start", "read 17 20",
                                        "write 17 20 chơi", "undo end", "select 10 22"}));
    EXPECT_EQ(doc.text(), "Xin chào. Tôi đi chơi. Hết.");
    EXPECT_TRUE(way.lines.empty());
}

TEST(WordWay, EditsLastToFirstAroundHiddenPositions) {
    FakeWordDocument doc("một hai\x01 ba bốn", 0, 15);
    Way way;
    EXPECT_EQ(show(way.run(doc, "một hai ba bốn", "MỘT hai ba BỐNG")), "done selected 1");
    // Writing from the end keeps earlier offsets valid when a write changes the length. The hidden
    // position at 7 shifts "bốn" from 11 to 12, and the extra letter moves the selection end from
    // 15 to 16.
    EXPECT_EQ(calls_of(doc, "write"),
              (std::vector<std::string>{"write 12 15 BỐNG", "write 0 3 MỘT"}));
    EXPECT_EQ(calls_of(doc, "select "), (std::vector<std::string>{"select 0 16"}));
    EXPECT_EQ(doc.text(), "MỘT hai ba BỐNG");
    EXPECT_TRUE(way.lines.empty());
}

TEST(WordWay, SkipsEditsWhosePlaceChanged) {
    // The text of the second edit's range moved, and the first covers a hidden position.
    FakeWordDocument moved("một hai ba bốm", 0, 14);
    // Edits are computed from this selection text, while range reads return the document's own
    // "bốm". The check before the write therefore fails for the last word only.
    moved.selection_text = "một hai ba bốn";
    FakeWordDocument hidden(
        "ab\x01"
        "cd ef gh",
        0, 11);
    Way way;
    EXPECT_EQ(show(way.run(moved, "một hai ba bốn", "MỘT hai ba BỐN")), "done selected 1");
    EXPECT_EQ(calls_of(moved, "write"), (std::vector<std::string>{"write 0 3 MỘT"}));
    EXPECT_EQ(calls_of(moved, "select "), (std::vector<std::string>{"select 0 14"}));
    // Replacing "abcd" would cover hidden position 2, so that edit is skipped, while "gh" at 8 to
    // 10 moves to 9 to 11 and is still applied.
    EXPECT_EQ(show(way.run(hidden, "abcd ef gh", "xyz ef gi")), "done selected 1");
    EXPECT_EQ(calls_of(hidden, "write"), (std::vector<std::string>{"write 9 11 gi"}));
    EXPECT_EQ(way.lines, (std::vector<std::string>{"Word: bỏ qua 1 chỗ sửa không khớp vị trí",
                                                   "Word: bỏ qua 1 chỗ sửa không khớp vị trí"}));
}

TEST(WordWay, EverySkippedPastesInstead) {
    FakeWordDocument doc("một hai ba bốm", 0, 14);
    doc.selection_text = "một hai ba bốn";
    Way way;
    EXPECT_EQ(show(way.run(doc, "một hai ba bốn", "một hai ba BỐN")), "silent");
    // The fake counts by exact kind, so "select" does not include the "selection" call made at the
    // start.
    EXPECT_EQ(doc.count("write") + doc.count("select"), 0);
    EXPECT_EQ(doc.count("undo end"), 1);
    EXPECT_EQ(way.lines, (std::vector<std::string>{"Word: bỏ qua 1 chỗ sửa không khớp vị trí"}));
}

// The texts differ only in their line breaks, so the run counts as done with no steps, before the
// document is even opened.
TEST(WordWay, NothingToChangeLeavesTheDocumentAlone) {
    FakeWordDocument doc("ab\rcd", 0, 5);
    Way way;
    EXPECT_EQ(show(way.run(doc, "ab\r\ncd", "ab\ncd")), "done selected 0");
    EXPECT_EQ(doc.calls(), (std::vector<std::string>{"selection"}));
}

TEST(WordWay, FallsBackBeforeTheFirstEdit) {
    constexpr std::int64_t too_far = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    struct Row {
        const char* name;
        std::string text;
        std::int64_t start, end;
        std::string fail;  // call kind failing first
        std::optional<std::string> selection_text;
        const char* original;
        const char* expected;
    };
    // COM failures fall back with a log entry; unusable positions or text fall back silently. Rows
    // with odd offsets supply their own selection text, since the fake would otherwise index its
    // positions with -1. A hidden position makes the first read a probe read; without one, it is
    // the check before a write.
    const Row rows[] = {
        {"selection fails", "ab cd", 0, 5, "selection", {}, "ab cd", "logged E (0x80004005)"},
        {"negative start", "ab cd", -1, 5, "", "ab cd", "ab cd", "silent"},
        {"end before start", "ab cd", 5, 0, "", "ab cd", "ab cd", "silent"},
        {"end out of range", "ab cd", too_far - 5, too_far, "", "ab cd", "ab cd", "silent"},
        {"text longer than the span", "ab cd", 0, 4, "", "ab cd", "ab cd", "silent"},
        {"another text", "xy zw", 0, 5, "", {}, "ab cd", "silent"},
        {"document fails", "ab cd", 0, 5, "document", {}, "ab cd", "logged E (0x80004005)"},
        {"probe read fails", "ab\x01 cd", 0, 6, "read", {}, "ab cd", "logged E (0x80004005)"},
        {"too many hidden", std::string(65, '\x01') + "ab cd", 0, 70, "", {}, "ab cd", "silent"},
        {"first read fails", "ab cd", 0, 5, "read", {}, "ab cd", "logged E (0x80004005)"},
        {"first write fails", "ab cd", 0, 5, "write", {}, "ab cd", "logged E (0x80004005)"},
    };
    for (const Row& row : rows) {
        FakeWordDocument doc(row.text, row.start, row.end);
        doc.selection_text = row.selection_text;
        if (!row.fail.empty()) doc.fail(row.fail, 1);
        Way way;
        EXPECT_EQ(show(way.run(doc, row.original, "AB cd")), row.expected) << row.name;
        EXPECT_EQ(doc.count("select"), 0) << row.name;
        // Compared with a fresh fake rather than row.text, because text() leaves hidden positions
        // out.
        EXPECT_EQ(doc.text(), test::FakeWordDocument(row.text, 0, 0).text()) << row.name;
        EXPECT_TRUE(way.lines.empty()) << row.name;
        // An undo record opened is closed again.
        EXPECT_EQ(doc.count("undo start"), doc.count("undo end")) << row.name;
    }
}

// A refused undo record does not stop the edits. Two writes then count as two steps instead of
// one, and there is no record to close.
TEST(WordWay, WithoutAnUndoRecordEachEditIsAStep) {
    FakeWordDocument doc("một hai ba", 0, 10);
    doc.fail("undo start", 1);
    Way way;
    EXPECT_EQ(show(way.run(doc, "một hai ba", "MỘT hai BA")), "done selected 2");
    EXPECT_EQ(doc.count("undo end"), 0);
    EXPECT_EQ(doc.text(), "MỘT hai BA");
}

TEST(WordWay, StopsMidwayWithoutPasting) {
    struct Row {
        const char* fail;
        int nth;
        std::uint32_t applied;
    };
    // After one write a fallback would paste over a half-edited document, so the run ends as done
    // but unselected. Writes go last to first with one check read each, so failing the second read
    // or write leaves one edit applied; a failing select comes after both.
    const Row rows[] = {{"write", 2, 1}, {"read", 2, 1}, {"select", 1, 2}};
    for (const Row& row : rows) {
        for (const bool undo : {true, false}) {
            FakeWordDocument doc("một hai ba", 0, 10);
            doc.fail(row.fail, row.nth,
                     {.code = static_cast<std::int32_t>(0x800A01A8), .text = "Lỗi COM"});
            if (!undo) doc.fail("undo start", 1);
            Way way;
            // Inside an undo record the applied edits form one step, however many there were.
            const std::string steps = std::to_string(undo ? 1 : row.applied);
            EXPECT_EQ(show(way.run(doc, "một hai ba", "MỘT hai BA")), "done unselected " + steps)
                << row.fail;
            EXPECT_EQ(way.lines,
                      (std::vector<std::string>{"Word: dừng giữa chừng (Lỗi COM (0x800A01A8))"}))
                << row.fail;
            EXPECT_EQ(doc.count("undo end"), undo ? 1 : 0);
        }
    }
}

// Seeded documents: the probe finds exactly the hidden positions within its
// bound, and the Word way leaves exactly the answer selected unless it said
// it skipped something or fell back without touching the document.
TEST(WordWay, SeededDocumentsAgainstTheirText) {
    const char* words[] = {"một", "hai", "ba", "bốn", "năm", "Sáu", "bảy", "\r", "\v", "\r\a"};
    std::mt19937 rng(20261226);
    int checked = 0;
    // A plain remainder on the fixed seed gives the same documents with any standard library,
    // which the standard distributions do not promise.
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::string original;
        std::string answer;
        HiddenPositions hidden;
        std::int64_t position = 0;
        const std::size_t count = 1 + below(12);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string word = words[below(std::size(words))];
            // Replacements come from the first seven entries, which are words, so an answer gains
            // no new break or cell mark this way.
            const std::string other = words[below(7)];
            if (below(4) == 0) {
                hidden.push_back(position++);
                text += '\x01';
            }
            text += word + " ";
            position += static_cast<std::int64_t>(test::word_positions(word + " ").size());
            // Mimics the copied text: a cell mark or manual line break arrives as a line feed, and
            // a paragraph mark stays "\r".
            const std::string copied = word == "\r\a" ? "\n" : word == "\v" ? "\n" : word;
            original += copied + " ";
            answer += (below(3) == 0 ? other : copied) + " ";
        }
        FakeWordDocument doc("đầu " + text + "cuối", 4, 4 + position);
        const std::string name = "round " + std::to_string(round);

        // The probe gets its own document so that its reads are counted apart from those of the
        // full run. Four positions of "đầu " precede the text, hence base 4.
        FakeWordDocument probed("đầu " + text + "cuối", 0, 0);
        const auto length =
            static_cast<std::int64_t>(word_units(probed.text(4, 4 + position)).size());
        const auto probe = word_probe_steps(position, length, probed, 4);
        ASSERT_TRUE(probe.ok() && probe->has_value()) << name;
        EXPECT_EQ(**probe, hidden) << name;
        EXPECT_LE(probed.count("read"), read_bound(position, length)) << name;

        Way way;
        const WordWayResult result = way.run(doc, original, answer);
        // A silent fallback passes only if nothing was written; after a write it fails the
        // assertion below.
        if (std::holds_alternative<SilentFallback>(result) && doc.count("write") == 0) continue;
        ASSERT_TRUE(std::holds_alternative<WordDone>(result)) << name << ": " << show(result);
        // A cell mark never matches the copied text, so changes beside one may be
        // left out by design; elsewhere the answer must be there exactly.
        if (!way.lines.empty() || text.find("\r\a") != std::string::npos) continue;
        const auto [start, end] = doc.selected();
        EXPECT_EQ(compare_normalise(doc.text(start, end)), normalise_line_breaks(answer)) << name;
        // Text on both sides of the final selection must be unchanged, which catches a wrong start
        // or end as well as a stray write.
        EXPECT_EQ(doc.text(0, start), "đầu ") << name;
        EXPECT_EQ(doc.text(end, doc.size()), "cuối") << name;
        ++checked;
    }
    EXPECT_GE(checked, 100);  // the seed must keep exercising the exact check
}

}  // namespace
}  // namespace mirtel
