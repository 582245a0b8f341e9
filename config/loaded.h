// The settings in force: the configuration file (or the defaults when it is missing
// or unusable) with the command-line overrides laid over it, and the macros table.
//
// Where the file is unusable the loader says so and falls back to the defaults:
//   missing              defaults, path kept (the first save creates the file)
//   unreadable/not UTF-8 defaults, no path (never overwritten)
//   newer schema         defaults, no path (never overwritten)
//   does not parse       moved aside to "<name>.bad-<seconds>", defaults, path kept
//                        when the move succeeded; the sentence is also kept for the
//                        settings page (set_aside_notice) until the file loads again
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "core/macros.h"

namespace mirtel {

// The command-line values laid over every loaded configuration. A flag that is not
// given never turns a setting off.
struct Overrides {
    std::optional<std::filesystem::path> macros;  // --macros PATH; also forces typing.macros on
    bool telex_ext = false;                       // --telex-ext
    bool old = false;                             // --old
    bool game = false;                            // --game
    std::optional<Method> method;                 // --telex-simple, --vni, --viqr

    // Applies the overrides, in the fixed order method, telex_ext, old, game, macros.
    void apply(Config& config) const;
};

// Where the loader looks and what it tells; the process defaults serve every caller
// but the tests and the watcher.
struct LoadContext {
    std::optional<std::filesystem::path> config_path;
    // Seconds since 1970 for the name of a broken file's copy.
    std::function<std::uint64_t()> now;
    // A warning: the process writes it to standard error and the diagnostics log.
    std::function<void(std::string_view)> report;
    // An informational line for standard output.
    std::function<void(std::string_view)> inform;
    // Called once when the configuration file was unreadable or did not parse,
    // before the file is read a second and last time; it may wait until a writer has
    // finished. Empty: no second read.
    std::function<void(const std::filesystem::path&)> settle;

    static LoadContext process();
};

struct LoadedConfig {
    Config config;
    // Present only when the configuration file may be written.
    std::optional<std::filesystem::path> path;
    // Absent when macros are off, or the file is missing, unreadable or broken.
    std::optional<MacroTable> macros;

    // Never fails; every problem ends in the defaults or in no macros, with its message.
    static LoadedConfig load(const Overrides& overrides);
    static LoadedConfig load(const Overrides& overrides, const LoadContext& context);
};

// The trimmed (Unicode white space), ASCII-lower-cased, non-empty entries.
std::unordered_set<std::string> lowercase_set(const std::vector<std::string>& words);

// Why a file gave no text: `missing` tells a file that does not exist from one that
// cannot be read; `text` is the system's error text, or the reason the bytes are
// not UTF-8.
struct ReadError {
    bool missing = false;
    std::string text;
    std::uint64_t bad_line = 0;  // text that is not UTF-8: the first such line, from 1
};
// Reads a whole file that must be UTF-8.
Result<std::string, ReadError> read_utf8_file(const std::filesystem::path& path);

// The text without U+FEFF marks at its very start.
std::string_view strip_byte_order_marks(std::string_view text);

// Writes a report to standard error and hands it to the diagnostics log.
void report_warning(std::string_view message);

// The sentence told when the loader last moved the broken file at `config` aside,
// kept for the process so that a page opened later can still tell it; none once
// that file has loaded again, or when nothing was moved from there. Any thread.
std::optional<std::string> set_aside_notice(const std::filesystem::path& config);

}  // namespace mirtel
