// Mutations of config.toml through the scanner, Config::parse and a save -> parse
// round trip; random key paths and values through Config::edit.
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/loaded.h"
#include "config/test_configs.h"
#include "config/test_folder.h"
#include "config/test_realistic_config.h"
#include "config/toml.h"
#include "config/toml_scan.h"
#include "core/test_fuzz.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

using testing::FuzzRng;
using testing::FuzzTarget;

// Texts the mutations start from: the hand-edited file and files the agent writes.
const std::vector<std::string>& config_corpus() {
    // Built on the first call and kept for the whole run, so the saves below happen once and not
    // for each mutation.
    static const std::vector<std::string> corpus = [] {
        // The last of these three has no schema_version and uses root keys, so its mutations start
        // on the migration path of Config::parse.
        std::vector<std::string> texts = {testing::realistic_config_text(), "",
                                          "method = \"vni\"\ntone_style = \"new\"\n"};
        testing::TempFolder folder;
        testing::ConfigGenerator generator(11);
        for (int i = 0; i < 8; ++i) {
            const auto path = folder / ("c" + std::to_string(i) + ".toml");
            // A failed save just leaves its sample out. The three fixed texts are still there, so
            // mutate has something to pick from.
            if (Config::save(path, generator.next()).ok())
                texts.push_back(testing::read_file(path));
        }
        return texts;
    }();
    return corpus;
}

// Whole constructs are mixed with halves of them, so that insertions open strings, tables and
// escapes without closing them. The NUL entry needs its explicit length: built from the bare
// literal, the string would end at the NUL and be empty.
const std::vector<std::string> TOKENS = {
    "[",
    "]",
    "[[",
    "]]",
    "{",
    "}",
    "\"",
    "'",
    "\"\"\"",
    "'''",
    "#",
    "\n",
    "\r\n",
    "\r",
    "=",
    ".",
    ",",
    "\\",
    "\\u00e9",
    "\\U0001F600",
    "\\x",
    "é",
    "đ",
    "\u00A0",
    "\uFEFF",
    "\uFC10",
    std::string("\0", 1),
    "\x01",
    "\x7F",
    "\xFF",
    "\xC3",
    "1979-05-27T07:32:00Z",
    "1979-05-27T",
    "T:",
    "07:32",
    "inf",
    "nan",
    "+1",
    "0x1F",
    "1e5",
    "1_000",
    "true",
    "a = ",
    "[apps.\"x\"]\n",
    "a.b.c = 1\n",
    "\t",
    " ",
    "schema_version = 0\n",
    "schema_version = 2\n",
    "schema_version = -1\n",
    "method = \"vni\"\n",
    "typing",
    "apps",
    "{a=1,}",
    "[1,}",
    "[[a]]\n",
    "\"\"",
    "''",
    "\\\\\"",
    "\\\"",
    " # ",
    "\"x # y\"",
    "' # '",
    "\"\"\" # \"\"\"",
    "\\\n",
};

// Applies one to eight random changes to a corpus text. Each choice is drawn from `rng`, so the
// result follows from the generator's state and the corpus alone.
std::string mutate(FuzzRng& rng) {
    const auto& corpus = config_corpus();
    std::string text = rng.pick(corpus);
    const std::size_t steps = 1 + rng.below(8);
    for (std::size_t step = 0; step < steps; ++step) {
        // The position may equal the size, which makes an insertion append and an erase do
        // nothing.
        const std::size_t at = text.empty() ? 0 : rng.below(text.size() + 1);
        switch (rng.below(8)) {
            case 0:
            case 1:
                text.insert(at, rng.pick(TOKENS));
                break;
            case 2:
                // Any byte value may land here, also in the middle of a multi-byte character, so
                // later stages get text that is not UTF-8.
                if (!text.empty()) text[rng.below(text.size())] = static_cast<char>(rng.below(256));
                break;
            case 3:
                // erase stops at the end of the text, so the length drawn needs no check against
                // what is left.
                text.erase(at, rng.below(64));
                break;
            case 4: {  // duplicate a piece somewhere else
                const std::size_t from = text.empty() ? 0 : rng.below(text.size());
                const std::string piece = text.substr(from, rng.below(200));
                text.insert(text.empty() ? 0 : rng.below(text.size() + 1), piece);
                break;
            }
            case 5: {  // a token many times over: nesting, long keys
                const std::string& token = rng.pick(TOKENS);
                std::string run;
                // The run is 1 to 40 tokens long, or up to 2000 when chance(4) comes up; a run of
                // "[" then nests that deep.
                for (std::size_t n = 1 + rng.below(rng.chance(4) ? 2000 : 40); n > 0; --n)
                    run += token;
                text.insert(at, run);
                break;
            }
            case 6:
                // Cuts the tail off, as a half-written file would look. Position 0 leaves an empty
                // text, which the other cases allow for.
                text.resize(at);
                break;
            default: {  // a piece of another file
                const std::string& other = rng.pick(corpus);
                const std::size_t from = other.empty() ? 0 : rng.below(other.size());
                text.insert(at, other.substr(from, rng.below(400)));
                break;
            }
        }
        // Checked after each step, because copied pieces and long runs add up. The limit is 2^18 =
        // 262144 bytes, and the cut may fall inside a character.
        if (text.size() > (std::size_t{1} << 18)) text.resize(std::size_t{1} << 18);
    }
    return text;
}

// One folder serves all round trips, and round_trip uses a single file name in it, so each save
// after the first also replaces an existing file.
const testing::TempFolder& scratch() {
    static const testing::TempFolder folder;
    return folder;
}

// The configuration a save of `config` reads back as, or what went wrong.
std::optional<std::string> round_trip(const Config& config) {
    const auto path = scratch() / "config.toml";
    if (auto saved = Config::save(path, config); !saved) return "the save failed: " + saved.error();
    const auto text = testing::read_file(path);
    // Parsed directly and not through Config::load, which would reduce a refusal to nullopt and
    // lose the message reported below.
    auto again = Config::parse(text);
    if (!again) {
        const auto* invalid = again.error().invalid();
        return "the saved file does not parse: " +
               (invalid ? invalid->message : std::string("newer")) + "\n" + text;
    }
    if (*again != config) return "the saved file reads back different:\n" + text;
    return std::nullopt;
}

// Returns nullopt when the text behaves, else a sentence on what went wrong. A refused text is a
// good outcome; an accepted one must also survive a save.
std::optional<std::string> check_config_text(const std::string& text) {
    const auto scanned = scan_toml(text);
    if (scanned) {
        const std::string& out = *scanned;
        // Config::parse takes the error position from the scanned text but quotes the line from
        // the original, so both must have the same length.
        if (out.size() != text.size()) return std::string("the scan changed the length");
        for (std::size_t i = 0; i < out.size(); ++i) {
            // A byte may only stay or become a space, and a newline must stay. Otherwise line
            // numbers in messages would shift.
            if (out[i] != text[i] && (out[i] != ' ' || text[i] == '\n')) {
                return "the scan changed byte " + std::to_string(i) + " beyond blanking";
            }
        }
        // Blanking changes no document: toml++ reads the same from both (the text is
        // safe for it, the scan said so).
        std::optional<toml::table> raw, blanked;
        try {
            raw = toml::parse(text);
        } catch (const std::exception&) {
        }
        try {
            blanked = toml::parse(out);
        } catch (const std::exception&) {
        }
        // Both readings failing counts as agreement; the tables are compared only when both exist.
        if (raw.has_value() != blanked.has_value() || (raw && *raw != *blanked)) {
            return std::string("blanking the comments changed what the text means");
        }
    }
    const auto parsed = Config::parse(text);
    if (!parsed) {
        const auto* invalid = parsed.error().invalid();
        // The input may hold arbitrary bytes, and a message quoting them unchecked would not be
        // displayable text. A Newer result carries no message, so it passes.
        if (invalid && !unicode::is_utf8(invalid->message)) {
            return std::string("the message is not UTF-8");
        }
        return std::nullopt;
    }
    return round_trip(*parsed);
}

TEST(ConfigFuzz, MutatedFilesParseOrAreRefusedAndRoundTrip) {
    testing::run_fuzz(FuzzTarget<std::string>{
        .name = "config text",
        .default_seed = 5000,
        .generate = mutate,
        .check = check_config_text,
        .show = [](const std::string& s) { return testing::escaped(s); },
    });
}

// ----- Config::edit -----

struct EditCase {
    std::uint64_t base_seed = 0;  // 0: the defaults, else a generated configuration
    KeyPath path;
    std::string value;        // TOML value text; empty: remove
    bool raw_string = false;  // `value` is the bytes of a string, unchecked
};

// Parts are drawn independently, so paths mix sections, keys and rule names that do not belong
// together. Some are there for the names of rules: "Zalo.EXE" and "zalo.exe" meet once
// lower-cased, "\xFF" is not UTF-8, and the full lower case of İ is two code points.
const std::vector<std::string> PARTS = {
    "typing",     "method",         "tone_style", "charset",        "macros",
    "keys",       "toggle",         "english",    "always_english", "ai",
    "custom_url", "consented",      "provider",   "update",         "url",
    "apps",       "zalo.exe",       "Zalo.EXE",   "TIẾNG VIỆT.EXE", "a\"b",
    "",           "schema_version", "x",          "diagnostics",    "log",
    "enabled",    "ai_bar",         "output",     "\xFF",           "İ.exe",
};

// Each entry is pasted after "v = " by check_edit, so it has to be a complete TOML value. Many
// have the wrong kind for the key they meet, which edit must refuse with a message.
const std::vector<std::string> VALUES = {
    "\"vni\"",
    "\"telex\"",
    "\"tcvn3\"",
    "true",
    "false",
    "5",
    "-1",
    "1.5",
    "[]",
    "[\"a\", \"b\"]",
    "[1, \"a\"]",
    "{}",
    "{ method = \"vni\" }",
    "{ \"Zalo.EXE\" = { method = \"viqr\" }, \"zalo.exe\" = { macros = false } }",
    "\"\"",
    "1979-05-27",
    "\"đường\"",
    "\"\\u0000nul\"",
    "\"line\\nbreak\"",
    "{ check = false, url = 3 }",
    "[[[]]]",
    "{ a = { b = { c = 1 } } }",
};

EditCase random_edit(FuzzRng& rng) {
    EditCase c;
    // Generated bases use seeds 1 to 1000, as 0 is kept for the defaults.
    c.base_seed = rng.chance(2) ? 0 : 1 + rng.below(1000);
    // Usually one to four parts, at times 30 to 39. There is at least one, which the write to
    // path[0] below relies on.
    const std::size_t parts = rng.chance(20) ? 30 + rng.below(10) : 1 + rng.below(4);
    for (std::size_t i = 0; i < parts; ++i) c.path.push_back(rng.pick(PARTS));
    if (rng.chance(4)) c.path[0] = "apps";
    // 0 removes, 1 nests, 2 sends raw bytes, and the seven numbers left take a ready value.
    switch (rng.below(10)) {
        case 0:
            break;  // remove
        case 1: {   // deep nesting around the limit
            const std::size_t depth = 28 + rng.below(8);
            const bool table = rng.chance(2);
            // With a depth of 2 the value becomes "{ a = { a = 1 } }" or "[[1]]"; the depths drawn
            // run from 28 to 35.
            for (std::size_t i = 0; i < depth; ++i) c.value += table ? "{ a = " : "[";
            c.value += "1";
            for (std::size_t i = 0; i < depth; ++i) c.value += table ? " }" : "]";
            break;
        }
        case 2:
            // The flag also tells an empty string from a removal, since zero bytes may be drawn
            // and leave `value` empty in both.
            c.raw_string = true;
            for (std::size_t i = rng.below(6); i > 0; --i)
                c.value += static_cast<char>(rng.below(256));
            break;
        default:
            c.value = rng.pick(VALUES);
    }
    return c;
}

std::string show_edit(const EditCase& c) {
    std::string out = "base " + std::to_string(c.base_seed) + ", path";
    for (const auto& part : c.path) out += " " + testing::escaped(part, 40);
    out += c.value.empty() && !c.raw_string ? ", remove" : ", value " + testing::escaped(c.value);
    if (c.raw_string) out += " (raw string)";
    return out;
}

std::optional<std::string> check_edit(const EditCase& c) {
    const Config base = c.base_seed == 0
                            ? Config::defaults()
                            : testing::ConfigGenerator(static_cast<unsigned>(c.base_seed)).next();
    // Owns the node that `value` points to, so it has to live until edit has returned.
    toml::table holder;
    if (c.raw_string) {
        // Put into the table directly, because the TOML reader would refuse bytes that are not
        // UTF-8 before edit ever saw them.
        holder.insert_or_assign("v", c.value);
    } else if (!c.value.empty()) {
        try {
            holder = toml::parse("v = " + c.value);
        } catch (const std::exception&) {
            return std::nullopt;  // not a value the page could send
        }
    }
    // A null pointer is how a removal reaches edit.
    const toml::node* value = c.value.empty() && !c.raw_string ? nullptr : holder.get("v");
    const auto edited = base.edit(c.path, value);
    if (!edited) {
        if (edited.error().empty() || !unicode::is_utf8(edited.error())) {
            return "refused without a readable sentence: " + testing::escaped(edited.error());
        }
        return std::nullopt;
    }
    for (const auto& [name, rule] : edited->apps) {
        // A name that lower-casing still changes would be stored differently by the next parse,
        // and the round trip could not come back equal.
        if (unicode::to_lower_utf8(name) != name) return "a rule name kept capitals: " + name;
    }
    return round_trip(*edited);
}

// Shrinks the path part by part and then the value, keeping the failure.
EditCase shrink_edit(const FuzzTarget<EditCase>& target, const EditCase& failing) {
    // Offers each case that is one step smaller: a path part dropped, the defaults as base, or one
    // byte of the value gone. A path of three parts gives three candidates of two.
    return testing::shrink<EditCase>(target, failing, [](const EditCase& c) {
        std::vector<EditCase> smaller;
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            EditCase shorter = c;
            shorter.path.erase(shorter.path.begin() + static_cast<std::ptrdiff_t>(i));
            smaller.push_back(std::move(shorter));
        }
        if (c.base_seed != 0) {
            EditCase defaults = c;
            defaults.base_seed = 0;
            smaller.push_back(std::move(defaults));
        }
        for (std::size_t i = 0; i < c.value.size(); ++i) {
            EditCase shorter = c;
            // A value that no longer parses makes check_edit return nullopt, so that candidate
            // does not count as failing. Erasing the last byte turns the edit into a removal
            // unless it is a raw string.
            shorter.value.erase(i, 1);
            smaller.push_back(std::move(shorter));
        }
        return smaller;
    });
}

TEST(ConfigFuzz, RandomEditsAreRefusedOrRoundTrip) {
    const FuzzTarget<EditCase> target{
        .name = "config edit",
        .default_seed = 6000,
        .generate = random_edit,
        .check = check_edit,
        .show = show_edit,
    };
    // The shrinker gets the same target, so smaller cases are judged by the check that failed.
    testing::run_fuzz<EditCase>(target, [&](const EditCase& c) { return shrink_edit(target, c); });
}

}  // namespace
}  // namespace mirtel
