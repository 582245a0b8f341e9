/*
 * Runs the page commands from JSON text to reply text and compares the strings exactly, so field
 * order, spacing and the decimal point of floats are all covered. Successes and rejections have
 * separate tables, both passing through one helper that turns either outcome into a string. Rows
 * hold function pointers, which works because the commands share one signature.
 */
#include "ai/commands.h"

#include <gtest/gtest.h>

namespace mirtel {
namespace {

using nlohmann::json;

// The prefix keeps a rejection from being mistaken for a reply with the same words.
std::string reply(const CommandReply& result) {
    return result ? reply_text(*result) : "rejected: " + result.error();
}

TEST(PageCommands, Replies) {
    struct Row {
        std::string_view what;
        CommandReply (*command)(const json&);
        std::string_view args;
        std::string_view expected;
    };
    // The feedback row wraps its object in a code fence, and its unknown kind "x" comes back as
    // "style" with the absent texts empty. In the apply row only the second item is chosen, so the
    // first "ko" becomes "chẳng", the later one stays, and the CRLF returns as a plain line feed.
    // The cut row has two equal texts, yet still yields the notice.
    const Row rows[] = {
        {"pieces of two empty texts", ai_pieces, R"({"original":"","answer":""})", "[]"},
        {"pieces", ai_pieces, R"({"original":"Xin chào bạn","answer":"Xin chào các bạn"})",
         R"([{"before":"Xin chào ","after":"Xin chào ","changed":false},)"
         R"({"before":"","after":"các ","changed":true},)"
         R"({"before":"bạn","after":"bạn","changed":false}])"},
        {"feedback", ai_feedback,
         R"({"original":"em ko đi","answer":"```json\n{\"items\":[{\"quote\":\"ko\",\"suggest\":\"không\",\"kind\":\"x\"}]}\n```"})",
         R"({"overall":"","items":[{"kind":"style","quote":"ko","suggest":"không","why":"","found":true}]})"},
        {"feedback without object", ai_feedback, R"({"original":"a","answer":"Tốt lắm."})", "null"},
        {"feedback apply", ai_feedback_apply,
         R"({"original":"ko đi\r\nko về","items":[{"kind":"style","quote":"ko","suggest":"không","why":"","found":true},)"
         R"({"kind":"style","quote":"ko","suggest":"chẳng","why":"","found":true}],"chosen":[false,true]})",
         R"("chẳng đi\nko về")"},
        {"warning", ai_warning, R"({"original":"8h30","answer":"9h30","cut":false})",
         R"("Khác bản gốc ở: 8, 9. Xem kỹ trước khi thay.")"},
        {"no warning", ai_warning, R"({"original":"a","answer":"b","cut":false})", "null"},
        {"cut wins", ai_warning, R"({"original":"","answer":"","cut":true})",
         R"("Bài dài quá giới hạn của AI nên bị cắt ở cuối. Xem lại đoạn cuối, hoặc chia nhỏ.")"},
        {"compare box", ai_compare_box, R"({"chars":199})",
         R"({"width":520.0,"max_height":470.0,"fit":true})"},
        {"compare box, long", ai_compare_box, R"({"chars":801})",
         R"({"width":860.0,"max_height":480.0,"fit":false})"},
    };
    // Parsing makes 199 an unsigned JSON number, unlike the int literal in the check after this
    // loop.
    for (const Row& row : rows)
        EXPECT_EQ(reply(row.command(json::parse(row.args))), row.expected) << row.what;
    // Arguments built in code rather than parsed: a signed integer that is not negative.
    EXPECT_EQ(reply(ai_compare_box(json{{"chars", 800}})),
              R"({"width":700.0,"max_height":470.0,"fit":true})");
}

TEST(PageCommands, Rejections) {
    struct Row {
        CommandReply (*command)(const json&);
        std::string_view args;
        std::string_view expected;
    };
    // Covers a missing key, a wrong type, a negative count and arguments that are null instead of
    // an object. The [1] row needs its empty but valid items list, since an items error would be
    // reported first. The row with "found":"x" has the right outer types and fails only when the
    // items themselves are read.
    const Row rows[] = {
        {ai_pieces, R"({"answer":""})",
         "invalid args `original` for command `ai_pieces`: command ai_pieces missing required key "
         "original"},
        {ai_pieces, R"({"original":"","answer":5})",
         "invalid args `answer` for command `ai_pieces`: invalid type: number, expected a string"},
        {ai_warning, R"({"original":"","answer":""})",
         "invalid args `cut` for command `ai_warning`: command ai_warning missing required key "
         "cut"},
        {ai_compare_box, R"({"chars":-1})",
         "invalid args `chars` for command `ai_compare_box`: invalid type: number, expected an "
         "unsigned integer"},
        {ai_compare_box, "null",
         "invalid args `chars` for command `ai_compare_box`: command ai_compare_box missing "
         "required key chars"},
        {ai_feedback_apply, R"({"original":"a","items":[],"chosen":[1]})",
         "invalid args `chosen` for command `ai_feedback_apply`: invalid type: number, expected a "
         "boolean"},
        {ai_feedback_apply, R"({"original":"a","items":[{"found":"x"}],"chosen":[]})",
         "invalid args `items` for command `ai_feedback_apply`: invalid value: expected feedback "
         "items"},
    };
    // Streams the arguments on failure, as these rows have no description of their own.
    for (const Row& row : rows)
        EXPECT_EQ(reply(row.command(json::parse(row.args))),
                  "rejected: " + std::string(row.expected))
            << row.args;
}

}  // namespace
}  // namespace mirtel
