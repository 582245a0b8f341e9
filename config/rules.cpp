#include "config/rules.h"

#include <array>

#include "core/unicode.h"

namespace mirtel {

namespace {

constexpr std::array<std::string_view, 7> TERMINAL_PROGRAMS{
    "windowsterminal.exe", "conhost.exe", "openconsole.exe", "cmd.exe",
    "powershell.exe",      "pwsh.exe",    "mintty.exe",
};

constexpr std::string_view CUSTOM_CONSENT_PREFIX = "custom:";

std::string trim_white_space(std::string_view text) {
    const auto decoded = unicode::decode_utf8_lossy(text);
    return unicode::encode_utf8(unicode::trim(decoded));
}

}  // namespace

std::string lowercase_name(std::string_view name) { return unicode::to_lower_utf8(name); }

void lowercase_app_names(std::map<std::string, AppRule>& apps) {
    std::map<std::string, AppRule> lowered;
    // The map iterates in byte order of the names as written, so the last
    // assignment to a lowered name is the one whose old name sorts last.
    for (auto& [name, rule] : apps) lowered.insert_or_assign(lowercase_name(name), rule);
    apps = std::move(lowered);
}

bool is_terminal_program(std::string_view lowered_name) {
    for (const auto program : TERMINAL_PROGRAMS) {
        if (program == lowered_name) return true;
    }
    return false;
}

const AppRule* Config::app_rule(std::string_view exe_name) const {
    const auto found = apps.find(lowercase_name(exe_name));
    return found == apps.end() ? nullptr : &found->second;
}

EngineOptions Config::engine_options_for(std::string_view exe_name) const {
    const AppRule* rule = app_rule(exe_name);
    return EngineOptions{
        .tone_style = typing.tone_style,
        .telex_ext = static_cast<std::uint8_t>(typing.telex_ext ? 1 : 0),
        .auto_restore = static_cast<std::uint8_t>(typing.auto_restore ? 1 : 0),
        .method = rule && rule->method ? *rule->method : typing.method,
    };
}

bool Config::ai_bar_for(std::string_view exe_name) const {
    if (!ai.bar) return false;
    const std::string lowered = lowercase_name(exe_name);
    if (const AppRule* rule = app_rule(lowered); rule && rule->ai_bar) return *rule->ai_bar;
    return !is_terminal_program(lowered);
}

std::string Ai::consent_entry(std::string_view provider_word) const {
    if (provider_word == "custom")
        return std::string(CUSTOM_CONSENT_PREFIX) + trim_white_space(custom_url);
    return std::string(provider_word);
}

bool Ai::may_send(std::string_view provider_word) const {
    // Consent names one destination, so only that destination's own entry counts;
    // send_allowed stays in the file but covers nothing by itself.
    const std::string key = consent_entry(provider_word);
    for (const auto& entry : consented) {
        if (entry == key) return true;
    }
    return false;
}

}  // namespace mirtel
