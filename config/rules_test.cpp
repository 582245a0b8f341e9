/*
 * Tests the per-application rules and the consent checks on Config and Ai values built in memory.
 * Some configurations are parsed from text and others filled in field by field. Most tests walk a
 * table of cases and print the inputs on a mismatch, so a failing row can be recognised. The
 * lower-casing tests at the end support the rest, because each rule lookup depends on
 * lowercase_name.
 */
#include "config/rules.h"

#include <gtest/gtest.h>

namespace mirtel {
namespace {

// EXPECT is used because ASSERT can only appear in a function returning void. After a failed parse
// the test goes on with a default Config rather than reading a value that is not there.
Config with_rules(std::string_view text) {
    auto c = Config::parse(text);
    EXPECT_TRUE(c.ok()) << text;
    return c.ok() ? *c : Config{};
}

TEST(AppRules, LookupLowerCasesTheQuestion) {
    const Config c = with_rules(
        "[apps.\"zalo.exe\"]\nmethod = \"vni\"\n[apps.\"đường.exe\"]\nenabled = false\n");
    struct Row {
        std::string_view name;
        bool found;
    };
    // Apart from letter case the name must match exactly: a trailing space, a folder in front or a
    // missing extension finds nothing. A rule with enabled = false is still found.
    for (const Row row : {Row{"zalo.exe", true}, Row{"ZALO.EXE", true}, Row{"Zalo.Exe", true},
                          Row{"ĐƯỜNG.EXE", true}, Row{"zalo", false}, Row{"zalo.exe ", false},
                          Row{"C:\\zalo.exe", false}, Row{"", false}}) {
        EXPECT_EQ(c.app_rule(row.name) != nullptr, row.found) << "name: " << row.name;
    }
}

TEST(AppRules, EngineOptionsTakeOnlyTheRulesMethod) {
    Config c;
    c.typing.tone_style = ToneStyle::New;
    c.typing.telex_ext = true;
    c.typing.auto_restore = false;
    c.typing.method = Method::Telex;
    c.apps["zalo.exe"] =
        AppRule{.enabled = false, .method = Method::Vni, .charset = Charset::Tcvn3};
    c.apps["word.exe"] = AppRule{.charset = Charset::VniWindows};
    struct Row {
        std::string_view name;
        std::uint32_t packed;
    };
    // The two packed values differ only in the top byte, 0x02 against 0x00, which comes from the
    // Vni method of the zalo.exe rule. Its enabled and charset fields leave no trace, and
    // word.exe, whose rule sets no method, packs the same as a name without a rule.
    for (const Row row :
         {Row{"Zalo.exe", 0x02000100}, Row{"word.exe", 0x00000100}, Row{"", 0x00000100}}) {
        EXPECT_EQ(c.engine_options_for(row.name).pack(), row.packed) << "name: " << row.name;
    }
}

TEST(AppRules, AiBarOverTerminalsAndRules) {
    struct Row {
        std::string_view name;
        bool bar_on;
        std::optional<bool> rule_ai_bar;
        bool expected;
    };
    // The order of precedence is the global switch, then the application's rule, then the terminal
    // list. With the bar off, a rule of true for cmd.exe still gives false; with it on, that rule
    // overrides the list. Terminals are matched by whole name, so cmd.exe.bak and a full path to
    // cmd.exe are not terminals.
    const Row rows[] = {
        {.name = "cmd.exe", .bar_on = true, .rule_ai_bar = std::nullopt, .expected = false},
        {.name = "CMD.EXE", .bar_on = true, .rule_ai_bar = std::nullopt, .expected = false},
        {.name = "WindowsTerminal.exe",
         .bar_on = true,
         .rule_ai_bar = std::nullopt,
         .expected = false},
        {.name = "mintty.exe", .bar_on = true, .rule_ai_bar = std::nullopt, .expected = false},
        {.name = "cmd.exe.bak", .bar_on = true, .rule_ai_bar = std::nullopt, .expected = true},
        {.name = "C:\\Windows\\cmd.exe",
         .bar_on = true,
         .rule_ai_bar = std::nullopt,
         .expected = true},
        {.name = "notepad.exe", .bar_on = true, .rule_ai_bar = std::nullopt, .expected = true},
        {.name = "cmd.exe", .bar_on = true, .rule_ai_bar = true, .expected = true},
        {.name = "notepad.exe", .bar_on = true, .rule_ai_bar = false, .expected = false},
        {.name = "notepad.exe", .bar_on = false, .rule_ai_bar = std::nullopt, .expected = false},
        {.name = "cmd.exe", .bar_on = false, .rule_ai_bar = true, .expected = false},
    };
    for (const Row& row : rows) {
        Config c;
        c.ai.bar = row.bar_on;
        // The key has to be lowered here: app_rule lowers the name it is asked for, not the names
        // in the table, so a rule stored under "CMD.EXE" would never be found.
        if (row.rule_ai_bar) c.apps[lowercase_name(row.name)] = AppRule{.ai_bar = row.rule_ai_bar};
        EXPECT_EQ(c.ai_bar_for(row.name), row.expected)
            << "name: " << row.name << ", ai.bar: " << row.bar_on
            << ", rule: " << (row.rule_ai_bar ? (*row.rule_ai_bar ? "true" : "false") : "none");
    }
}

TEST(AiConsent, MaySend) {
    struct Row {
        std::string_view provider;
        bool send_allowed;
        std::vector<std::string> consented;
        std::string_view custom_url;
        bool expected;
    };
    // send_allowed on its own never gives consent. For custom, the entry includes the address with
    // outer white space removed, so a padded address still matches and another one does not; an
    // empty address needs exactly "custom:". Other providers need their own word in the same case,
    // and neither "cust" nor "OpenAI" will do for openai.
    const Row rows[] = {
        {"custom", true, {}, "https://ai.example", false},
        {"custom", false, {"custom:https://ai.example"}, "https://ai.example", true},
        {"custom", false, {"custom:https://ai.example"}, "  https://ai.example\t", true},
        {"custom", false, {"custom:https://ai.example"}, "https://other.example", false},
        {"custom", true, {"cloud"}, "https://ai.example", false},
        {"custom", false, {"custom:"}, "", true},
        {"openai", false, {"custom:https://ai.example"}, "", false},
        {"openai", false, {"openai"}, "", true},
        {"openai", false, {"cloud"}, "", false},
        {"openai", false, {"anthropic", "gemini"}, "", false},
        {"openai", false, {"cust"}, "", false},
        {"openai", true, {}, "", false},
        {"openai", false, {}, "", false},
        {"openai", false, {"OpenAI"}, "", false},
        {"cloud", false, {"custom:a", "custom:b"}, "", false},
        {"cloud", true, {"openai"}, "", false},
        {"cloud", false, {"openai", "cloud"}, "", true},
        {"gemini", false, {"gemini"}, "", true},
        {"anthropic", false, {"anthropic"}, "", true},
    };
    for (const Row& row : rows) {
        Ai ai;
        ai.send_allowed = row.send_allowed;
        ai.consented = row.consented;
        ai.custom_url = std::string(row.custom_url);
        std::string consented;
        for (const auto& entry : row.consented) consented += "[" + entry + "]";
        EXPECT_EQ(ai.may_send(row.provider), row.expected)
            << "provider: " << row.provider << ", send_allowed: " << row.send_allowed
            << ", consented: " << consented << ", custom_url: [" << row.custom_url << "]";
    }
}

TEST(AiConsent, EntryOfEachSourceIsWhatMaySendAccepts) {
    Ai ai;
    ai.custom_url = " https://ai.example/v1 ";
    for (std::string_view provider : {"cloud", "anthropic", "openai", "gemini", "custom"}) {
        // Entries pile up over the loop, so this also shows that consent given to earlier
        // providers does not carry over: custom comes last and is still refused with four entries
        // present.
        EXPECT_FALSE(ai.may_send(provider)) << provider;
        ai.consented.push_back(ai.consent_entry(provider));
        EXPECT_TRUE(ai.may_send(provider)) << provider;
    }
    EXPECT_EQ(ai.consented, (std::vector<std::string>{"cloud", "anthropic", "openai", "gemini",
                                                      "custom:https://ai.example/v1"}));
}

TEST(NameLowerCasing, ScriptsAndSpecialForms) {
    struct Row {
        std::string_view in;
        std::string_view out;
    };
    // "İ" grows into two code points, i and the combining dot U+0307, so the lowered name can be
    // longer than the original.
    const Row rows[] = {
        {"ZALO.EXE", "zalo.exe"},
        {"ĐƯỜNG ƠI Ă Â Ê Ô", "đường ơi ă â ê ô"},
        {"ÀÁẢÃẠẮẶẤẬỀỆỐỘỚỢỨỰỲỴỶỸ", "àáảãạắặấậềệốộớợứựỳỵỷỹ"},
        {"ÄÖÜ ÇÑ ŸŁŽ", "äöü çñ ÿłž"},
        {"ΑΒΓ ΆΈ", "αβγ άέ"},
        {"ПРИВЕТ ЁЖ", "привет ёж"},
        {"İ", "i\u0307"},
        {"ẞ", "ß"},
        {"ＡＢＣ", "ａｂｃ"},
        {"already lower 123-_.", "already lower 123-_."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lowercase_name(row.in), row.out) << "in: " << row.in;
        // Lowering twice must change nothing, because ai_bar_for passes an already lowered name to
        // app_rule, which lowers it again.
        EXPECT_EQ(lowercase_name(lowercase_name(row.in)), lowercase_name(row.in))
            << "twice: " << row.in;
    }
}

}  // namespace
}  // namespace mirtel
