/*
 * Turns tray clicks, menu choices and config reloads into config writes, messages to the hook
 * thread and refreshed menu marks. A new typing method or charset is written to the file under
 * CONFIG_LOCK; then apply_settings loads the effective config, redraws the menu, sends the config
 * through the channel and wakes the hook thread. Toggling Vietnamese only posts a message, and its
 * mark and icon change when refresh_tray_mode is called with the new state. Autostart is kept
 * outside the config, in seams_.run_value.
 */
#include "traycore/tray.h"

#include <utility>

namespace mirtel {

namespace {

// u8string gives UTF-8 whatever the system code page, and the bytes are copied unchanged into a
// std::string. path.string() on Windows could lose Vietnamese letters.
std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string broken_config_text(const std::filesystem::path& path) {
    return "Cấu hình " + path_text(path) + " đang lỗi — sửa file trước.";
}

std::string save_failed_text(std::string_view system_text) {
    return "Không lưu được cấu hình: " + std::string(system_text);
}

std::string autostart_failed_text(std::string_view system_text) {
    return "Không đổi được khởi động cùng Windows: " + std::string(system_text);
}

std::optional<Config> FileConfigStore::load(const std::filesystem::path& path) {
    return Config::load(path);
}

// The error_code overload reports file system errors without throwing. False covers a missing file
// and also a status that could not be read.
bool FileConfigStore::exists(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

Status<std::string> FileConfigStore::save(const std::filesystem::path& path, const Config& config) {
    return Config::save(path, config);
}

LoadedConfig FileConfigStore::load_effective(const Overrides& overrides) {
    return context_ ? LoadedConfig::load(overrides, *context_) : LoadedConfig::load(overrides);
}

// The view, store, hook and run_value seams are used without a check and must be set; the shell
// callbacks may be empty. Without a config_path the menu shows defaults and typing changes are
// refused.
TrayState::TrayState(TraySeams seams, ConfigSender config_tx, Overrides overrides,
                     std::optional<std::filesystem::path> config_path)
    : seams_(std::move(seams)),
      config_tx_(std::move(config_tx)),
      overrides_(std::move(overrides)),
      config_path_(std::move(config_path)) {}

// Takes the same mutex as the write in refresh_tray_menu and returns a copy.
bool TrayState::alt_z() const {
    std::lock_guard lock(alt_z_mutex_);
    return alt_z_;
}

void TrayState::report(std::string_view line) const {
    if (seams_.shell.report) seams_.shell.report(line);
}

void TrayState::emit(std::string_view event) const {
    if (seams_.shell.emit_to_settings) seams_.shell.emit_to_settings(event);
}

void TrayState::refresh_tray_menu(const Config& config) {
    const bool alt_z = toggle_is_alt_z(config.keys.toggle);
    {
        // The lock covers only the assignment, so no view call runs while it is held.
        std::lock_guard lock(alt_z_mutex_);
        alt_z_ = alt_z;
    }
    TrayView& view = *seams_.view;
    view.set_text("vietnamese", vietnamese_label(alt_z));
    // The config does not say whether Vietnamese is on, so the state is read back from the menu's
    // own mark. If the view has none, the tooltip stays as it is.
    if (const std::optional<bool> on = view.checked("vietnamese"))
        view.set_tooltip(tray_tooltip(alt_z, *on));
    // Every row is set, not just the chosen one, so the previous choice loses its mark.
    for (const MethodRow& row : METHOD_ROWS)
        view.set_checked(row.id, row.value == config.typing.method);
    for (const CharsetItem& row : CHARSET_ITEMS)
        view.set_checked(row.id, row.value == config.typing.charset);
    // Asked afresh on each refresh, so the mark shows the actual entry.
    view.set_checked("autostart", seams_.run_value->exists());
}

void TrayState::refresh_tray_mode(bool on) {
    // Uses the value from the last menu refresh, so a mode change needs no config load.
    const bool alt_z = this->alt_z();
    const int width = seams_.shell.small_icon_width ? seams_.shell.small_icon_width() : 0;
    TrayView& view = *seams_.view;
    view.set_image(tray_image_for(on, width));
    view.set_tooltip(tray_tooltip(alt_z, on));
    view.set_checked("vietnamese", on);
}

// A config that is absent or does not load shows as defaults. This affects the menu only; nothing
// is written.
void TrayState::refresh_tray_from_disk() {
    std::optional<Config> config;
    if (config_path_) config = seams_.store->load(*config_path_);
    refresh_tray_menu(config ? *config : Config::defaults());
}

void TrayState::apply_settings() {
    LoadedConfig loaded = seams_.store->load_effective(overrides_);
    if (seams_.shell.set_log_enabled) seams_.shell.set_log_enabled(loaded.config.diagnostics.log);
    // Must come before the send below, which moves loaded away.
    refresh_tray_menu(loaded.config);
    // The hook thread takes every value waiting in the channel when woken.
    if (config_tx_.send(std::move(loaded)) && seams_.hook->running())
        seams_.hook->post(HookMessage::Config);
    // Emitted even if the hook thread is not running or the send failed.
    emit("settings-changed");
}

void TrayState::on_config_reloaded(const Config& config) {
    refresh_tray_menu(config);
    emit("settings-changed");
}

// Reacts to the release only, so the press and release of one click toggle once.
void TrayState::on_tray_event(const TrayEvent& event) {
    if (event.button == TrayButton::Left && event.action == TrayAction::Up &&
        seams_.hook->running())
        seams_.hook->post(HookMessage::Toggle);
}

void TrayState::on_menu_event(std::string_view id) {
    const ShellActions& shell = seams_.shell;
    if (id == "quit") {
        seams_.view->hide();
        // Without a hook thread nothing would end the application, and the agent
        // would stay without its icon.
        if (seams_.hook->running()) {
            // With a running hook thread the exit goes through it, and exit_app is not called
            // here.
            seams_.hook->post(HookMessage::Quit);
        } else if (shell.exit_app) {
            shell.exit_app(0);
        }
    } else if (id == "update") {
        if (shell.start_update_check) shell.start_update_check();
    } else if (id == "compose") {
        if (shell.open_compose) shell.open_compose();
    } else if (id == "settings") {
        if (shell.open_settings_window) shell.open_settings_window();
    } else if (id == "feedback") {
        if (shell.open_settings_tab) shell.open_settings_tab("about:feedback");
    } else if (id == "autostart") {
        toggle_autostart();
    } else if (id == "vietnamese") {
        // The marks follow through the toggle callback.
        if (seams_.hook->running()) seams_.hook->post(HookMessage::Toggle);
    } else if (const std::optional<Method> method = method_of_item(id)) {
        // The field left at nullopt keeps its setting in the file.
        change_typing({.method = method, .charset = std::nullopt});
    } else if (const std::optional<Charset> charset = charset_of_item(id)) {
        change_typing({.method = std::nullopt, .charset = charset});
    }
}

void TrayState::toggle_autostart() {
    // Writes the opposite of the entry's present state, not of the menu mark.
    const bool present = seams_.run_value->exists();
    if (Status<std::string> written = seams_.run_value->write(!present); !written)
        report(autostart_failed_text(written.error()));
    // The refresh checks the entry again, so after a failed write the mark returns to the real
    // state.
    refresh_tray_from_disk();
    emit("settings-changed");
}

void TrayState::change_typing(TypingChange change) {
    std::string failure;
    {
        // Held from load to save, so another writer that takes CONFIG_LOCK cannot change the file
        // in between and have its change overwritten.
        std::unique_lock lock(CONFIG_LOCK);
        if (!config_path_) {
            failure = NO_WRITABLE_CONFIG;
        } else {
            std::optional<Config> config = seams_.store->load(*config_path_);
            // A file that exists but does not load is left untouched; saving defaults over it
            // would destroy what the user wrote. Only when no file is found does the change start
            // from defaults.
            if (!config && seams_.store->exists(*config_path_)) {
                failure = broken_config_text(*config_path_);
            } else {
                if (!config) config = Config::defaults();
                if (change.method) config->typing.method = *change.method;
                if (change.charset) config->typing.charset = *change.charset;
                if (Status<std::string> saved = seams_.store->save(*config_path_, *config); !saved)
                    failure = save_failed_text(saved.error());
            }
        }
    }
    // CONFIG_LOCK is free again: apply_settings and the refresh load the file.
    if (failure.empty()) {
        apply_settings();
        return;
    }
    // The choice was not stored, so the refresh sets the marks back to what the file says.
    report(failure);
    refresh_tray_from_disk();
}

}  // namespace mirtel
