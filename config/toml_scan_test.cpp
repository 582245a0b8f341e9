/*
 * Checks scan_toml from three sides, then the loader that relies on it. One table of documents
 * must come back with comments turned into spaces and the same meaning to toml++, a second must be
 * refused with a given kind and position, and a third sits at the nesting limit and is then pushed
 * past it. The last test writes broken files to disk and loads them on a small stack, expecting
 * the defaults, a single report and the broken file kept under another name.
 */
#include "config/toml_scan.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "config/loaded.h"
#include "config/test_folder.h"
#include "config/toml.h"
#include "platform/files.h"

namespace mirtel {
namespace {

using Kind = TomlRefusal::Kind;

std::string repeat(std::string_view part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

// A dotted name of n parts: a.a.a
std::string dotted(int n) {
    // Gives n names joined by n - 1 dots, 2n - 1 bytes; the columns expected of the depth rows
    // follow from this spacing. The first name is written before the loop, so n must be at least 1
    // for the count to hold.
    std::string out = "a";
    for (int i = 1; i < n; ++i) out += ".a";
    return out;
}

TEST(TomlScan, BlanksCommentsAndNothingElse) {
    struct Row {
        std::string_view text;
        std::string_view blanked;
    };
    // Each blanked text has as many bytes as its source: every comment byte becomes one space, so
    // the four bytes of # é give four spaces. Line ends and a leading byte order mark stay, which
    // keeps positions in the result valid for the file. The string rows hold what could end a
    // string too early or too late: an escaped quote, a backslash before the closing quote in
    // single quotes, where it escapes nothing, and a fourth quote that still belongs to a
    // multi-line string.
    const Row rows[] = {
        {"a = 1 # note", "a = 1       "},
        {"a = \"x # y\" # z", "a = \"x # y\"    "},
        {"a = \"q\\\"# still\" # c", "a = \"q\\\"# still\"    "},
        {"a = 'C:\\dir\\' # c", "a = 'C:\\dir\\'    "},
        {"a = \"\"\"\nline # kept\n\"\"\" # c", "a = \"\"\"\nline # kept\n\"\"\"    "},
        {"a = \"\"\"x\\\"\"\" # still\"\"\" # c", "a = \"\"\"x\\\"\"\" # still\"\"\"    "},
        {"a = \"\"\"x\"\"\"\" # c", "a = \"\"\"x\"\"\"\"    "},
        {"a = '''it's # ok''' # c", "a = '''it's # ok'''    "},
        {"a = \"\"\"\"\"\" # c", "a = \"\"\"\"\"\"    "},
        {"[apps.\"zalo.exe\"] # c\nx = 1", "[apps.\"zalo.exe\"]    \nx = 1"},
        {"a = [ # c\n  1, # d\n]", "a = [    \n  1,    \n]"},
        {"\"ký tự\" = \"đ\" # é", "\"ký tự\" = \"đ\"     "},
        {"a = 1 # c\r\nb = 2", "a = 1    \r\nb = 2"},
        {"\xEF\xBB\xBF# c\na = 1", "\xEF\xBB\xBF   \na = 1"},
        {"#\ta\tb\n", "     \n"},
        {"a = \"end\\\\\" # c", "a = \"end\\\\\"    "},
        {"a = \"\"\"x\\\\\"\"\" # c", "a = \"\"\"x\\\\\"\"\"    "},
        {"a = ['x','y'] # c", "a = ['x','y']    "},
    };
    for (const auto& row : rows) {
        const auto scanned = scan_toml(row.text);
        ASSERT_TRUE(scanned) << row.text << ": " << scanned.error().text();
        EXPECT_EQ(*scanned, row.blanked) << row.text;
        // The library reads the same document from both.
        const auto before = toml::parse(row.text);
        const auto after = toml::parse(*scanned);
        EXPECT_EQ(before, after) << row.text;
    }
}

TEST(TomlScan, RefusesWhatTheLibraryCannotBeTrustedWith) {
    struct Row {
        std::string text;
        TomlRefusal refusal;
        std::string_view sentence;
    };
    // The TooDeep columns point at the step that passes 32 levels. After one bracket the nth name
    // stands at column 2n, so the 33rd is at 66. A double bracket counts one level more, so the
    // 32nd name already fails, at 2 * 32 + 1 = 65. A key is a level too: after "a = " the 32nd
    // bracket is level 33, at column 4 + 32 = 36.
    const Row rows[] = {
        {"é = 1",
         {Kind::NonAscii, 1, 1, U'é'},
         "ký tự «é» ngoài chuỗi và chú thích ở dòng 1, cột 1"},
        {"[commands]\ntrigger = đ\n",
         {Kind::NonAscii, 2, 11, U'đ'},
         "ký tự «đ» ngoài chuỗi và chú thích ở dòng 2, cột 11"},
        // A quote glued to a bare word opens no string: toml++ reads the word on
        // through the quote.
        {"a = x'é'", {Kind::NonAscii, 1, 7, U'é'}, ""},
        {"toggle = 1979-05-27T\"Đường\"", {Kind::NonAscii, 1, 22, U'Đ'}, ""},
        {"a = 1\u00A0",
         {Kind::NonAscii, 1, 6, 0xA0},
         "ký tự U+00A0 ngoài chuỗi và chú thích ở dòng 1, cột 6"},
        {std::string("[\0", 2),
         {Kind::ControlCharacter, 1, 2, 0},
         "ký tự điều khiển U+0000 ở dòng 1, cột 2"},
        {"a = \"x\x01\"",
         {Kind::ControlCharacter, 1, 7, 1},
         "ký tự điều khiển U+0001 ở dòng 1, cột 7"},
        {"# c\x7F",
         {Kind::ControlCharacter, 1, 4, 0x7F},
         "ký tự điều khiển U+007F ở dòng 1, cột 4"},
        {"a = 1\rb = 2",
         {Kind::ControlCharacter, 1, 6, '\r'},
         "ký tự điều khiển U+000D ở dòng 1, cột 6"},
        {"a = \"\xC3\x28\"", {Kind::NotUtf8, 1, 6, 0}, "nội dung không phải UTF-8 ở dòng 1, cột 6"},
        {"[" + dotted(33) + "]",
         {Kind::TooDeep, 1, 66, 0},
         "lồng sâu quá 32 tầng ở dòng 1, cột 66"},
        {"[[" + dotted(32) + "]]", {Kind::TooDeep, 1, 65, 0}, ""},
        {"[t]\n" + dotted(32) + " = 1", {Kind::TooDeep, 2, 63, 0}, ""},
        {"a = " + repeat("[", 32), {Kind::TooDeep, 1, 36, 0}, ""},
        {"a = " + repeat("{a = ", 20), {Kind::TooDeep, 1, 0, 0}, ""},
        {std::string(MAX_TOML_BYTES + 1, ' '), {Kind::TooLarge, 0, 0, 0}, "file lớn hơn 1 MiB"},
    };
    for (const auto& row : rows) {
        const auto scanned = scan_toml(row.text);
        // Messages show only the first 80 bytes, because the TooLarge row is over a mebibyte long.
        ASSERT_FALSE(scanned) << row.text.substr(0, 80);
        EXPECT_EQ(scanned.error().kind, row.refusal.kind) << row.text.substr(0, 80);
        EXPECT_EQ(scanned.error().line, row.refusal.line) << row.text.substr(0, 80);
        // A column of 0 in a row means the column is not compared, except for TooLarge, where 0 is
        // the answer expected.
        if (row.refusal.column != 0 || row.refusal.kind == Kind::TooLarge) {
            EXPECT_EQ(scanned.error().column, row.refusal.column) << row.text.substr(0, 80);
        }
        // An empty sentence leaves the wording unchecked for that row.
        if (!row.sentence.empty()) {
            EXPECT_EQ(scanned.error().text(), row.sentence);
        }
    }
}

TEST(TomlScan, DepthLimitIsExactlyThirtyTwo) {
    // Each text is the deepest of its shape that passes. The bracket row is one key and 31 arrays,
    // 1 + 31 = 32. The inline tables reach 1 + 2 * 15 = 31, and since each adds two levels, a
    // sixteenth gives 33 and 32 itself cannot be hit.
    const std::string at_limit[] = {
        "[" + dotted(32) + "]",
        "[[" + dotted(31) + "]]",
        "[t]\n" + dotted(31) + " = 1",
        dotted(32) + " = 1",
        "a = " + repeat("[", 31) + repeat("]", 31),
        // key, brace and key again per inline table
        "a = " + repeat("{a = ", 15) + "1" + repeat("}", 15),
    };
    for (const auto& text : at_limit) {
        const auto scanned = scan_toml(text);
        ASSERT_TRUE(scanned) << text;
        // What the scan accepts at the limit must still be readable by the library, so raising the
        // limit has to keep this line passing.
        EXPECT_NO_THROW(toml::parse(*scanned)) << text;
        // One level more is refused.
        std::string deeper = text;
        // Values are wrapped in one more array or inline table: substr(4) drops "a = " and keeps
        // the value. The other shapes are deepened in the name, where the first a becomes a.a; in
        // the row under [t] that is the first a of the dotted key, since the header holds none.
        if (text.starts_with("a = [")) {
            deeper = "a = [" + text.substr(4) + "]";
        } else if (text.starts_with("a = {")) {
            deeper = "a = {a = " + text.substr(4) + "}";
        } else {
            deeper.replace(deeper.find('a'), 1, "a.a");
        }
        const auto refused = scan_toml(deeper);
        ASSERT_FALSE(refused) << deeper;
        EXPECT_EQ(refused.error().kind, Kind::TooDeep) << deeper;
    }
}

// Runs `body` on a thread with the stack of the Windows main thread.
void on_small_stack(const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{1} << 20), 0);
    pthread_t thread;
    // pthread_create takes a plain function pointer, so the lambda captures nothing and gets the
    // body through its argument.
    auto call = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&body)), 0);
    // The join must come before the return: the thread uses `body` by address, and the caller
    // reads what the body wrote.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Files that crashed the reader, hung it or reached undefined behaviour in it: each
// is a broken file like any other.
TEST(HostileConfigFiles, AreMovedAsideOnceAndTheDefaultsServe) {
    struct Row {
        const char* name;
        std::string text;
        std::string_view reason;  // the start of the reason in the message
    };
    // Two rows, the dangling comma and the cut date, pass the scan and are refused by the TOML
    // reader, as their reason shows; the others are stopped by the scan. The 27,000-deep texts
    // stay far below 1 MiB (the dotted name is 53,999 bytes), so it is the depth limit that
    // refuses them and not the size limit.
    const Row rows[] = {
        {"a letter outside quotes", "é", "ký tự «é» ngoài chuỗi và chú thích ở dòng 1, cột 1"},
        {"an unquoted word", "[commands]\ntrigger = đ\n",
         "ký tự «đ» ngoài chuỗi và chú thích ở dòng 2"},
        {"a NUL after a bracket", std::string("[\0", 2), "ký tự điều khiển U+0000 ở dòng 1, cột 2"},
        {"a dangling comma in an array", "a=[1,}", "bộ đọc TOML không đọc được nội dung này"},
        {"a cut date", "a=1979-05-27T:", "bộ đọc TOML không đọc được nội dung này"},
        {"a header 27,000 deep", "[" + dotted(27000) + "]", "lồng sâu quá 32 tầng ở dòng 1"},
        {"an array of tables 27,000 deep", "[[" + dotted(27000) + "]]", "lồng sâu quá 32 tầng"},
        {"a dotted key 27,000 deep", dotted(27000) + " = 1", "lồng sâu quá 32 tầng"},
        {"arrays 27,000 deep", "a = " + repeat("[", 27000), "lồng sâu quá 32 tầng"},
        {"inline tables 27,000 deep", "a = " + repeat("{a=", 27000), "lồng sâu quá 32 tầng"},
        {"more than 1 MiB", "# " + std::string(MAX_TOML_BYTES, 'x'), "file lớn hơn 1 MiB"},
    };
    constexpr std::uint64_t NOW = 1700000000;
    for (const auto& row : rows) {
        // A new folder per row, so that the count of files at the end concerns this row alone.
        testing::TempFolder folder;
        const auto config = folder / "config.toml";
        testing::write_file(config, row.text);
        std::vector<std::string> reports;
        // The fixed clock makes the name of the saved copy predictable:
        // config.toml.bad-1700000000.
        const LoadContext ctx{
            .config_path = config,
            .now = [] { return NOW; },
            .report = [&](std::string_view m) { reports.emplace_back(m); },
            .inform = [](std::string_view) {},
            .settle = {},
        };
        // Filled inside the thread; still empty if the thread could not be started, which the
        // ASSERT after it catches.
        std::optional<LoadedConfig> loaded;
        on_small_stack([&] {
            const auto parsed = Config::parse(row.text);
            EXPECT_TRUE(!parsed && parsed.error().invalid()) << row.name;
            loaded = LoadedConfig::load({}, ctx);
        });
        ASSERT_TRUE(loaded) << row.name;
        EXPECT_EQ(loaded->config, Config::defaults()) << row.name;
        ASSERT_TRUE(loaded->path) << row.name;
        // The path still names config.toml although the file itself has been moved away.
        EXPECT_EQ(*loaded->path, config) << row.name;
        const auto bad = folder / ("config.toml.bad-" + std::to_string(NOW));
        EXPECT_FALSE(std::filesystem::exists(config)) << row.name;
        EXPECT_EQ(testing::read_file(bad), row.text) << row.name;
        ASSERT_EQ(reports.size(), 1u) << row.name;
        // The reason in a row may be only the beginning of the real one, so the message is
        // compared as a start and an end, with the rest of the reason free in between.
        const std::string expected_start =
            "Cấu hình " + path_text(config) + " hỏng (" + std::string(row.reason);
        EXPECT_EQ(reports[0].substr(0, expected_start.size()), expected_start) << row.name;
        EXPECT_TRUE(reports[0].ends_with("); dùng mặc định, bản hỏng lưu ở " + path_text(bad)))
            << reports[0];
        // Only one copy: nothing else was moved or written.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << row.name;
    }
}

}  // namespace
}  // namespace mirtel
