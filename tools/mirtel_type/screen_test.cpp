#include "screen.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/charset.h"
#include "core/macros.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

struct Row {
    const char* keys;
    const char* shown;  // in the character set: legacy bytes as U+0000..U+00FF
    Charset charset = Charset::Unicode;
    bool restore = false;
};

std::string shown(const Row& row, std::shared_ptr<const MacroMap> macros = nullptr) {
    Engine engine;
    engine.options = EngineOptions{.tone_style = ToneStyle::Old,
                                   .auto_restore = static_cast<std::uint8_t>(row.restore),
                                   .method = Method::Telex};
    engine.macros = std::move(macros);
    return unicode::encode_utf8(
        type_text(engine, unicode::decode_utf8_lossy(row.keys), row.charset));
}

void check(const Row& row, std::shared_ptr<const MacroMap> macros = nullptr) {
    EXPECT_EQ(shown(row, std::move(macros)), row.shown)
        << "keys: " << row.keys << ", charset: " << charset_name(row.charset);
}

TEST(TypeText, ShowsWhatTheApplicationHolds) {
    const Row rows[] = {
        {"tieengs Vieetj", "tiếng Việt"},
        {"Tieengs Vieetj", "Tiếng Việt"},
        {"", ""},
        {"<<<", ""},
        {"ab<<<c", "c"},
        {"vieejt<", "việ"},
        {"vieejt<<s", "ví"},
        {"nguwowif ta ddi hoc5 nhaf", "người ta đi hoc5 nhà"},
    };
    for (const Row& row : rows) check(row);
}

// Each set on the same keys. Deletions count the set's characters, so an edit after
// a Backspace lands on the right letter in every set.
TEST(TypeText, CharacterSets) {
    const Charset C = Charset::UnicodeComposite, T = Charset::Tcvn3, V = Charset::VniWindows;
    const Row rows[] = {
        {"Vieetj", "Vi\u00ea\u0323t", C},
        {"Vieetj", "Vi\u00d6t", T},
        {"Vieetj", "Vie\u00e4t", V},
        {"aas AAS", "\u00ca \u00ca", T},
        {"AAS oows DD", "A\u00c1 \u00f4\u00f9 \u00d1", V},
        {"uw dd", "\u01b0 \u0111", C},
        // The Backspace over ệ takes two characters in composite Unicode and VNI-Windows.
        {"vieejt<<s", "vi\u0301", C},
        {"vieejt<<s", "v\u00dd", T},
        {"vieejt<<s", "v\u00ed", V},
        {"vieej<", "vi", C},
        {"vieej<", "vi", V},
        {"vieej<e", "vie", V},
        {"ddaaf<<<x", "x", C},
        // A Backspace with no word open passes in every set.
        {"ab <<x", "ax", V},
        // Putting the keys back deletes the whole shown tail: cắ is c, ă, U+0301.
        {"caws", "caws", C, true},
        {"caws", "caws", V, true},
        {"Boom", "Boom", T, true},
    };
    for (const Row& row : rows) check(row);
}

// giữa with a lone w, a final k, and a Backspace that moves the tone back: the
// edit after the Backspace lands right in every set.
TEST(TypeText, GiWFinalKAndBackspaceOverAFinal) {
    const Charset C = Charset::UnicodeComposite, T = Charset::Tcvn3, V = Charset::VniWindows;
    const Row rows[] = {
        {"giwax Giwx", "giữa Giữ"},
        {"Ddawks Lawks", "Đắk Lắk", Charset::Unicode, true},
        {"hoanf< hoanf<s loanj<", "hòa hóa lọa", Charset::Unicode, true},
        {"hoanf<", "ho\u0300a", C},
        {"hoanf<", "ho\u00f8a", V},
        {"hoanf<s", "ho\u0301a", C},
        {"hoanf<s", "h\u00e3a", T},
        {"hoanf<s", "ho\u00f9a", V},
        {"Ddawks", "\u0110\u0103\u0301k", C},
    };
    for (const Row& row : rows) check(row);
}

TEST(TypeText, MacrosKeepTheTypedCase) {
    auto macros = std::make_shared<MacroMap>();
    macros->insert("btw", "by the way");
    macros->insert("đc", "được");
    const Row rows[] = {
        {"btw BTW Btw", "by the way BY THE WAY By the way"},
        {"ddc DDC", "được ĐƯỢC"},
        {"ddc", "\u00ae\u00ad\u00eec", Charset::Tcvn3},
        {"ddc", "\u00f1\u00f6\u00f4\u00efc", Charset::VniWindows},
        {"ddc", "\u0111\u01b0\u01a1\u0323c", Charset::UnicodeComposite},
        {"btww", "btww"},
    };
    for (const Row& row : rows) check(row, macros);
}

}  // namespace
}  // namespace mirtel
