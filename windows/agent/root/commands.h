// The command bodies the agent registers with the dispatcher beyond the bridge's
// own: conflicts, the settings page's commands, the AI source settings and the
// popup's, the AI core's pure commands, the account and report commands and
// updates. A name left unregistered answers "Lệnh {} chưa có trong bản này.".
// The agent registers them once, before any page can call.
#pragma once

#include <memory>
#include <optional>

#include "agent/ai_popup.h"
#include "agent/online/credentials.h"
#include "agent/online/http.h"
#include "agent/settings/system.h"
#include "agent/update/updater.h"
#include "bridge/dispatcher.h"
#include "bridge/page_server.h"
#include "config/loaded.h"
#include "online/account.h"
#include "settings/services.h"
#include "traycore/conflicts.h"
#include "traycore/tray.h"
#include "update/flow.h"

namespace mirtel {

class App;

// The settings page's services over the agent's own: the tray for what follows a
// save and the configuration path, the conflict store and its fix, the Run value,
// the window list, the file dialogs and the launcher.
class SettingsShell final : public settings::AgentShellServices {
  public:
    // `tray` is read at each call: set by setup before any page can call.
    SettingsShell(Overrides overrides, const std::shared_ptr<TrayState>& tray)
        : overrides_(std::move(overrides)), tray_(tray) {}
    std::optional<std::filesystem::path> config_path() const override;
    const Overrides& overrides() const override { return overrides_; }
    void apply_settings() override;
    void refresh_tray_from_disk() override;
    // The dialogs' owner: the window labelled "settings", while it is open.
    std::optional<settings::WindowHandle> settings_window() const override;

  private:
    Overrides overrides_;
    const std::shared_ptr<TrayState>& tray_;
};

class PageConflicts final : public settings::ConflictService {
  public:
    PageConflicts(Conflicts& conflicts, const ConflictSeams& seams)
        : conflicts_(conflicts), seams_(seams) {}
    std::vector<settings::ConflictView> stored() override;
    Result<std::string, std::string> fix(std::string_view id) override;

  private:
    Conflicts& conflicts_;
    const ConflictSeams& seams_;
};

struct SettingsCommandParts {
    SettingsCommandParts(Overrides overrides, const std::shared_ptr<TrayState>& tray,
                         Conflicts& conflicts, const ConflictSeams& seams);
    SettingsCommandParts(const SettingsCommandParts&) = delete;
    SettingsCommandParts& operator=(const SettingsCommandParts&) = delete;

    SettingsShell shell;
    PageConflicts conflicts;
    settings::WinRunValue run_value;
    settings::WinWindowList windows;
    settings::WinFileDialog dialog;
    settings::WinLauncher launcher;
    settings::SettingsContext context;
};

// What the bodies use; the agent owns every one of them.
struct AgentCommandContext {
    Overrides overrides;                  // the command line's, laid over every load
    bridge::PageServer* pages = nullptr;  // "settings-changed"; none without the bridge
    HttpTransport* transport = nullptr;
    online::CredentialStore* credentials = nullptr;
    online::AccountServices* account = nullptr;
    update::Updates* updates = nullptr;
    update::UpdateHost* update_host = nullptr;
    Conflicts* conflicts = nullptr;
    const ConflictSeams* conflict_seams = nullptr;
    settings::SettingsContext* settings = nullptr;
    AgentAiPopup* popup = nullptr;
};

void register_agent_commands(bridge::Dispatcher& dispatcher, const AgentCommandContext& context);

// The settings page's commands.
void register_settings_commands(bridge::Dispatcher& dispatcher, settings::SettingsContext& c);

}  // namespace mirtel
