#include "config/loaded.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>

#include "config/diag.h"
#include "config/location.h"
#include "core/unicode.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mirtel {

namespace {

constexpr std::string_view NOT_UTF8 = "nội dung không phải UTF-8";
constexpr std::string_view BOM = "\xEF\xBB\xBF";
// How many numbered names are tried when earlier broken copies hold the plain one.
constexpr int BAD_COPY_TRIES = 1000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The first line (from 1) that is not UTF-8; bytes is known not to be.
std::uint64_t first_bad_line(std::string_view bytes) {
    std::uint64_t line = 1;
    for (std::size_t start = 0; start <= bytes.size(); ++line) {
        // A newline byte cannot occur inside a UTF-8 sequence, so cutting at it leaves valid
        // characters whole. The min turns npos into the end of the text for a last line without a
        // newline. For "a\nb\xFF\n" the pieces are "a" and "b\xFF", and 2 is returned.
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        if (!unicode::is_utf8(bytes.substr(start, end - start))) return line;
        start = end + 1;
    }
    return line;
}

// Puts the arguments into the {} marks from left to right. Inserted text is not scanned again, so
// a path that itself holds {} comes out as it is; marks beyond the last argument stay in the
// output.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{}") == 0 && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Moves a broken file aside without ever replacing an earlier broken copy.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::uint64_t seconds) {
    std::string base = path_text(path.filename());
    base += ".bad-";
    base += std::to_string(seconds);
    // n = 0 tries the plain name, then come -1 up to -999. A name already taken moves on to the
    // next; another error ends the search at once.
    for (int n = 0; n < BAD_COPY_TRIES; ++n) {
        std::string name = base;
        if (n > 0) {
            name += '-';
            name += std::to_string(n);
        }
        auto target = path;
        target.replace_filename(std::filesystem::u8path(name));
        const auto ec = rename_no_replace(path, target);
        if (!ec) return target;
        if (ec != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
}

std::string bad_copy_name_for_message(const std::filesystem::path& path, std::uint64_t seconds) {
    std::string name = path_text(path);
    name += ".bad-";
    name += std::to_string(seconds);
    return name;
}

std::uint64_t seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number, so it becomes 0.
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// The last file moved aside and its sentence; one per process, as the loader is.
struct SetAside {
    std::mutex mutex;
    std::filesystem::path config;
    std::string message;
};

SetAside& set_aside() {
    static SetAside record;
    return record;
}

void keep_set_aside(const std::filesystem::path& config, std::string message) {
    SetAside& record = set_aside();
    const std::lock_guard lock(record.mutex);
    record.config = config;
    record.message = std::move(message);
}

void forget_set_aside(const std::filesystem::path& config) {
    SetAside& record = set_aside();
    const std::lock_guard lock(record.mutex);
    if (record.config == config) record.message.clear();
}

// An empty config stands for the defaults, an empty path for a file that must not be saved over.
// The two are independent: a missing file gives no config but keeps its path.
struct FileVerdict {
    std::optional<Config> config;
    std::optional<std::filesystem::path> path;
};

// Steps 2 to 5 of loading: the file's configuration, or the defaults with the
// reason told.
FileVerdict read_config_file(const std::filesystem::path& path, const LoadContext& ctx) {
    auto text = read_utf8_file(path);
    std::optional<Result<Config, ConfigParseError>> parsed;
    if (text) parsed.emplace(Config::parse(*text));
    const bool broken =
        (!text && !text.error().missing) || (parsed && !*parsed && parsed->error().invalid());
    if (broken && ctx.settle) {
        // An editor may still be writing: look again once it has finished.
        ctx.settle(path);
        text = read_utf8_file(path);
        parsed.reset();
        if (text) parsed.emplace(Config::parse(*text));
    }

    if (!text) {
        if (text.error().missing) return {std::nullopt, path};
        ctx.report(fill("Không đọc được cấu hình {} ({}); dùng mặc định, không ghi đè",
                        {path_text(path), text.error().text}));
        return {};
    }
    if ((*parsed).ok()) {
        forget_set_aside(path);
        return {std::move(parsed->value()), path};
    }
    const ConfigParseError& why = parsed->error();
    if (const auto* newer = why.newer()) {
        ctx.report(
            fill("Cấu hình {} của bản Mirtel mới hơn (schema {}); dùng mặc định, không ghi đè",
                 {path_text(path), std::to_string(newer->schema)}));
        return {};
    }
    const std::string message = why.invalid() ? why.invalid()->message : std::string();
    const std::uint64_t seconds = ctx.now ? ctx.now() : seconds_now();
    const auto moved = move_aside(path, seconds);
    std::string told = fill("Cấu hình {} hỏng ({}); dùng mặc định, bản hỏng lưu ở {}",
                            {path_text(path), message,
                             moved ? path_text(*moved) : bad_copy_name_for_message(path, seconds)});
    ctx.report(told);
    if (!moved) return {};
    // Only a copy that exists is worth pointing to; a file left in place shows as broken.
    keep_set_aside(path, std::move(told));
    return {std::nullopt, path};
}

}  // namespace

void Overrides::apply(Config& config) const {
    if (method) config.typing.method = *method;
    if (telex_ext) config.typing.telex_ext = true;
    if (old) config.typing.tone_style = ToneStyle::Old;
    if (game) config.behaviour.game_mode = true;
    if (macros) config.typing.macros = true;
}

void report_warning(std::string_view message) {
    std::cerr << message << '\n' << std::flush;
    // A failed write leaves the stream in an error state that would swallow later messages;
    // clearing it gives the next one a fresh try.
    std::cerr.clear();
    diag::log(message);
}

LoadContext LoadContext::process() {
    return LoadContext{
        .config_path = mirtel::config_path(),
        .now = seconds_now,
        .report = [](std::string_view m) { mirtel::report_warning(m); },
        .inform =
            [](std::string_view m) {
                std::cout << m << '\n' << std::flush;
                std::cout.clear();
            },
        .settle = {},
    };
}

LoadedConfig LoadedConfig::load(const Overrides& overrides) {
    return load(overrides, LoadContext::process());
}

LoadedConfig LoadedConfig::load(const Overrides& overrides, const LoadContext& ctx) {
    LoadedConfig out{Config::defaults(), std::nullopt, std::nullopt};
    if (ctx.config_path) {
        auto verdict = read_config_file(*ctx.config_path, ctx);
        if (verdict.config) out.config = std::move(*verdict.config);
        out.path = std::move(verdict.path);
    }
    overrides.apply(out.config);

    // Worked out from the context's path, not from out.path, so macros.txt is still read when the
    // config.toml beside it was unusable.
    const auto macros_file = macros_path_from(overrides, ctx.config_path);
    if (!macros_file || !out.config.typing.macros) return out;
    const auto text = read_utf8_file(*macros_file);
    if (!text && text.error().bad_line != 0) {
        // Said like a line without a tab: the file is there, macros are off until it is mended.
        ctx.report(
            fill("File gõ tắt {}, dòng {}: {} — bỏ qua gõ tắt",
                 {path_text(*macros_file), std::to_string(text.error().bad_line), NOT_UTF8}));
        return out;
    }
    if (!text) {
        // The default macros.txt may be absent without a word; a path given by --macros was asked
        // for, so its failure is told.
        if (overrides.macros) {
            ctx.report(fill("Không đọc được file gõ tắt {}: {}",
                            {path_text(*macros_file), text.error().text}));
        }
        return out;
    }
    // The settings page strips byte-order marks too; both must see the same macros.
    auto parsed = MacroTable::parse(strip_byte_order_marks(*text));
    if (auto* error = std::get_if<MacroParseError>(&parsed)) {
        ctx.report(
            fill("File gõ tắt {}, {} — bỏ qua gõ tắt", {path_text(*macros_file), error->fmt()}));
        return out;
    }
    auto& table = std::get<MacroTable>(parsed);
    ctx.inform(
        fill("Gõ tắt: {} mục từ {}", {std::to_string(table.size()), path_text(*macros_file)}));
    out.macros = std::move(table);
    return out;
}

std::optional<std::string> set_aside_notice(const std::filesystem::path& config) {
    SetAside& record = set_aside();
    const std::lock_guard lock(record.mutex);
    if (record.config != config || record.message.empty()) return std::nullopt;
    return record.message;
}

std::unordered_set<std::string> lowercase_set(const std::vector<std::string>& words) {
    std::unordered_set<std::string> out;
    for (const auto& word : words) {
        std::string entry(unicode::trim_utf8(word));
        if (entry.empty()) continue;
        for (char& c : entry) {
            // Bytes of multi-byte UTF-8 characters are 0x80 or above and lie outside A to Z, so
            // they pass unchanged: "ĐA" becomes "Đa".
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        out.insert(std::move(entry));
    }
    return out;
}

Result<std::string, ReadError> read_utf8_file(const std::filesystem::path& path) {
    // Cleared so that a value left by an earlier call is not taken for this failure; if errno is
    // still 0 afterwards, EIO stands in.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(open_for_reading(path));
    if (!file) {
        const int code = errno == 0 ? EIO : errno;
        return fail(ReadError{.missing = code == ENOENT,
                              .text = error_text({code, std::generic_category()})});
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        // A short count means the end or an error, and ferror below tells which. A file of exactly
        // 16384 bytes needs a second read, which returns 0.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        const int code = errno == 0 ? EIO : errno;
        return fail(
            ReadError{.missing = false, .text = error_text({code, std::generic_category()})});
    }
    if (!unicode::is_utf8(bytes)) {
        return fail(ReadError{
            .missing = false, .text = std::string(NOT_UTF8), .bad_line = first_bad_line(bytes)});
    }
    return bytes;
}

// The result points into the caller's text, which must outlive it. A mark further on, after other
// characters, is kept.
std::string_view strip_byte_order_marks(std::string_view text) {
    while (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
    return text;
}

}  // namespace mirtel
