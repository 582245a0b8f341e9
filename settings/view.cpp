#include "settings/view.h"

#include <mutex>
#include <system_error>

#include "config/json_form.h"
#include "config/loaded.h"
#include "config/macros_file.h"
#include "config/version.h"
#include "hookcore/keys.h"
#include "hookcore/state.h"
#include "platform/files.h"
#include "settings/commands.h"

namespace mirtel::settings {

namespace {

// The two choices of the Vietnamese/English toggle, in the page's order.
struct HotkeyChoice {
    std::string_view name;
    std::string_view label;
};
// The names must equal the texts shown_toggle gives, or the toggle shown in config would match no
// entry here.
constexpr HotkeyChoice HOTKEY_CHOICES[] = {
    {.name = "ctrl+shift", .label = "Ctrl+Shift"},
    {.name = "alt+z", .label = "Alt+Z"},
};

}  // namespace

// The returned copy is made before the guard lets go, so the caller can read it without the lock.
std::vector<std::string> copy_busy_shortcuts() {
    const std::lock_guard lock(BUSY_SHORTCUTS.mutex);
    return BUSY_SHORTCUTS.texts;
}

std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    // A pattern without {} comes back unchanged, and braces inside value are not filled in turn.
    if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

std::string shown_toggle(std::string_view stored) {
    // Whatever does not parse as Alt+Z falls back to the other choice: " ALT+Z " gives alt+z,
    // while "ctrl+alt" and an empty text give ctrl+shift.
    return std::string(toggle_key_name(
        parse_toggle_key(stored) == ToggleKey::AltZ ? ToggleKey::AltZ : ToggleKey::CtrlShift));
}

void SettingsView::write_config(const Config& config) {
    // A copy, so the toggle can be normalised for display without touching the caller's
    // configuration.
    Config shown = config;
    shown.keys.toggle = shown_toggle(config.keys.toggle);
    // Parsed into ordered_json, which keeps the key order of the text.
    object_["config"] = nlohmann::ordered_json::parse(config_json_text(shown));
}

void SettingsView::write_flag(std::string_view key, bool value) {
    object_[std::string(key)] = value;
}

void SettingsView::write_text(std::string_view key, const std::optional<std::string>& value) {
    auto& field = object_[std::string(key)];
    // An absent text is written as null, so the key is still present in the view.
    field = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

void SettingsView::write_path(std::string_view key,
                              const std::optional<std::filesystem::path>& path) {
    write_text(key, path ? std::optional<std::string>(path_text(*path)) : std::nullopt);
}

void SettingsView::write_macros(const std::vector<MacroEntry>& rows) {
    auto list = nlohmann::ordered_json::array();
    // Each row becomes a nested array of three, for example ["ko","không","zalo.exe"]; app is
    // empty for a row outside an application section.
    for (const auto& row : rows) list.push_back({row.key, row.value, row.app});
    object_["macros"] = std::move(list);
}

void SettingsView::write_hotkeys() {
    auto list = nlohmann::ordered_json::array();
    for (const auto& choice : HOTKEY_CHOICES) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["name"] = choice.name;
        item["label"] = choice.label;
        list.push_back(std::move(item));
    }
    object_["hotkeys"] = std::move(list);
}

void SettingsView::write_version() { object_["version"] = MIRTEL_VERSION; }

void SettingsView::write_busy_shortcuts(const std::vector<std::string>& texts) {
    object_["busy_shortcuts"] = texts;
}

void SettingsView::write_shortcut(std::string_view text) { object_["shortcut"] = text; }

Reply get_view(SettingsContext& context) {
    ShellServices& shell = context.shell;
    const auto path = shell.config_path();

    Config config;
    bool writable = true;
    std::optional<std::string> problem;
    // A file the loader moved aside is told until config.toml loads again, so that
    // the defaults shown meanwhile do not look like the user's settings lost.
    std::optional<std::string> set_aside;
    if (!path) {
        writable = false;
        problem = std::string(PROBLEM_NOT_WRITABLE);
    } else if (auto loaded = Config::load(*path)) {
        config = std::move(*loaded);
    } else {
        set_aside = set_aside_notice(*path);
        if (something_at(*path)) {
            writable = false;
            problem = fill(PROBLEM_BROKEN_FILE, path_text(*path));
        }
    }

    std::vector<MacroEntry> macros;
    std::optional<std::string> macros_problem;
    const auto macros_file = shell.macros_path();
    if (macros_file && something_at(*macros_file)) {
        auto rows = read_macros_file(*macros_file);
        if (rows) {
            macros = std::move(rows.value());
        } else {
            macros_problem = "Không đọc được " + path_text(*macros_file) + ": " + rows.error();
        }
    }

    SettingsView view;
    view.write_config(config);
    view.write_flag("writable", writable);
    view.write_text("problem", problem);
    view.write_text("set_aside", set_aside);
    view.write_path("config_path", path);
    view.write_macros(macros);
    view.write_path("macros_path", macros_file);
    view.write_text("macros_problem", macros_problem);
    view.write_flag("autostart", context.run_value.exists());
    view.write_hotkeys();
    view.write_version();
    view.write_flag("elevated", shell.is_elevated());
    view.write_busy_shortcuts(shell.busy_shortcuts());
    return std::move(view).take();
}

}  // namespace mirtel::settings
