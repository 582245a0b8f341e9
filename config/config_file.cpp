#include "config/config_file.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "config/rules.h"
#include "config/table.h"
#include "config/toml_scan.h"
#include "config/toml_writer.h"
#include "core/unicode.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mirtel {

namespace {

std::atomic<std::uint32_t> save_counter{0};

// Names taken by something else before we give up on a save; each one is a
// file or link someone planted at our next temporary name.
constexpr int MAX_TEMPORARY_ATTEMPTS = 1000;

// The reader stopped at one of its own checks; it says nothing of where.
constexpr std::string_view TOML_CHECK_FAILED = "bộ đọc TOML không đọc được nội dung này";

// The keys of the oldest layout, which stood at the root instead of in [typing].
constexpr std::string_view FLAT_TYPING_KEYS[] = {"method", "tone_style", "telex_ext",
                                                 "auto_restore"};

std::string_view line_of(std::string_view text, std::size_t line_number) {
    std::size_t start = 0;
    for (std::size_t line = 1; line < line_number; ++line) {
        const std::size_t next = text.find('\n', start);
        if (next == std::string_view::npos) return {};
        start = next + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
}

// At most QUOTE_CHARACTERS characters of a line, cut at a character boundary, with
// "…" when cut: a file of one huge line must not become a huge message.
constexpr std::size_t QUOTE_CHARACTERS = 80;

std::string quoted_line(std::string_view line) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < QUOTE_CHARACTERS && at < line.size(); ++n) {
        char32_t c = 0;
        const std::size_t length = unicode::decode_utf8_char(line, at, c);
        if (length == 0) break;  // quoted lines are UTF-8; never cut inside a sequence
        at += length;
    }
    if (at >= line.size()) return "«" + std::string(line) + "»";
    return "«" + std::string(line.substr(0, at)) + "…»";
}

std::string syntax_message(const toml::parse_error& error, std::string_view text) {
    const auto& where = error.source().begin;
    std::string message(error.description());
    message += " ở dòng " + std::to_string(where.line) + ", cột " + std::to_string(where.column);
    const std::string_view line = line_of(text, where.line);
    // The reader also fails on text that is not UTF-8; never quote such bytes.
    if (unicode::is_utf8(line)) message += ": " + quoted_line(line);
    return message;
}

ConfigParseError invalid(std::string message) {
    return {ConfigParseError::Invalid{std::move(message)}};
}

// Moves the flat keys of the oldest layout into a fresh [typing] table.
void migrate_flat_keys(toml::table& root) {
    toml::table typing;
    for (const auto key : FLAT_TYPING_KEYS) {
        if (toml::node* value = root.get(key)) {
            typing.insert_or_assign(key, std::move(*value));
            root.erase(key);
        }
    }
    // An existing [typing] table is replaced whole: what the oldest layout kept
    // there is not carried over.
    if (!typing.empty()) root.insert_or_assign("typing", std::move(typing));
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& path, std::uint32_t process_id,
                                     std::uint32_t number) {
    std::filesystem::path temporary = path;
    std::string suffix = ".";
    suffix += std::to_string(process_id);
    suffix += '-';
    suffix += std::to_string(number);
    suffix += ".tmp";
    temporary += suffix;
    return temporary;
}

std::uint32_t next_save_number() { return save_counter.load(); }

Result<Config, ConfigParseError> Config::parse(std::string_view text) {
    // Only text our own scanner lets through reaches toml++, comments blanked.
    auto scanned = scan_toml(text);
    if (!scanned) return fail(invalid(scanned.error().text()));
    toml::table root;
    try {
        root = toml::parse(*scanned);
    } catch (const toml::parse_error& error) {
        return fail(invalid(syntax_message(error, text)));
    } catch (const TomlCheckFailed&) {
        return fail(invalid(std::string(TOML_CHECK_FAILED)));
    }

    if (const toml::node* schema = root.get("schema_version")) {
        const auto* number = schema->as_integer();
        if (number && number->get() >= 2) {
            return fail(ConfigParseError{
                ConfigParseError::Newer{static_cast<std::uint32_t>(number->get())}});
        }
        if (!number || number->get() < 0) {
            return fail(invalid("schema_version không hợp lệ: " + toml_value_text(*schema)));
        }
        if (number->get() == 0) migrate_flat_keys(root);
    } else {
        migrate_flat_keys(root);
    }
    root.insert_or_assign("schema_version", std::int64_t{1});

    auto config = Config::from_table(std::move(root));
    if (!config) return fail(invalid(std::move(config).error()));
    lowercase_app_names(config->apps);
    return std::move(config).value();
}

std::optional<Config> Config::load(const std::filesystem::path& path) {
    // A folder opens as a stream that reads nothing; it must not pass for an empty file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return std::nullopt;
    const std::string text = std::move(content).str();
    if (!unicode::is_utf8(text)) return std::nullopt;
    auto config = Config::parse(text);
    if (!config) return std::nullopt;
    return std::move(config).value();
}

Status<std::string> Config::save(const std::filesystem::path& path, const Config& config) {
    return save_config(path, config, SaveSteps{});
}

Status<std::string> save_config(const std::filesystem::path& path, const Config& config,
                                const SaveSteps& steps) {
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return fail(error_text(error));
    }

    auto text = write_config_text(config);
    if (!text) return fail(std::move(text).error());

    return save_text_file(path, *text, steps);
}

Status<std::string> save_text_file(const std::filesystem::path& path, std::string_view text,
                                   const SaveSteps& steps) {
    const std::uint32_t process_id = current_process_id();
    for (int attempt = 0; attempt < MAX_TEMPORARY_ATTEMPTS; ++attempt) {
        const std::filesystem::path temporary =
            temporary_path(path, process_id, save_counter.fetch_add(1));
        const NewFileResult written = write_new_file(temporary, text);
        if (written.outcome == NewFileOutcome::Exists) continue;
        auto failed = [&](std::string error) -> Status<std::string> {
            std::error_code ignored;
            if (steps.remove_temporary_on_failure) std::filesystem::remove(temporary, ignored);
            return fail(std::move(error));
        };
        // A configuration's temporary file that could not be finished stays where it
        // is; the configuration file is untouched.
        if (written.outcome == NewFileOutcome::Failed) return failed(written.error);
        if (steps.before_rename && !steps.before_rename(temporary))
            return failed("đã dừng trước khi đổi tên");
        if (const auto error = replace_file(temporary, path)) return failed(error_text(error));
        return Done{};
    }
    return fail(std::string("không tạo được file tạm"));
}

}  // namespace mirtel
