/*
 * Checks that the words for methods, tone styles, charsets and output modes turn back into the
 * values they came from, and that near spellings give nullopt. The loops run over written-out
 * lists, so a new enumerator is covered only once it is added to its list.
 */
#include "config/config.h"

#include <gtest/gtest.h>

namespace mirtel {
namespace {

TEST(ConfigWords, EveryWordReadsBackAsItsValueAndOtherSpellingsDoNot) {
    for (Method m : {Method::Telex, Method::TelexSimple, Method::Vni, Method::Viqr}) {
        EXPECT_EQ(method_from_word(method_word(m)), m) << method_word(m);
    }
    for (ToneStyle s : {ToneStyle::New, ToneStyle::Old}) {
        EXPECT_EQ(tone_style_from_word(tone_style_word(s)), s) << tone_style_word(s);
    }
    for (Charset c :
         {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3, Charset::VniWindows}) {
        EXPECT_EQ(charset_from_word(charset_word(c)), c) << charset_word(c);
    }
    for (OutputMode o : {OutputMode::Compat, OutputMode::Tsf}) {
        EXPECT_EQ(output_mode_from_word(output_mode_word(o)), o) << output_mode_word(o);
    }
    struct Row {
        std::string_view word;
    };
    // Words are compared exactly, case and spacing included.
    for (const Row row : {Row{"VNI"}, Row{"Telex"}, Row{" vni"}, Row{"telex_simple"}, Row{""}}) {
        // The empty word is also no match. A nullopt, unlike a fallback value, lets a caller tell
        // a bad word from a valid one.
        EXPECT_EQ(method_from_word(row.word), std::nullopt) << row.word;
    }
    EXPECT_EQ(charset_from_word("TCVN3"), std::nullopt);
    EXPECT_EQ(tone_style_from_word("Old"), std::nullopt);
    EXPECT_EQ(output_mode_from_word("TSF"), std::nullopt);
}

}  // namespace
}  // namespace mirtel
