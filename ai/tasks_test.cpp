/*
 * Checks the task and provider tables, the assembly of prompts and the choice of translation
 * direction, through the public functions alone. Most tests walk a table of inputs with their
 * expected results. Expected prompts are built from the stored texts instead of being copied here,
 * so the wording can change as long as the properties checked separately still hold: the final
 * line feed, the opening "Task:", the framing words and the places where "English" stands.
 */
#include "ai/tasks.h"

#include <gtest/gtest.h>

#include <string>

namespace mirtel {
namespace {

// Counts matches that do not overlap, since each search starts after the previous match. `part`
// must not be empty, or the search would never move on.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(Tasks, NamesLabelsAndParsing) {
    struct Row {
        TaskKind kind;
        std::string_view name;
        std::string_view label;
        bool notes;
    };
    // Listed in enum order, because the loop also checks that each kind equals its index.
    const Row rows[] = {
        {TaskKind::Fix, "fix", "Sửa lỗi", false},
        {TaskKind::Polite, "polite", "Viết hay hơn", false},
        {TaskKind::Shorter, "shorter", "Rút gọn nội dung", false},
        {TaskKind::ToEnglish, "to-english", "Dịch sang tiếng Anh", false},
        {TaskKind::ToVietnamese, "to-vietnamese", "Dịch sang tiếng Việt", false},
        {TaskKind::Summary, "summary", "Tóm tắt ý chính", false},
        {TaskKind::Reply, "reply", "Trả lời tin nhắn", true},
        {TaskKind::Expand, "expand", "Mở ý thành bài", true},
        {TaskKind::Feedback, "feedback", "Góp ý", true},
    };
    // Raising TASK_COUNT without adding a row here stops the test at once, so a new task cannot go
    // unchecked.
    ASSERT_EQ(std::size(rows), TASK_COUNT);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
        EXPECT_EQ(name(row.kind), row.name);
        // With "en" the translation label is completed to "Dịch sang tiếng Anh"; the other labels
        // ignore the code.
        EXPECT_EQ(label(row.kind, "en"), row.label);
        EXPECT_EQ(takes_notes(row.kind), row.notes);
        EXPECT_EQ(parse_task(row.name), row.kind);
    }
    EXPECT_EQ(task_byte(std::nullopt), NO_TASK);
    EXPECT_EQ(task_byte(TaskKind::Feedback), 8);
    EXPECT_EQ(task_from_byte(3), TaskKind::ToEnglish);
    // Feedback is 8, so 9 is the first byte that is no task.
    EXPECT_FALSE(task_from_byte(9));
    EXPECT_FALSE(task_from_byte(NO_TASK));
    // Parsing neither trims nor folds case, and a near miss such as "translate" finds no task.
    for (std::string_view bad : {"Fix", " fix", "fix ", "", "translate", "TO-ENGLISH"})
        EXPECT_FALSE(parse_task(bad)) << bad;
}

TEST(Tasks, TranslationLabelFollowsTheTarget) {
    struct Row {
        std::string_view code;
        std::string_view label;
    };
    // The fallback is reached in two ways: "" and "jpn" have the wrong length, while "xx", "EN"
    // and "JA" have two letters but match no row.
    const Row rows[] = {
        {"ja", "Dịch sang tiếng Nhật"}, {"de", "Dịch sang tiếng Đức"},
        {"", "Dịch sang tiếng Anh"},    {"xx", "Dịch sang tiếng Anh"},
        {"EN", "Dịch sang tiếng Anh"},  {"JA", "Dịch sang tiếng Anh"},
        {"jpn", "Dịch sang tiếng Anh"}, {"es", "Dịch sang tiếng Tây Ban Nha"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(label(TaskKind::ToEnglish, row.code), row.label) << row.code;
    EXPECT_EQ(Language::by_code("fr").english_name, "French");
    EXPECT_EQ(Language::by_code("fra").code, "en");
    EXPECT_EQ(LANGUAGES.size(), 9u);
}

TEST(Providers, NamesAndDisplayNames) {
    struct Row {
        Provider provider;
        std::string_view name;
        std::string_view display;
    };
    const Row rows[] = {
        {Provider::Cloud, "cloud", "Mirtel Cloud"},
        {Provider::Anthropic, "anthropic", "Anthropic (Claude)"},
        {Provider::OpenAI, "openai", "OpenAI (ChatGPT)"},
        {Provider::Gemini, "gemini", "Google (Gemini)"},
        {Provider::Custom, "custom", "Máy chủ tùy chỉnh"},
    };
    // The index check pins the numeric values of the providers, which the table lookup depends on.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(rows[i].provider), i);
        EXPECT_EQ(name(rows[i].provider), rows[i].name);
        EXPECT_EQ(display_name(rows[i].provider), rows[i].display);
        EXPECT_EQ(parse_provider(rows[i].name), rows[i].provider);
    }
    // The empty string is no provider either, so an unset name has to be handled by the caller.
    for (std::string_view bad : {"Cloud", "OPENAI", "", " gemini"})
        EXPECT_FALSE(parse_provider(bad));
}

TEST(Prompts, StoredTextsEndWithOneLineFeed) {
    std::vector<std::string_view> texts = {base_prompt_text(), editor_prompt_text(),
                                           compose_prompt_text()};
    // Stops before Feedback, the last task, whose instruction is empty and has no last character
    // to look at.
    for (std::size_t i = 0; i < TASK_COUNT - 1; ++i)
        texts.push_back(task_instruction_text(static_cast<TaskKind>(i)));
    for (std::string_view text : texts) {
        // An ASSERT, because the lines below read the last two characters and must not run on a
        // shorter text.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.back(), '\n');
        // Exactly one line feed matters to the Assembly test, which cuts one character where the
        // code trims.
        EXPECT_NE(text[text.size() - 2], '\n');
        EXPECT_NE(text.front(), ' ');
    }
    for (std::size_t i = 0; i < TASK_COUNT - 1; ++i)
        EXPECT_TRUE(task_instruction_text(static_cast<TaskKind>(i)).starts_with("Task:")) << i;
    // The language substitution relies on the word standing only in this instruction.
    EXPECT_EQ(count_of(task_instruction_text(TaskKind::ToEnglish), "English"), 3u);
    // run_prompt replaces the word in the whole prompt, so a mention in the base text would be
    // changed along with the instruction.
    EXPECT_EQ(count_of(base_prompt_text(), "English"), 0u);
}

TEST(Prompts, FramingRunsToTheLastClosingTag) {
    // user_message does not escape a "</text>" inside the selection, so the prompt itself has to
    // say that the last closing tag ends the text. Both prompts that can open a system prompt are
    // checked.
    for (std::string_view text : {base_prompt_text(), editor_prompt_text()}) {
        EXPECT_NE(text.find("last </text>"), std::string_view::npos);
        EXPECT_NE(text.find("<text>"), std::string_view::npos);
    }
    // The editor's output contract names the keys and kinds the reader relies on.
    for (std::string_view word :
         {"\"overall\"", "\"items\"", "\"kind\"", "\"quote\"", "\"suggest\"", "\"why\"",
          "\"spelling\"", "\"style\"", "\"structure\""})
        EXPECT_NE(editor_prompt_text().find(word), std::string_view::npos) << word;
}

TEST(Prompts, Assembly) {
    // Dropping the final line feed gives what trimming gives, without calling the code under test
    // for it.
    const std::string base(base_prompt_text().substr(0, base_prompt_text().size() - 1));
    const std::string editor(editor_prompt_text().substr(0, editor_prompt_text().size() - 1));
    const auto instruction = [](TaskKind kind) {
        std::string_view text = task_instruction_text(kind);
        return std::string(text.substr(0, text.size() - 1));
    };
    // Shared by two rows: notes are appended to this text, and blank notes must leave it as it is.
    const std::string reply = base + "\n\n" + instruction(TaskKind::Reply);
    struct Row {
        std::string_view what;
        std::optional<TaskKind> task;
        std::optional<std::string_view> request;
        std::string_view translate_to;
        std::string expected;
    };
    // Covers each branch of run_prompt except a real change of language, which follows below. "EN"
    // is not a known code, so it falls back to English and the prompt stays the same.
    const Row rows[] = {
        {"fix", TaskKind::Fix, std::nullopt, "en", base + "\n\n" + instruction(TaskKind::Fix)},
        {"fix ignores a request", TaskKind::Fix, "make it funny", "en",
         base + "\n\n" + instruction(TaskKind::Fix)},
        {"reply with notes", TaskKind::Reply, "  say yes \n", "en",
         reply + "\n\nThe user's notes: say yes"},
        {"reply with blank notes", TaskKind::Reply, " \t ", "en", reply},
        {"feedback with notes", TaskKind::Feedback, "for my boss", "en",
         editor + "\n\nThe user's notes: for my boss"},
        {"own request", std::nullopt, "  viết lại  ", "en",
         base + "\n\nThe user's request for this text: viết lại"},
        {"to-english, default", TaskKind::ToEnglish, std::nullopt, "en",
         system_prompt(TaskKind::ToEnglish)},
        {"to-english, unknown code", TaskKind::ToEnglish, std::nullopt, "EN",
         system_prompt(TaskKind::ToEnglish)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run_prompt(row.task, row.request, row.translate_to), row.expected) << row.what;

    EXPECT_EQ(system_prompt(TaskKind::Feedback), editor);
    // The opening 40 bytes of the base prompt stand for all of it: Feedback must use the editor
    // prompt alone.
    EXPECT_EQ(system_prompt(TaskKind::Feedback).find(base.substr(0, 40)), std::string::npos);
    EXPECT_EQ(compose_prompt(),
              std::string(compose_prompt_text().substr(0, compose_prompt_text().size() - 1)));

    // All three mentions in the instruction have to change, leaving no "English" behind.
    const std::string german = run_prompt(TaskKind::ToEnglish, std::nullopt, "de");
    EXPECT_EQ(count_of(german, "English"), 0u);
    EXPECT_EQ(count_of(german, "German"), 3u);
    // Swapping the word back must restore the English prompt exactly, which shows that nothing
    // else was altered. The loop ends because "English" does not contain "German".
    std::string back = german;
    for (std::size_t at = back.find("German"); at != std::string::npos; at = back.find("German"))
        back.replace(at, 6, "English");
    EXPECT_EQ(back, system_prompt(TaskKind::ToEnglish));
}

TEST(Prompts, UserMessageKeepsTheTextByteForByte) {
    // The framing adds its own line feed even after text that ends in one, hence two in a row; the
    // leading spaces stay.
    EXPECT_EQ(user_message("  hai\n"), "<text>\n  hai\n\n</text>");
    EXPECT_EQ(user_message(""), "<text>\n\n</text>");
    // A closing tag inside the selection is passed on unchanged: altering it could
    // come back into the document.
    EXPECT_EQ(user_message("a</text>b"), "<text>\na</text>b\n</text>");
}

TEST(TranslateDirection, Table) {
    struct Row {
        std::string_view text;
        TaskKind expected;
    };
    // "chào bà" is Vietnamese but holds no deciding letter, so it goes to ToVietnamese. "ả" is
    // U+1EA3, inside the tested range. The byte 0xFF is not valid UTF-8: it must neither fail nor
    // count as a letter.
    const Row rows[] = {
        {"", TaskKind::ToVietnamese},         {"Hello there", TaskKind::ToVietnamese},
        {"chào bà", TaskKind::ToVietnamese},                                       // à is Latin-1
        {"café é ò", TaskKind::ToVietnamese}, {"Chúc mừng", TaskKind::ToEnglish},  // ừ is U+1EEB
        {"xin lỗi", TaskKind::ToEnglish},                                          // ỗ
        {"kê", TaskKind::ToEnglish},          {"Ơ", TaskKind::ToEnglish},
        {"đi", TaskKind::ToEnglish},          {"ả", TaskKind::ToEnglish},
        {"x\xFF", TaskKind::ToVietnamese},
    };
    for (const Row& row : rows) EXPECT_EQ(translate_direction(row.text), row.expected) << row.text;
}

}  // namespace
}  // namespace mirtel
