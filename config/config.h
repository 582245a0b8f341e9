// The whole configuration of the agent: one record per section of config.toml and
// the per-application rules. A `Config` is a plain value that owns everything it
// holds; every other part of the agent receives its own copy.
//
// Reading and writing the file:
//   Config::parse  text -> Config, or why not (Newer / Invalid); pure.
//   Config::load   path -> Config, or nothing; says nothing about why.
//   Config::save   path + Config -> the file, through an exclusively created
//                  temporary file and an atomic rename; takes no lock.
// Callers that read, change and save hold CONFIG_LOCK across the three steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/options.h"
#include "platform/result.h"

namespace toml {
inline namespace v3 {
class node;
class table;
}  // namespace v3
}  // namespace toml

namespace mirtel {

// Retired output mode of a rule; still read and written so that older files load.
enum class OutputMode : std::uint8_t { Compat = 0, Tsf = 1 };

// The words of the enumerations in the file, compared exactly (case included).
std::string_view method_word(Method method);
std::string_view tone_style_word(ToneStyle style);
std::string_view charset_word(Charset charset);
std::string_view output_mode_word(OutputMode mode);
std::optional<Method> method_from_word(std::string_view word);
std::optional<ToneStyle> tone_style_from_word(std::string_view word);
std::optional<Charset> charset_from_word(std::string_view word);
std::optional<OutputMode> output_mode_from_word(std::string_view word);

// Section [typing].
struct Typing {
    Method method = Method::Telex;
    ToneStyle tone_style = ToneStyle::Old;
    bool telex_ext = false;
    bool auto_restore = true;
    bool macros = true;
    bool macros_per_app = false;
    Charset charset = Charset::Unicode;

    friend bool operator==(const Typing&, const Typing&) = default;
};

// Section [keys]: hotkeys as text; read as written, checked only when edited.
struct Keys {
    std::string toggle = "ctrl+shift";
    std::string remove_diacritics = "ctrl+alt+f9";
    std::string change_case = "ctrl+alt+f10";
    std::string convert_charset = "ctrl+alt+f11";
    std::string ai = "ctrl+alt+g";

    static Keys defaults();
    friend bool operator==(const Keys&, const Keys&) = default;
};

// Section [behaviour].
struct Behaviour {
    bool game_mode = false;
    bool remember_per_app = false;  // retired; reset at start-up
    bool fix_autocomplete = true;

    friend bool operator==(const Behaviour&, const Behaviour&) = default;
};

// Section [english]: entries kept as written; users trim and lower-case them.
struct English {
    std::vector<std::string> always_english;
    std::vector<std::string> always_vietnamese;

    friend bool operator==(const English&, const English&) = default;
};

// Section [diagnostics].
struct Diagnostics {
    bool log = false;

    friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
};

// Section [update].
struct Update {
    bool check = true;
    std::string url;  // empty: the built-in manifest address

    friend bool operator==(const Update&, const Update&) = default;
};

// Section [commands]: the macro suggestion list.
struct Commands {
    bool enabled = false;
    std::string trigger = "/";

    friend bool operator==(const Commands&, const Commands&) = default;
};

// Section [ai].
struct Ai {
    std::string provider = "cloud";
    std::string anthropic_model = "claude-haiku-5-5";
    std::string openai_model;
    std::string gemini_model = "gemini-flash-latest";
    std::string custom_url;
    std::string custom_model;
    bool send_allowed = false;
    std::vector<std::string> consented;
    bool bar = true;
    std::string translate_to = "en";

    static Ai defaults();

    // Whether text the user selected may be sent to the AI source named by the
    // provider word: `consented` must hold that source's own entry ("cloud",
    // "anthropic", "openai", "gemini", or "custom:" plus the trimmed custom address).
    // `send_allowed` alone covers nothing, so such a file is asked once more.
    bool may_send(std::string_view provider_word) const;
    // The `consented` entry that lets text go to that source.
    std::string consent_entry(std::string_view provider_word) const;

    friend bool operator==(const Ai&, const Ai&) = default;
};

// Section [account].
struct Account {
    std::string server;  // empty: the built-in account server

    friend bool operator==(const Account&, const Account&) = default;
};

// One application's own settings; an absent field inherits the global setting.
struct AppRule {
    std::optional<bool> enabled = std::nullopt;  // only false switches typing off
    std::optional<Method> method = std::nullopt;
    std::optional<OutputMode> output = std::nullopt;  // retired; removed at start-up
    std::optional<Charset> charset = std::nullopt;
    std::optional<bool> vietnamese =
        std::nullopt;  // mode to switch to when the application comes to the front
    std::optional<bool> fix_autocomplete = std::nullopt;
    std::optional<bool> macros = std::nullopt;  // false turns macros off here; cannot turn them on
    std::optional<bool> commands = std::nullopt;  // false turns the suggestion list off here
    std::optional<bool> ai_bar = std::nullopt;    // replaces the built-in terminal rule

    friend bool operator==(const AppRule&, const AppRule&) = default;
};

// Why a configuration text gave no configuration.
struct ConfigParseError {
    // Written by a newer version: never read, never overwritten.
    struct Newer {
        std::uint32_t schema = 0;
        friend bool operator==(const Newer&, const Newer&) = default;
    };
    // Not TOML, a bad schema_version, or a value of the wrong kind.
    struct Invalid {
        std::string message;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };

    std::variant<Newer, Invalid> reason;

    const Newer* newer() const { return std::get_if<Newer>(&reason); }
    const Invalid* invalid() const { return std::get_if<Invalid>(&reason); }
    friend bool operator==(const ConfigParseError&, const ConfigParseError&) = default;
};

// Key path of an edit: TOML keys from the top of the file down to the value.
using KeyPath = std::vector<std::string>;

struct Config {
    std::uint32_t schema_version = 1;
    Typing typing;
    Keys keys;
    Behaviour behaviour;
    English english;
    Diagnostics diagnostics;
    Update update;
    Commands commands;
    Ai ai;
    Account account;
    // Lower-cased executable name -> rule, in byte order of the names.
    std::map<std::string, AppRule> apps;

    // Every key at its default, schema_version 1, no rules.
    static Config defaults();

    // Reads a table shaped like the file. Unknown keys are skipped, missing keys
    // take their defaults; a value of the wrong kind fails the whole read with a
    // text naming the key path and what was expected.
    static Result<Config, std::string> from_table(toml::table table);
    // The table form: every key of every section, rules with their present fields.
    toml::table to_table() const;

    // File text -> configuration (migrating the oldest layout, lower-casing the
    // names of the rules). Touches no file.
    static Result<Config, ConfigParseError> parse(std::string_view text);
    // Reads and parses a file; any failure gives nothing.
    static std::optional<Config> load(const std::filesystem::path& path);
    // Writes the file atomically, creating missing folders. On failure the
    // previous file is intact; the text is the system's error for the caller's message.
    static Status<std::string> save(const std::filesystem::path& path, const Config& config);

    // The rule of an executable, looked up by its lower-cased name; null when none.
    const AppRule* app_rule(std::string_view exe_name) const;
    // The engine's option bytes for an executable; the rule's method wins.
    EngineOptions engine_options_for(std::string_view exe_name) const;
    // Whether the AI bar may appear over an executable.
    bool ai_bar_for(std::string_view exe_name) const;

    // One change by key path; `value` null means remove (allowed only below apps).
    // Returns the new configuration or the Vietnamese refusal. Reads and writes no file.
    Result<Config, std::string> edit(const KeyPath& path, const toml::node* value) const;

    friend bool operator==(const Config&, const Config&) = default;
};

// Taken around every load, change and save of config.toml; holds no data.
// Nothing locks it yet: the settings commands and the tray menu take it.
extern std::mutex CONFIG_LOCK;

}  // namespace mirtel
