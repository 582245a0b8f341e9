#include "config/loaded.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/test_folder.h"
#include "platform/files.h"

namespace mirtel {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// A fixed clock makes the name of a moved file predictable: config.toml.bad-1700000000.
constexpr std::uint64_t NOW = 1700000000;

// A loader context on a test folder that records what would be printed.
struct Harness {
    TempFolder folder;
    // reports holds warnings and lines holds informational text; keeping them apart lets a test
    // demand silence on one and a message on the other.
    std::vector<std::string> reports;
    std::vector<std::string> lines;
    int settles = 0;

    std::filesystem::path config() const { return folder / "config.toml"; }
    std::filesystem::path macros() const { return folder / "macros.txt"; }

    // settle is left empty unless asked for, and an empty settle makes the loader judge the file
    // from a single read. The lambdas capture this, so the Harness must stay alive and in place
    // while the context is in use.
    LoadContext context(bool with_settle = false) {
        LoadContext ctx{
            .config_path = config(),
            .now = [] { return NOW; },
            .report = [this](std::string_view m) { reports.emplace_back(m); },
            .inform = [this](std::string_view m) { lines.emplace_back(m); },
            .settle = {},
        };
        if (with_settle) ctx.settle = [this](const std::filesystem::path&) { ++settles; };
        return ctx;
    }
    LoadedConfig load(const Overrides& overrides = {}) {
        return LoadedConfig::load(overrides, context());
    }
};

// Overrides written with only the fields a row sets.
struct Flags {
    std::optional<std::filesystem::path> macros = std::nullopt;
    bool telex_ext = false;
    bool old = false;
    bool game = false;
    std::optional<Method> method = std::nullopt;
};
// Copies field by field, so a field added to Overrides has to be added to Flags and here as well
// before a row can set it.
Overrides flags(const Flags& f) {
    Overrides o;
    o.macros = f.macros;
    o.telex_ext = f.telex_ext;
    o.old = f.old;
    o.game = f.game;
    o.method = f.method;
    return o;
}

std::string text_of(const std::filesystem::path& p) { return path_text(p); }

TEST(LoadedConfigLoad, NoConfigurationFolderGivesDefaultsWithoutPath) {
    Harness h;
    auto ctx = h.context();
    // Without a configuration path there is no folder to look for macros.txt in either, so the
    // macros table stays absent although the defaults have macros on.
    ctx.config_path.reset();
    const auto loaded = LoadedConfig::load({}, ctx);
    EXPECT_EQ(loaded.config, Config::defaults());
    EXPECT_FALSE(loaded.path);
    EXPECT_FALSE(loaded.macros);
    EXPECT_TRUE(h.reports.empty());
}

TEST(LoadedConfigLoad, FileStatesGiveTheirFallbackAndMessage) {
    struct Row {
        const char* name;
        std::string content;  // written as the file; "<dir>" makes a folder of that name
        bool path_kept;
        bool file_left;       // still there, unchanged
        std::string message;  // with {path} for the configuration path
    };
    // The row without a file keeps its path, so that a later save can create it; the other three
    // lose theirs and must leave what is on disk alone.
    const Row rows[] = {
        {.name = "missing", .content = "", .path_kept = true, .file_left = false, .message = ""},
        {.name = "a folder in its place",
         .content = "<dir>",
         .path_kept = false,
         .file_left = true,
         .message = "Không đọc được cấu hình {path} ("},
        {.name = "not UTF-8",
         .content = "schema_version = 1\n# \xC3\x28\n",
         .path_kept = false,
         .file_left = true,
         .message = "Không đọc được cấu hình {path} (nội dung không phải UTF-8); dùng mặc định, "
                    "không ghi đè"},
        {.name = "newer schema",
         .content = "schema_version = 2\n",
         .path_kept = false,
         .file_left = true,
         .message =
             "Cấu hình {path} của bản Mirtel mới hơn (schema 2); dùng mặc định, không ghi đè"},
    };
    for (const auto& row : rows) {
        Harness h;
        if (row.content == "<dir>") {
            std::filesystem::create_directories(h.config());
        } else if (row.name != std::string_view("missing")) {
            write_file(h.config(), row.content);
        }
        const auto loaded = h.load();
        EXPECT_EQ(loaded.config, Config::defaults()) << row.name;
        EXPECT_EQ(loaded.path.has_value(), row.path_kept) << row.name;
        if (row.path_kept) {
            EXPECT_EQ(*loaded.path, h.config()) << row.name;
        }
        if (row.file_left && row.content != "<dir>") {
            EXPECT_EQ(read_file(h.config()), row.content) << row.name;
        }
        if (row.message.empty()) {
            EXPECT_TRUE(h.reports.empty()) << row.name;
        } else {
            std::string expected = row.message;
            // 6 is the length of {path}. A non-empty message in the table has to contain the mark,
            // since replace throws when find returns npos.
            expected.replace(expected.find("{path}"), 6, text_of(h.config()));
            ASSERT_EQ(h.reports.size(), 1u) << row.name;
            // Compared as a prefix because the folder row stops at the open bracket: the error
            // text after it comes from the system and differs between platforms.
            EXPECT_EQ(h.reports[0].substr(0, expected.size()), expected)
                << row.name << "\n got " << h.reports[0];
        }
    }
}

TEST(LoadedConfigLoad, BrokenFileIsMovedAsideKeepingEarlierCopies) {
    Harness h;
    const std::string base = "config.toml.bad-" + std::to_string(NOW);
    // With the plain name and -1 taken, move_aside fails at n = 0 and n = 1 and succeeds at n = 2.
    write_file(h.folder / base, "first broken copy");
    write_file(h.folder / (base + "-1"), "second broken copy");
    write_file(h.config(), "typing = [\n");

    const auto loaded = h.load();
    EXPECT_EQ(loaded.config, Config::defaults());
    ASSERT_TRUE(loaded.path);
    EXPECT_FALSE(std::filesystem::exists(h.config()));
    EXPECT_EQ(read_file(h.folder / base), "first broken copy");
    EXPECT_EQ(read_file(h.folder / (base + "-1")), "second broken copy");
    EXPECT_EQ(read_file(h.folder / (base + "-2")), "typing = [\n");
    ASSERT_EQ(h.reports.size(), 1u);
    // The parser's own message stands between head and tail and is left open, so a change in its
    // wording does not break the test.
    const std::string head = "Cấu hình " + text_of(h.config()) + " hỏng (";
    const std::string tail =
        "); dùng mặc định, bản hỏng lưu ở " + text_of(h.folder / (base + "-2"));
    EXPECT_EQ(h.reports[0].substr(0, head.size()), head) << h.reports[0];
    EXPECT_TRUE(h.reports[0].ends_with(tail)) << h.reports[0];
}

TEST(LoadedConfigLoad, BrokenFileTakesThePlainNameWhenFree) {
    Harness h;
    write_file(h.config(), "[typing\n");
    const auto loaded = h.load();
    EXPECT_TRUE(loaded.path);
    EXPECT_EQ(read_file(h.folder / ("config.toml.bad-" + std::to_string(NOW))), "[typing\n");
}

TEST(LoadedConfigLoad, MovedAsideFileIsToldUntilTheFileLoadsAgain) {
    Harness h;
    write_file(h.config(), "[typing\n");
    h.load();
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(set_aside_notice(h.config()), h.reports[0]);
    EXPECT_EQ(set_aside_notice(h.folder / "other.toml"), std::nullopt);
    // Still told while the defaults stand in for the missing file.
    h.load();
    EXPECT_EQ(set_aside_notice(h.config()), h.reports[0]);
    write_file(h.config(), "[typing]\nmethod = \"vni\"\n");
    h.load();
    EXPECT_EQ(set_aside_notice(h.config()), std::nullopt);
}

TEST(LoadedConfigLoad, BrokenFileThatCouldNotBeMovedIsNotToldAsSetAside) {
    Harness h;
    // Every name a copy may take is held already.
    const std::string base = "config.toml.bad-" + std::to_string(NOW);
    write_file(h.folder / base, "");
    for (int n = 1; n < 1000; ++n) write_file(h.folder / (base + "-" + std::to_string(n)), "");
    write_file(h.config(), "[typing\n");
    const auto loaded = h.load();
    EXPECT_FALSE(loaded.path);
    EXPECT_EQ(read_file(h.config()), "[typing\n");
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_TRUE(h.reports[0].ends_with("bản hỏng lưu ở " + text_of(h.folder / base)))
        << h.reports[0];
    EXPECT_EQ(set_aside_notice(h.config()), std::nullopt);
}

TEST(LoadedConfigLoad, UnusableFileIsLookedAtOnceMoreAfterSettling) {
    Harness h;
    write_file(h.config(), "[typing\n");
    auto ctx = h.context(true);
    // The writer finishes while the loader waits.
    ctx.settle = [&](const std::filesystem::path& p) {
        ++h.settles;
        write_file(p, "schema_version = 1\n[typing]\nmethod = \"vni\"\n");
    };
    const auto loaded = LoadedConfig::load({}, ctx);
    // The first reading fails to parse, settle runs, and the second finds vni. The verdict rests
    // on that second reading, so nothing is reported and the file stays where it is.
    EXPECT_EQ(h.settles, 1);
    EXPECT_EQ(loaded.config.typing.method, Method::Vni);
    EXPECT_TRUE(loaded.path);
    EXPECT_TRUE(h.reports.empty());
    EXPECT_TRUE(std::filesystem::exists(h.config()));
}

TEST(LoadedConfigLoad, GoodOrMissingFileNeedsNoSettling) {
    Harness h;
    (void)LoadedConfig::load({}, h.context(true));
    write_file(h.config(), "schema_version = 1\n");
    (void)LoadedConfig::load({}, h.context(true));
    // Both contexts count into the same Harness, so 0 covers the load without a file and the load
    // with a good one.
    EXPECT_EQ(h.settles, 0);
}

TEST(LoadedConfigLoad, OverridesLayOverFileAndDefaults) {
    struct Row {
        const char* name;
        std::string file;  // empty: no file
        Overrides overrides;
        Method method;
        ToneStyle tone;
        bool telex_ext;
        bool game;
        bool macros;
    };
    // The values are chosen to make flags visible: telex and the new tone style give way to --vni
    // and --old, while telex_ext and game_mode are true, so a flag that is not given would be
    // caught if it cleared them.
    const std::string file =
        "schema_version = 1\n[typing]\nmethod = \"telex\"\ntone_style = \"new\"\n"
        "telex_ext = true\nmacros = false\n[behaviour]\ngame_mode = true\n";
    // The two rows without a usable file show the defaults through the fields their flags leave
    // alone: old tone style and macros on.
    const Row rows[] = {
        {.name = "no flags keep the file",
         .file = file,
         .overrides = {},
         .method = Method::Telex,
         .tone = ToneStyle::New,
         .telex_ext = true,
         .game = true,
         .macros = false},
        {.name = "--old --vni over the file",
         .file = file,
         .overrides = flags({.old = true, .method = Method::Vni}),
         .method = Method::Vni,
         .tone = ToneStyle::Old,
         .telex_ext = true,
         .game = true,
         .macros = false},
        {.name = "--macros forces macros on",
         .file = file,
         .overrides = flags({.macros = std::filesystem::path("none.txt")}),
         .method = Method::Telex,
         .tone = ToneStyle::New,
         .telex_ext = true,
         .game = true,
         .macros = true},
        {.name = "flags over the defaults",
         .file = "",
         .overrides = flags({.telex_ext = true, .game = true, .method = Method::Viqr}),
         .method = Method::Viqr,
         .tone = ToneStyle::Old,
         .telex_ext = true,
         .game = true,
         .macros = true},
        {.name = "flags over a newer file's defaults",
         .file = "schema_version = 9\n",
         .overrides = flags({.method = Method::TelexSimple}),
         .method = Method::TelexSimple,
         .tone = ToneStyle::Old,
         .telex_ext = false,
         .game = false,
         .macros = true},
    };
    for (const auto& row : rows) {
        Harness h;
        if (!row.file.empty()) write_file(h.config(), row.file);
        const auto c = h.load(row.overrides).config;
        EXPECT_EQ(c.typing.method, row.method) << row.name;
        EXPECT_EQ(c.typing.tone_style, row.tone) << row.name;
        EXPECT_EQ(c.typing.telex_ext, row.telex_ext) << row.name;
        EXPECT_EQ(c.behaviour.game_mode, row.game) << row.name;
        EXPECT_EQ(c.typing.macros, row.macros) << row.name;
        if (!row.file.empty()) {
            // Overrides live in the loaded copy; the file, even one of a newer schema, must read
            // back as written.
            EXPECT_EQ(read_file(h.config()), row.file) << row.name;
        }
    }
}

TEST(LoadedConfigLoad, MacrosFileCountsAndErrors) {
    // Five entries: btw, ko and hi before the section line, ck and ok after it. The # line and the
    // [Zalo.exe] line are not counted.
    const std::string good =
        "btw\tby the way\nko\tkhông\n# note\nhi\thello\n[Zalo.exe]\nck\tchuyển khoản\nok\tđồng ý\n";
    struct Row {
        const char* name;
        std::optional<std::string> macros_txt;  // beside the configuration
        bool flag;                              // --macros pointing at other.txt
        std::optional<std::string> other_txt;
        bool macros_setting;
        std::optional<std::size_t> entries;  // table kept, with this size
        std::string report;                  // {m} for the macros path
        std::string line;
    };
    // Three outcomes are told apart: a table with an informational line, a warning without a
    // table, or silence without a table. The rows with the flag set have macros = false in the
    // file, so a table or a warning there shows that --macros turned macros on.
    const Row rows[] = {
        {.name = "three global and two for zalo.exe",
         .macros_txt = good,
         .flag = false,
         .other_txt = {},
         .macros_setting = true,
         .entries = 5,
         .report = "",
         .line = "Gõ tắt: 5 mục từ {m}"},
        {.name = "a byte-order mark is not part of the first key",
         .macros_txt = "\xEF\xBB\xBF" + good,
         .flag = false,
         .other_txt = {},
         .macros_setting = true,
         .entries = 5,
         .report = "",
         .line = "Gõ tắt: 5 mục từ {m}"},
        {.name = "missing macros.txt says nothing",
         .macros_txt = {},
         .flag = false,
         .other_txt = {},
         .macros_setting = true,
         .entries = {},
         .report = "",
         .line = ""},
        {.name = "missing --macros file is reported",
         .macros_txt = good,
         .flag = true,
         .other_txt = {},
         .macros_setting = false,
         .entries = {},
         .report = "Không đọc được file gõ tắt {m}: ",
         .line = ""},
        {.name = "--macros file replaces macros.txt",
         .macros_txt = good,
         .flag = true,
         .other_txt = "a\tb\n",
         .macros_setting = false,
         .entries = 1,
         .report = "",
         .line = "Gõ tắt: 1 mục từ {m}"},
        {.name = "broken file is skipped with its line",
         .macros_txt = "a\tb\nc\td\ne\tf\nno tab here\n",
         .flag = false,
         .other_txt = {},
         .macros_setting = true,
         .entries = {},
         .report = "File gõ tắt {m}, dòng 4: cần dạng `tắt<TAB>đầy đủ` — bỏ qua gõ tắt",
         .line = ""},
        {.name = "invalid UTF-8 is said like a bad line, naming it",
         .macros_txt = "a\tb\nc\td\xC3\x28\ne\tf\n",
         .flag = false,
         .other_txt = {},
         .macros_setting = true,
         .entries = {},
         .report = "File gõ tắt {m}, dòng 2: nội dung không phải UTF-8 — bỏ qua gõ tắt",
         .line = ""},
        {.name = "invalid UTF-8 in a --macros file is said the same way",
         .macros_txt = {},
         .flag = true,
         .other_txt = "\xFF\tb\n",
         .macros_setting = false,
         .entries = {},
         .report = "File gõ tắt {m}, dòng 1: nội dung không phải UTF-8 — bỏ qua gõ tắt",
         .line = ""},
        {.name = "macros off: a broken file is never opened",
         .macros_txt = "no tab here\n",
         .flag = false,
         .other_txt = {},
         .macros_setting = false,
         .entries = {},
         .report = "",
         .line = ""},
    };
    for (const auto& row : rows) {
        Harness h;
        write_file(h.config(), std::string("schema_version = 1\n[typing]\nmacros = ") +
                                   (row.macros_setting ? "true" : "false") + "\n");
        if (row.macros_txt) write_file(h.macros(), *row.macros_txt);
        Overrides overrides;
        auto macros_file = h.macros();
        if (row.flag) {
            // A name other than macros.txt lets both files exist at once: with 5 entries in
            // macros.txt and 1 in other.txt, a count of 1 shows that they are not merged.
            macros_file = h.folder / "other.txt";
            overrides.macros = macros_file;
            if (row.other_txt) write_file(macros_file, *row.other_txt);
        }
        const auto loaded = h.load(overrides);
        // Puts the path of the file the loader should have used in place of {m}, which is 3
        // characters long; text without the mark comes back unchanged.
        const auto fill = [&](std::string s) {
            if (auto at = s.find("{m}"); at != std::string::npos)
                s.replace(at, 3, text_of(macros_file));
            return s;
        };
        EXPECT_EQ(loaded.macros.has_value(), row.entries.has_value()) << row.name;
        if (loaded.macros && row.entries) {
            EXPECT_EQ(loaded.macros->size(), *row.entries) << row.name;
        }
        if (row.report.empty()) {
            EXPECT_TRUE(h.reports.empty())
                << row.name << ": " << (h.reports.empty() ? "" : h.reports[0]);
        } else {
            ASSERT_EQ(h.reports.size(), 1u) << row.name;
            // A prefix is enough: the row for a missing --macros file ends at the colon, before
            // the system's error text.
            EXPECT_TRUE(h.reports[0].starts_with(fill(row.report)))
                << row.name << "\n got " << h.reports[0];
        }
        if (row.line.empty()) {
            EXPECT_TRUE(h.lines.empty()) << row.name;
        } else {
            EXPECT_EQ(h.lines, std::vector<std::string>{fill(row.line)}) << row.name;
        }
    }
}

TEST(LoadedConfigLoad, MarkedMacrosFileGivesTheSameKeysAsUnmarked) {
    Harness h;
    // Two marks in a row check that stripping repeats. With one left over, the first key would be
    // the mark plus btw and the lookup below would find nothing. No config.toml is written: the
    // defaults have macros on, and macros.txt is looked for beside its path all the same.
    write_file(h.macros(),
               "\xEF\xBB\xBF\xEF\xBB\xBF"
               "btw\tby the way\n");
    const auto loaded = h.load();
    ASSERT_TRUE(loaded.macros);
    EXPECT_NE(loaded.macros->global.find("btw"), nullptr);
}

TEST(LowercaseSet, TrimsLowersAsciiAndSkipsEmpty) {
    // GitHub and github fall together after trimming and lowering, the two blank entries vanish,
    // and Đ keeps its case because the lowering covers just A to Z.
    const auto set = lowercase_set({"  GitHub\t", "", "   ", "Đà", "github"});
    EXPECT_EQ(set, (std::unordered_set<std::string>{"github", "Đà"}));
    // U+3000 is white space outside ASCII, so a trim that knew just ASCII blanks would leave it on
    // and miss hello.
    EXPECT_EQ(lowercase_set({" Hello\u3000"}).count("hello"), 1u);
}

}  // namespace
}  // namespace mirtel
