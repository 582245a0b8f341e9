// The settings page's commands over the agent's real services: the tray for what
// follows a save, the conflict store, the Run value, the window list, the file
// dialogs and the launcher.
#include "agent/app.h"
#include "agent/root/commands.h"
#include "agent/window.h"
#include "bridge/pending_tab.h"
#include "online/endpoint.h"
#include "settings/commands.h"

namespace mirtel {
namespace {

using bridge::Args;
using bridge::Reply;

Result<std::string, std::string> normalise_custom_url(std::string_view address) {
    auto endpoint = Endpoint::parse(address);
    if (!endpoint) return fail(std::move(endpoint).error());
    return Endpoint::url(endpoint.value());
}

}  // namespace

std::optional<std::filesystem::path> SettingsShell::config_path() const {
    return tray_ ? tray_->config_path() : std::nullopt;
}

void SettingsShell::apply_settings() {
    if (tray_) tray_->apply_settings();
}

void SettingsShell::refresh_tray_from_disk() {
    if (tray_) tray_->refresh_tray_from_disk();
}

std::optional<settings::WindowHandle> SettingsShell::settings_window() const {
    App* app = APP_HANDLE.load();
    if (app == nullptr) return std::nullopt;
    const std::optional<HWND> frame = settings_window_handle(*app);
    if (!frame) return std::nullopt;
    return reinterpret_cast<settings::WindowHandle>(*frame);
}

std::vector<settings::ConflictView> PageConflicts::stored() {
    std::vector<settings::ConflictView> out;
    auto list = get_conflicts(conflicts_);
    if (!list) return out;
    for (const auto& c : list.value())
        out.push_back({c.value("id", ""), c.value("title", ""), c.value("detail", ""),
                       c.value("action", "")});
    return out;
}

Result<std::string, std::string> PageConflicts::fix(std::string_view id) {
    auto done = fix_conflict(conflicts_, seams_, id);
    if (!done) return fail(std::move(done).error());
    return done->is_string() ? done->get<std::string>() : std::string();
}

SettingsCommandParts::SettingsCommandParts(Overrides overrides,
                                           const std::shared_ptr<TrayState>& tray,
                                           Conflicts& conflicts, const ConflictSeams& seams)
    : shell(std::move(overrides), tray),
      conflicts(conflicts, seams),
      context{shell, this->conflicts, run_value, windows, dialog, launcher, normalise_custom_url} {}

void register_settings_commands(bridge::Dispatcher& dispatcher, settings::SettingsContext& c) {
    dispatcher.set_body("get_view", [&c](const Args&) { return settings::get_view(c); });
    dispatcher.set_body("edit_config", [&c](const Args& args) -> Reply {
        auto path = args.texts("path");
        if (!path) return fail(std::move(path).error());
        auto value = args.optional_value("value");
        if (!value) return fail(std::move(value).error());
        return settings::edit_config(c, path.value(), value.value());
    });
    dispatcher.set_body("preview_typing", [&c](const Args& args) -> Reply {
        auto keys = args.text("keys");
        if (!keys) return fail(std::move(keys).error());
        return settings::preview_typing(c, keys.value());
    });
    dispatcher.set_body("running_apps", [&c](const Args&) { return settings::running_apps(c); });
    dispatcher.set_body("save_macros", [&c](const Args& args) -> Reply {
        auto rows = args.macro_rows("entries");
        if (!rows) return fail(std::move(rows).error());
        return settings::save_macros(c, settings::macro_entries(rows.value()));
    });
    dispatcher.set_body("import_macros", [&c](const Args&) { return settings::import_macros(c); });
    dispatcher.set_body("export_macros", [&c](const Args& args) -> Reply {
        auto rows = args.macro_rows("entries");
        if (!rows) return fail(std::move(rows).error());
        return settings::export_macros(c, settings::macro_entries(rows.value()));
    });
    dispatcher.set_body("set_autostart", [&c](const Args& args) -> Reply {
        auto on = args.flag("on");
        if (!on) return fail(std::move(on).error());
        return settings::set_autostart(c, on.value());
    });
    dispatcher.set_body("open_notices", [&c](const Args&) { return settings::open_notices(c); });
}

}  // namespace mirtel
