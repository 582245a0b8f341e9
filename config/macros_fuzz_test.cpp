// Mutations of a macros text through MacroTable::parse and read_macros_file, and the
// rows they give back through macros_to_text.
#include <gtest/gtest.h>

#include "config/macros_file.h"
#include "config/test_folder.h"
#include "core/macros.h"
#include "core/test_fuzz.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

using testing::FuzzRng;
using testing::FuzzTarget;

// A valid text to start from, so that a few mutations leave much of it parseable. It has padded
// keys, escapes, a capital key, a CRLF ending and two section headers.
const std::string MACROS_TEXT =
    "# gõ tắt của tôi\n"
    "btw\tby the way\n"
    "vn\tViệt Nam\n"
    "dc\tđược\n"
    "  ko \tkhông\n"
    "sig\tThân mến,\\nAn\n"
    "path\tC:\\\\Users\\\\an\n"
    "\n"
    "[zalo.exe]\n"
    "hn\tHà Nội\n"
    "HCM\tThành phố Hồ Chí Minh\r\n"
    "[*]\n"
    "đt\tđiện thoại\n";

// "\xFF" can occur nowhere in UTF-8 and "\xC3" is a lead byte without its second byte. The NUL
// needs the explicit length, since a plain literal would give an empty string.
const std::vector<std::string> TOKENS = {
    "\t",
    "\n",
    "\r\n",
    "\r",
    "#",
    "[",
    "]",
    "[*]",
    "[Zalo.EXE]\n",
    "\\",
    "\\n",
    "\\\\",
    " ",
    "é",
    "Đ",
    "\xEF\xBB\xBF",
    std::string("\0", 1),
    "\xFF",
    "\xC3",
    "ß",
    "İ",
    "\u2028",
    "x\ty\n",
};

std::string mutate_macros(FuzzRng& rng) {
    std::string text = MACROS_TEXT;
    for (std::size_t step = 1 + rng.below(6); step > 0; --step) {
        const std::size_t at = rng.below(text.size() + 1);
        // Cases 0 and 1 share a body, so inserting a token is twice as likely as any other
        // mutation.
        switch (rng.below(5)) {
            case 0:
            case 1:
                text.insert(at, rng.pick(TOKENS));
                break;
            case 2:
                if (!text.empty()) text[rng.below(text.size())] = static_cast<char>(rng.below(256));
                break;
            case 3:
                // erase, like substr below, accepts a position equal to the size and cuts the
                // count at the end of the text.
                text.erase(at, rng.below(20));
                break;
            default: {
                const std::string piece = text.substr(rng.below(text.size() + 1), rng.below(80));
                text.insert(rng.below(text.size() + 1), piece);
            }
        }
    }
    return text;
}

// Built on the first call and shared afterwards, so each check overwrites the same macros.txt.
const testing::TempFolder& scratch() {
    static const testing::TempFolder folder;
    return folder;
}

std::string describe(const std::vector<MacroEntry>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += testing::escaped(row.key, 40) + " " + testing::escaped(row.value, 40) + " [" +
               testing::escaped(row.app, 40) + "]\n";
    }
    return out;
}

// Returns nothing when the text passes, else the reason it failed. A text that is refused passes
// too, provided that parser and reader both refuse it and the message is UTF-8.
std::optional<std::string> check_macros(const std::string& text) {
    const auto parsed = MacroTable::parse(text);
    const auto path = scratch() / "macros.txt";
    testing::write_file(path, text);
    const auto read = read_macros_file(path);
    // The reader strips a leading byte order mark while the direct parse sees it, so the two may
    // differ on such a text and are not compared.
    const bool bom = text.starts_with("\xEF\xBB\xBF");
    if (!bom && std::holds_alternative<MacroTable>(parsed) != read.ok()) {
        return std::string("the parser and the file reader disagree");
    }
    if (!read) {
        if (!unicode::is_utf8(read.error())) return std::string("the message is not UTF-8");
        return std::nullopt;
    }
    for (const auto& row : *read) {
        if (!unicode::is_utf8(row.key) || !unicode::is_utf8(row.value) ||
            !unicode::is_utf8(row.app))
            return std::string("a row is not UTF-8");
    }
    // Rows the settings page would write back come back the same.
    const auto written = macros_to_text(*read);
    // macros_to_text may refuse rows that could be read; that ends the check without a failure.
    if (!written) return std::nullopt;
    testing::write_file(path, *written);
    const auto again = read_macros_file(path);
    if (!again) return "the written file does not read: " + again.error();
    // The comparison includes the order of the rows.
    if (*again != *read) {
        return "the written file reads back different:\n" + describe(*read) + "---\n" +
               describe(*again);
    }
    return std::nullopt;
}

TEST(MacrosFuzz, MutatedTextsReadTheSameEverywhereAndRoundTrip) {
    testing::run_fuzz(FuzzTarget<std::string>{
        .name = "macros text",
        .default_seed = 7000,
        .generate = mutate_macros,
        .check = check_macros,
        .show = [](const std::string& s) { return testing::escaped(s); },
    });
}

}  // namespace
}  // namespace mirtel
