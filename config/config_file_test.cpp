/*
 * Checks the text form of a configuration from both ends: the exact bytes write_config_text
 * produces, and what Config::parse makes of hand-written TOML. Writer tests compare the whole text
 * or chosen pieces of it, and generated configurations go through writing, parsing and writing
 * again and must come back equal. Parsing cases sit in a table whose filled fields tell one loop
 * which of three outcomes to expect. No test here saves a file or depends on another having run.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include "config/test_configs.h"
#include "config/toml_writer.h"

namespace mirtel {
namespace {

// The literal starts right after the opening parenthesis and ends with the newline after [apps],
// and the comparison is byte for byte. A new key, a moved section or a changed default therefore
// has to be repeated here. The bare [apps] header stands only because the defaults hold no rules.
constexpr std::string_view DEFAULT_FILE = R"(schema_version = 1

[typing]
method = "telex"
tone_style = "old"
telex_ext = false
auto_restore = true
macros = true
macros_per_app = false
charset = "unicode"

[keys]
toggle = "ctrl+shift"
remove_diacritics = "ctrl+alt+f9"
change_case = "ctrl+alt+f10"
convert_charset = "ctrl+alt+f11"
ai = "ctrl+alt+g"

[behaviour]
game_mode = false
remember_per_app = false
fix_autocomplete = true

[english]
always_english = []
always_vietnamese = []

[diagnostics]
log = false

[update]
check = true
url = ""

[commands]
enabled = false
trigger = "/"

[ai]
provider = "cloud"
anthropic_model = "claude-haiku-5-5"
openai_model = ""
gemini_model = "gemini-flash-latest"
custom_url = ""
custom_model = ""
send_allowed = false
consented = []
bar = true
translate_to = "en"

[account]
server = ""

[apps]
)";

// A failed write is recorded without stopping the test, because gtest's ASSERT macros need a
// function returning void. The caller then gets an empty string.
std::string text_of(const Config& c) {
    auto text = write_config_text(c);
    EXPECT_TRUE(text.ok()) << text.error();
    return text.ok() ? *text : std::string{};
}

TEST(ConfigText, DefaultConfigurationIsWrittenExactly) {
    EXPECT_EQ(text_of(Config::defaults()), DEFAULT_FILE);
}

TEST(ConfigText, ListsAndRulesTakeTheirLayout) {
    Config c;
    c.english.always_english = {"mix"};
    // Two entries make the array spread over lines with a trailing comma, where the single entry
    // above stays on one line. The second entry also makes the writer escape inner quotes.
    c.english.always_vietnamese = {"Đi", "say \"x\""};
    c.apps["zalo.exe"] = AppRule{.method = Method::Vni, .ai_bar = false};
    // A rule with no field set must still get its header, or the name would be lost on the next
    // load.
    c.apps["notepad"] = AppRule{};
    c.apps["chrome.exe"] =
        AppRule{.enabled = false, .output = OutputMode::Tsf, .charset = Charset::Tcvn3};
    const std::string text = text_of(c);
    EXPECT_NE(text.find("always_english = [\"mix\"]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("always_vietnamese = [\n    \"Đi\",\n    \"say \\\"x\\\"\",\n]\n"),
              std::string::npos)
        << text;
    // Rules in byte order of their names, only their present fields, no bare [apps].
    const std::string tail =
        "[account]\nserver = \"\"\n\n"
        "[apps.\"chrome.exe\"]\nenabled = false\noutput = \"tsf\"\ncharset = \"tcvn3\"\n\n"
        "[apps.notepad]\n\n"
        "[apps.\"zalo.exe\"]\nmethod = \"vni\"\nai_bar = false\n";
    // Without this stop a shorter text would make the unsigned subtraction below wrap, and substr
    // would throw instead of reporting a mismatch.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ConfigText, GeneratedConfigurationsSurviveWritingAndParsing) {
    testing::ConfigGenerator generate(20261221);
    for (int i = 0; i < 300; ++i) {
        const Config c = generate.next();
        const std::string text = text_of(c);
        auto back = Config::parse(text);
        ASSERT_TRUE(back.ok()) << text << "\n" << back.error().invalid()->message;
        EXPECT_EQ(*back, c) << text;
        // Writing the parsed copy must give the same bytes, so saving an unchanged configuration
        // leaves the content of the file as it was.
        EXPECT_EQ(text_of(*back), text);
    }
}

TEST(ConfigText, SchemaLineIsAlwaysTheCurrentFormat) {
    // A file claiming another format would be refused or migrated at the next load.
    for (const std::uint32_t schema : {0u, 2u, 4294967295u}) {
        Config c;
        // On the next parse 0 would set off the flat-key migration, while 2 and 4294967295 would
        // both come back as Newer.
        c.schema_version = schema;
        const std::string text = text_of(c);
        EXPECT_EQ(text.substr(0, text.find('\n')), "schema_version = 1")
            << "schema_version in the record: " << schema;
    }
}

TEST(ConfigText, TextThatIsNotUtf8CannotBeWritten) {
    Config c;
    // The byte 0xFF occurs nowhere in UTF-8. Config::load turns away a file that is not UTF-8, so
    // a writer that let it through would cost the user the whole configuration.
    c.update.url = "bad\xff";
    EXPECT_FALSE(write_config_text(c).ok());
}

// Expected outcome of parsing one text: a configuration (checked by `check`),
// Newer with a schema, or Invalid with a message holding `message_part`.
struct ParseRow {
    std::string_view name;
    std::string_view text;
    // Looked at first: when it is set, the loop ignores the two fields below.
    std::optional<std::uint32_t> newer = std::nullopt;
    std::string_view message_part = {};  // set: Invalid expected
    // Must be set when `newer` and `message_part` are both left out, since the loop calls it
    // without testing for null.
    void (*check)(const Config&) = nullptr;
};

// Each row fills exactly one of `newer`, `message_part` and `check`. For the low 32 bits row,
// 4294967298 is 2^32 + 2: parse compares the 64-bit number with 2, then casts it to 32 bits, which
// leaves 2.
const ParseRow PARSE_ROWS[] = {
    {.name = "empty text",
     .text = "",
     .check = [](const Config& c) { EXPECT_EQ(c, Config::defaults()); }},
    {.name = "oldest layout: flat keys move into [typing]",
     .text = "method = \"vni\"\ntone_style = \"new\"\n",
     .check =
         [](const Config& c) {
             // Comparing whole records shows that the migration changes these two fields and
             // nothing else.
             Config expected;
             expected.typing.method = Method::Vni;
             expected.typing.tone_style = ToneStyle::New;
             EXPECT_EQ(c, expected);
         }},
    {.name = "schema 0: a moved key replaces [typing] whole",
     .text = "schema_version = 0\nmethod = \"vni\"\n[typing]\ncharset = \"tcvn3\"\n",
     .check =
         [](const Config& c) {
             EXPECT_EQ(c.typing.method, Method::Vni);
             // The file says tcvn3, but the fresh table holds only the moved `method` and replaces
             // [typing], so charset falls back to its default.
             EXPECT_EQ(c.typing.charset, Charset::Unicode);
             EXPECT_EQ(c.schema_version, 1u);
         }},
    {.name = "no schema, no flat keys: [typing] kept",
     .text = "[typing]\ncharset = \"tcvn3\"\n",
     .check = [](const Config& c) { EXPECT_EQ(c.typing.charset, Charset::Tcvn3); }},
    {.name = "schema 1: a root method is unknown and skipped",
     .text = "schema_version = 1\nmethod = \"vni\"\n",
     .check = [](const Config& c) { EXPECT_EQ(c, Config::defaults()); }},
    {.name = "migrated values are checked after the move",
     .text = "telex_ext = \"yes\"\n",
     .message_part = "typing.telex_ext"},
    {.name = "schema 2 is newer", .text = "schema_version = 2\n", .newer = 2},
    {.name = "newer wins over broken keys",
     .text = "schema_version = 7\n[typing]\nmethod = 3\n",
     .newer = 7},
    {.name = "newer schema keeps its low 32 bits",
     .text = "schema_version = 4294967298\n",
     .newer = 2},
    {.name = "float schema",
     .text = "schema_version = 2.0\n",
     .message_part = "schema_version không hợp lệ: 2.0"},
    {.name = "negative schema",
     .text = "schema_version = -1\n",
     .message_part = "schema_version không hợp lệ: -1"},
    {.name = "string schema keeps its quotes",
     .text = "schema_version = \"1\"\n",
     .message_part = "schema_version không hợp lệ: \"1\""},
    {.name = "wrong kind in a section",
     .text = "schema_version = 1\n[typing]\ntelex_ext = \"yes\"\n",
     .message_part = "typing.telex_ext"},
    {.name = "section of the wrong kind names its record",
     .text = "typing = 5\n",
     .message_part = "struct Typing"},
    {.name = "rule method outside the words",
     .text = "[apps.\"zalo.exe\"]\nmethod = \"qwerty\"\n",
     .message_part = "\"telex\", \"telex-simple\", \"vni\", \"viqr\""},
    {.name = "rule of the wrong kind",
     .text = "[apps]\n\"zalo.exe\" = 1\n",
     .message_part = "struct AppRule"},
    {.name = "syntax error names line, column and the line",
     .text = "schema_version = 1\n[typing]\nmethod = = \"vni\"\n",
     .message_part = "dòng 3, cột"},
    {.name = "syntax error quotes the offending line",
     .text = "schema_version = 1\n[typing]\nmethod = = \"vni\"\n",
     .message_part = "«method = = \"vni\"»"},
    {.name = "rule names are lower-cased",
     .text = "[apps.\"Zalo.EXE\"]\nmethod = \"vni\"\n",
     .check =
         [](const Config& c) {
             ASSERT_EQ(c.apps.size(), 1u);
             EXPECT_EQ(c.apps.begin()->first, "zalo.exe");
         }},
    {.name = "colliding names: the greatest name as written wins",
     .text = "[apps.\"zalo.exe\"]\nmethod = \"vni\"\n[apps.\"Zalo.exe\"]\nmethod = \"viqr\"\n",
     .check =
         [](const Config& c) {
             ASSERT_EQ(c.apps.size(), 1u);
             // As written, "Zalo.exe" sorts before "zalo.exe" because 'Z' is 0x5A and 'z' is 0x7A.
             // The lower-case spelling is the greatest, so its vni wins although it comes first in
             // the text.
             EXPECT_EQ(c.apps.at("zalo.exe").method, Method::Vni);
         }},
    {.name = "Vietnamese names lower-case fully",
     .text = "[apps.\"ĐƯỜNG.EXE\"]\nenabled = false\n",
     .check = [](const Config& c) { EXPECT_TRUE(c.apps.contains("đường.exe")); }},
};

TEST(ConfigParse, Cases) {
    for (const ParseRow& row : PARSE_ROWS) {
        // Adds the row to each failure below, including those raised inside `check`, which could
        // not name it themselves.
        SCOPED_TRACE(std::string(row.name) + "\n--- text ---\n" + std::string(row.text));
        auto result = Config::parse(row.text);
        if (row.newer) {
            ASSERT_FALSE(result.ok());
            // ASSERT guards the dereference on the next line; when it fails, the whole test ends
            // and later rows do not run.
            ASSERT_NE(result.error().newer(), nullptr);
            EXPECT_EQ(result.error().newer()->schema, *row.newer);
        } else if (!row.message_part.empty()) {
            ASSERT_FALSE(result.ok());
            ASSERT_NE(result.error().invalid(), nullptr);
            EXPECT_NE(result.error().invalid()->message.find(row.message_part), std::string::npos)
                << "message: " << result.error().invalid()->message;
        } else {
            ASSERT_TRUE(result.ok())
                << (result.error().invalid() ? result.error().invalid()->message : "newer");
            row.check(*result);
        }
    }
}

TEST(ConfigParse, BrokenLongLineIsQuotedShortAtACharacterBoundary) {
    // 79 ASCII characters, then spaces or three-byte letters (inside a string, where
    // the reader takes them): the cut keeps one of them whole. Both stay under the
    // 1 MiB a configuration file may hold.
    const std::string line = "method = = " + std::string(68, 'x') + std::string(900000, ' ');
    // The prefix is 12 characters with its opening quote, and 12 + 67 = 79, so the 80th character
    // is a ữ filling bytes 80 to 82. A cut counted in bytes would split it.
    std::string vietnamese = "method = = \"" + std::string(67, 'x');
    for (int i = 0; i < 100000; ++i) vietnamese += "ữ";
    vietnamese += "\"";
    struct Row {
        std::string line;
        std::string quote;
    };
    const Row rows[] = {
        {.line = line, .quote = "«" + line.substr(0, 80) + "…»"},
        {.line = vietnamese, .quote = "«" + vietnamese.substr(0, 79) + "ữ…»"},
        {.line = "method = = 1", .quote = "«method = = 1»"},
    };
    for (const Row& row : rows) {
        auto result = Config::parse("schema_version = 1\n[typing]\n" + row.line + "\n");
        ASSERT_FALSE(result.ok());
        ASSERT_NE(result.error().invalid(), nullptr);
        const std::string& message = result.error().invalid()->message;
        // The longest quote here takes 82 bytes of line plus 7 for «, … and », which leaves ample
        // room for the description and position. Failure output is trimmed too, or it could print
        // the huge line.
        EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
        EXPECT_NE(message.find(row.quote), std::string::npos) << message.substr(0, 400);
    }
}

TEST(ConfigParse, UnknownKeysAreGoneAfterTheNextSave) {
    auto c = Config::parse(
        "colour = \"red\"\n[behaviour]\ncolour = \"red\"\ngame_mode = true\n[extra]\nx = 1\n");
    ASSERT_TRUE(c.ok());
    Config expected;
    expected.behaviour.game_mode = true;
    // The unknown names stood at the root, inside a known section and as a section of their own;
    // game_mode beside one of them must still be read.
    EXPECT_EQ(*c, expected);
    EXPECT_EQ(text_of(*c).find("colour"), std::string::npos);
}

}  // namespace
}  // namespace mirtel
