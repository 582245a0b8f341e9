/*
 * Checks how an AI answer becomes feedback and how chosen items change the text. Answers are
 * literal JSON, good and broken, and most results are compared as whole Feedback or Item values.
 * Items for the apply table are built by hand, so found can hold values that reading would not
 * give. The last test writes feedback as JSON and reads it back, which holds writer and reader to
 * the same fields.
 */
#include "ai/feedback.h"

#include <gtest/gtest.h>

#include "ai/json_text.h"

namespace mirtel {
namespace {

// The why text is fixed, so an expected item built here equals a read one only if its answer says
// "vì" too.
Item item(std::string kind, std::string quote, std::string suggest, bool found = true) {
    return {std::move(kind), std::move(quote), std::move(suggest), "vì", found};
}

TEST(ReadFeedback, FindsTheObjectInTheAnswer) {
    const std::string object =
        R"({"overall":"Tốt.","items":[{"kind":"spelling","quote":"ko","suggest":"không","why":"vì"}]})";
    const Feedback expected{"Tốt.", {item("spelling", "ko", "không")}};
    // A lead-in sentence, a code fence or blanks lie outside the first and last brace and are cut
    // away.
    for (const std::string& answer : {object, "Đây là góp ý:\n" + object,
                                      "```json\n" + object + "\n```", " " + object + " \n"}) {
        EXPECT_EQ(read_feedback("em ko đi", answer), expected) << answer;
    }
}

TEST(ReadFeedback, UnreadableAnswersGiveNothing) {
    // The third answer has both braces in the wrong order. In the fourth and fifth a later closing
    // brace stretches the slice past the object, and strict parsing refuses the rest. Further on,
    // one wrong type or repeated name spoils the whole answer, a sixth array element is one too
    // many, and the byte FF is not valid UTF-8.
    const std::string_view answers[] = {
        "không có ngoặc",
        "chỉ có } đóng",
        "} trước {\"overall\":\"x\"",
        R"({"overall":"x"} lưu ý: {không} đọc được)",
        R"({"overall":"x"} }",)",
        R"({"overall":"x","overall":"y"})",
        R"({"overall":null})",
        R"({"overall":5})",
        R"({"items":{}})",
        R"({"items":[{"found":"yes"}]})",
        R"({"items":[{"quote":"a","quote":"b"}]})",
        R"({"items":[{"why":["x"]}]})",
        R"({"items":[["style","a","b","c",true,"extra"]]})",
        R"({"overall":"x",})",
        "{\"overall\":\"\xFF\"}",
    };
    for (std::string_view answer : answers) EXPECT_FALSE(read_feedback("a", answer)) << answer;
}

TEST(ReadFeedback, ReadingRules) {
    // Unknown keys are skipped with nested values; absent fields take defaults; an
    // array stands for a record; a found value is read and then overwritten.
    const std::string answer =
        R"({"note":{"deep":[1,{"x":[]}]},"items":[)"
        R"({"kind":"Spelling","quote":"đi học","suggest":"đến lớp","found":false,"extra":null},)"
        R"(["grammar","a"],)"
        R"({"kind":"structure","quote":"","suggest":"Thêm kết luận."},)"
        R"({"kind":"style","quote":"lớp","suggest":"lớp","found":true},)"
        R"({"kind":"","quote":"xa","suggest":"gần"}]})";
    const auto feedback = read_feedback("em đi học lớp", answer);
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->overall, "");
    // "Spelling", "grammar" and the empty kind all fall back to "style". The first item claimed
    // found false and gains it; the fourth claimed true and loses it.
    const std::vector<Item> expected = {
        {"style", "đi học", "đến lớp", "", true},
        {"style", "a", "", "", false},  // found: "a" does not occur in the text
        {"structure", "", "Thêm kết luận.", "", false},
        {"style", "lớp", "lớp", "", false},  // quote equals suggest
        {"style", "xa", "gần", "", false},
    };
    EXPECT_EQ(feedback->items, expected);
    // In the array form index 0 is overall and index 1 the list.
    EXPECT_EQ(read_feedback_value(R"(["Ổn.",[]])"), (Feedback{"Ổn.", {}}));
}

TEST(ReadFeedback, KeepsFifteenItems) {
    std::string answer = R"({"overall":"o","items":[)";
    for (int i = 0; i < 20; ++i) {
        if (i) answer += ",";
        answer += R"({"kind":"style","quote":"w)" + std::to_string(i) + R"(","suggest":"x"})";
    }
    answer += "]}";
    // Counting from w0, w14 is the fifteenth item. The text holds w15 as well, so that item is
    // missing because of the cap, not for want of a match.
    const auto feedback = read_feedback("w0 w14 w15", answer);
    ASSERT_TRUE(feedback);
    // Fatal on purpose: back() on an empty list would be undefined.
    ASSERT_EQ(feedback->items.size(), MAX_FEEDBACK_ITEMS);
    EXPECT_EQ(feedback->items.back().quote, "w14");
    EXPECT_TRUE(feedback->items.back().found);
}

TEST(ReadFeedback, LineEndsAreComparedNormalised) {
    // The JSON escapes decode to LF in the quote and CR LF in suggest. The text's own CR LF is
    // reduced before the search, so the quote matches across the line end.
    const auto feedback =
        read_feedback("dòng một\r\ndòng hai",
                      R"({"items":[{"kind":"style","quote":"một\ndòng","suggest":"1\r\n2"}]})");
    ASSERT_TRUE(feedback);
    EXPECT_TRUE(feedback->items[0].found);
    // Compared with the text in normalised form, yet the item itself is not rewritten.
    EXPECT_EQ(feedback->items[0].quote, "một\ndòng");  // kept as written
    EXPECT_EQ(apply_feedback("dòng một\r\ndòng hai\r\n", feedback->items, {true}),
              "dòng 1\n2 hai\n");
}

TEST(ApplyFeedback, Table) {
    struct Row {
        std::string_view what;
        std::string_view original;
        std::vector<Item> items;
        std::vector<bool> chosen;
        std::string_view expected;
    };
    // In the first row the second item finds offset 0 taken and moves on to the next "ko". In the
    // second both quotes need "học" and "học sinh" occurs once, so Y has no place left. The empty
    // quote carries found true to get past the found test and reach the check for empty quotes in
    // apply_feedback().
    const Row rows[] = {
        {"two items share a repeated quote",
         "ko đi, ko về",
         {item("style", "ko", "không"), item("style", "ko", "chẳng")},
         {true, true},
         "không đi, chẳng về"},
        {"overlapping quotes: the first wins",
         "đi học sinh",
         {item("style", "đi học", "X"), item("style", "học sinh", "Y")},
         {true, true},
         "X sinh"},
        {"touching edits both apply",
         "ab",
         {item("s", "a", "1"), item("s", "b", "2")},
         {true, true},
         "12"},
        {"later item placed earlier in the text",
         "một hai",
         {item("s", "hai", "2"), item("s", "một", "1")},
         {true, true},
         "1 2"},
        {"short chosen list", "a b", {item("s", "a", "1"), item("s", "b", "2")}, {true}, "1 b"},
        {"not found is skipped", "a b", {item("s", "a", "1", false)}, {true}, "a b"},
        {"nothing ticked keeps the text, line ends normalised",
         "a\r\nb\r",
         {item("s", "a", "1")},
         {false},
         "a\nb\r"},
        {"quote gone", "a", {item("s", "zz", "1")}, {true}, "a"},
        {"empty quote is never applied",
         "abc",
         {item("structure", "", "Thêm ý", true)},
         {true},
         "abc"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(apply_feedback(row.original, row.items, row.chosen), row.expected) << row.what;
}

TEST(FeedbackJson, FieldOrder) {
    const Feedback feedback{"o", {item("style", "q", "s", false)}};
    // Compared as text because key order is the point here.
    EXPECT_EQ(
        json_text(to_json(feedback)),
        R"({"overall":"o","items":[{"kind":"style","quote":"q","suggest":"s","why":"vì","found":false}]})");
    // What we write, we read back.
    EXPECT_EQ(read_feedback_value(json_text(to_json(feedback))), feedback);
    // read_items() does not check items against a text, so found stays true with an empty quote.
    // Object and array items may be mixed in one list.
    EXPECT_EQ(read_items(R"([{"kind":"style","found":true},["spelling","q","s","w",false]])"),
              (std::vector<Item>{{"style", "", "", "", true}, {"spelling", "q", "s", "w", false}}));
    EXPECT_FALSE(read_items(R"([{"found":1}])"));
    // A single record does not stand for a list of one.
    EXPECT_FALSE(read_items(R"({"kind":"style"})"));
}

}  // namespace
}  // namespace mirtel
