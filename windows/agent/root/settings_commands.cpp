// The settings page's commands over the agent's real services: the tray for what
// follows a save, the conflict store, the Run value, the window list, the file
// dialogs and the launcher.
#include <memory>

#include "agent/commands.h"
#include "agent/settings/system.h"
#include "agent/setup.h"
#include "agent/window.h"
#include "ai/endpoint.h"
#include "bridge/pending_tab.h"
#include "settings/commands.h"

namespace mirtel {
namespace {

using bridge::Args;
using bridge::Reply;

class SettingsShell final : public settings::AgentShellServices {
  public:
    explicit SettingsShell(Overrides overrides) : overrides_(std::move(overrides)) {}
    std::optional<std::filesystem::path> config_path() const override {
        const auto tray = agent_tray();
        return tray ? tray->config_path() : std::nullopt;
    }
    const Overrides& overrides() const override { return overrides_; }
    void apply_settings() override {
        if (const auto tray = agent_tray()) tray->apply_settings();
    }
    void refresh_tray_from_disk() override {
        if (const auto tray = agent_tray()) tray->refresh_tray_from_disk();
    }
    // The dialogs' owner: the window labelled "settings", while it is open.
    std::optional<settings::WindowHandle> settings_window() const override {
        App* app = APP_HANDLE.load();
        if (app == nullptr) return std::nullopt;
        const std::optional<HWND> frame = settings_window_handle(*app);
        if (!frame) return std::nullopt;
        return reinterpret_cast<settings::WindowHandle>(*frame);
    }

  private:
    Overrides overrides_;
};

// The conflict store the watcher fills, as the settings commands read it.
class PageConflicts final : public settings::ConflictService {
  public:
    explicit PageConflicts(
        std::function<Result<nlohmann::ordered_json, std::string>(std::string_view)> fix)
        : fix_(std::move(fix)) {}
    std::vector<settings::ConflictView> stored() override {
        std::vector<settings::ConflictView> out;
        auto list = get_conflicts(agent_conflicts());
        if (!list) return out;
        for (const auto& c : list.value())
            out.push_back({c.value("id", ""), c.value("title", ""), c.value("detail", ""),
                           c.value("action", "")});
        return out;
    }
    Result<std::string, std::string> fix(std::string_view id) override {
        auto done = fix_(id);
        if (!done) return fail(std::move(done).error());
        return done->is_string() ? done->get<std::string>() : std::string();
    }

  private:
    std::function<Result<nlohmann::ordered_json, std::string>(std::string_view)> fix_;
};

Result<std::string, std::string> normalise_custom_url(std::string_view address) {
    auto endpoint = Endpoint::parse(address);
    if (!endpoint) return fail(std::move(endpoint).error());
    return Endpoint::url(endpoint.value());
}

template <class T>
Reply with(bridge::Read<T> read, const std::function<Reply(T&)>& body) {
    if (!read) return fail(std::move(read).error());
    return body(read.value());
}

}  // namespace

void register_settings_commands(
    bridge::Dispatcher& dispatcher, const Overrides& overrides,
    std::function<Result<nlohmann::ordered_json, std::string>(std::string_view)> fix) {
    struct Parts {
        SettingsShell shell;
        PageConflicts conflicts;
        settings::WinRunValue run_value;
        settings::WinWindowList windows;
        settings::WinFileDialog dialog;
        settings::WinLauncher launcher;
        settings::SettingsContext context{shell,  conflicts, run_value,           windows,
                                          dialog, launcher,  normalise_custom_url};
        Parts(const Overrides& o, decltype(fix) f) : shell(o), conflicts(std::move(f)) {}
    };
    // Lives as long as the process, like the dispatcher.
    static Parts* const parts = new Parts(overrides, std::move(fix));
    settings::SettingsContext& c = parts->context;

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
