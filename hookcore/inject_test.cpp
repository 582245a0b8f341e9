/*
 * Checks the event lists by turning them into short strings. describe writes one token per event,
 * so an expected value shows order, key, extended flag and key-up together, and text_events joins
 * it to build_text_events for the table of edits. The other tests cover key lists with a caller's
 * scan codes, the releases owed after a send that stopped early, and the conversion to terminated
 * UTF-16.
 */
#include "hookcore/inject.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "hookcore/keys.h"

namespace mirtel {
namespace {

// One event per token: "BS", "BS^" (up), "u+1EC7", "u+1EC7^", "vk32", "vk32^", "x" for extended.
std::string describe(const std::vector<KeyEvent>& events) {
    std::ostringstream out;
    for (const KeyEvent& e : events) {
        // tellp is 0 until something is written, so no space comes before the first token.
        if (out.tellp() > 0) out << ' ';
        if (e.flags & EVENT_UNICODE) {
            // Back to decimal at once, since the virtual keys and scan codes below are printed in
            // decimal.
            out << "u+" << std::hex << std::uppercase << e.scan << std::dec;
        } else if (e.vk == vk::Back && e.scan == 0) {
            // The short name needs scan code 0; a Backspace with another scan code prints as vk8
            // and that code.
            out << "BS";
        } else if (e.vk == vk::Return && e.scan == 0) {
            out << "CR";
        } else {
            out << "vk" << e.vk << "/" << e.scan;
        }
        if (e.flags & EVENT_EXTENDED) out << "x";
        if (e.flags & EVENT_KEYUP) out << "^";
    }
    return out.str();
}

std::string text_events(std::uint64_t backspaces, std::u32string_view text, KeyWord key, bool fix) {
    std::vector<KeyEvent> events;
    build_text_events(backspaces, text, key, fix, events);
    return describe(events);
}

TEST(TextEvents, OneEditAsDownUpPairs) {
    struct Row {
        const char* name;
        std::uint64_t backspaces;
        std::u32string_view text;
        KeyWord key;
        bool fix;
        const char* expected;
    };
    // Rows expect each down to be followed by its own up, marked "^", before the next key starts.
    const Row rows[] = {
        {"nothing to delete, fix adds nothing", 0, U"a", NO_KEY, true, "u+61 u+61^"},
        {"fix: middle dot and one backspace more", 2, U"ệt", NO_KEY, true,
         "u+B7 u+B7^ BS BS^ BS BS^ BS BS^ u+1EC7 u+1EC7^ u+74 u+74^"},
        {"no fix", 1, U"ế", NO_KEY, false, "BS BS^ u+1EBF u+1EBF^"},
        {"CR dropped, LF is Enter", 0, U"a\r\nb", NO_KEY, false, "u+61 u+61^ CR CR^ u+62 u+62^"},
        {"lone CR sends nothing", 0, U"\r", NO_KEY, false, ""},
        {"surrogate pair", 0, U"\U0001F600", NO_KEY, false, "u+D83D u+D83D^ u+DE00 u+DE00^"},
        {"legacy bytes are Unicode units", 1, U"\u00B8", NO_KEY, false, "BS BS^ u+B8 u+B8^"},
        {"space re-sent after the text", 1, U"á", make_key_word(vk::Space, 57, false), false,
         "BS BS^ u+E1 u+E1^ vk32/57 vk32/57^"},
        {"extended key re-sent with its flag", 0, U"", make_key_word(vk::Return, 28, true), false,
         "vk13/28x vk13/28x^"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(text_events(row.backspaces, row.text, row.key, row.fix), row.expected)
            << row.name;
    }
}

TEST(KeyEvents, ExtendedFlagOnlyForExtendedKeys) {
    const KeyStroke keys[] = {{.vk = vk::RMenu, .up = false}, {.vk = vk::RMenu, .up = true},
                              {.vk = 'A', .up = false},       {.vk = 'A', .up = true},
                              {.vk = 45, .up = false},        {.vk = 45, .up = true}};
    std::vector<KeyEvent> events;
    // The lookup gives 30 for 'A' and 0 for the rest, which shows that the scan code comes from
    // the caller while the extended flag comes from the virtual key.
    build_key_events(
        keys, [](std::uint16_t v) { return v == 'A' ? 30 : 0; }, events);
    EXPECT_EQ(describe(events), "vk165/0x vk165/0x^ vk65/30 vk65/30^ vk45/0x vk45/0x^");
    events.clear();
    build_key_events(
        std::span<const KeyStroke>{}, [](std::uint16_t) { return 0; }, events);
    EXPECT_TRUE(events.empty());
}

TEST(PartialSend, ReleasesWhatWentDownOnly) {
    std::vector<KeyEvent> events;
    build_text_events(2, U"ab", NO_KEY, false, events);  // BS BS^ BS BS^ a a^ b b^
    // In this list an even count stops after an up and owes nothing; an odd count stops between a
    // down and its up and owes that one release.
    EXPECT_EQ(describe(releases_after_partial_send(events, 0)), "");
    EXPECT_EQ(describe(releases_after_partial_send(events, 1)), "BS^");
    EXPECT_EQ(describe(releases_after_partial_send(events, 4)), "");
    EXPECT_EQ(describe(releases_after_partial_send(events, 5)), "u+61^");
    EXPECT_EQ(describe(releases_after_partial_send(events, events.size())), "");
}

TEST(ToWide, Utf16WithTerminator) {
    EXPECT_EQ(to_wide("Mirtel.Agent"), std::u16string(u"Mirtel.Agent") + u'\0');
    EXPECT_EQ(to_wide("Việt"), std::u16string(u"Việt") + u'\0');
    EXPECT_EQ(to_wide("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00") + u'\0');
    // The literal is split because a hex escape takes in all hex digits that follow, and 'b' is
    // one.
    EXPECT_EQ(to_wide("a\xFF"
                      "b"),
              std::u16string(u"a\uFFFDb") + u'\0');
    // An empty text still yields one unit, the terminator.
    EXPECT_EQ(to_wide(""), std::u16string(1, u'\0'));
}

}  // namespace
}  // namespace mirtel
