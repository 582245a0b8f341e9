// The command bodies the agent registers with the dispatcher beyond the bridge's
// own: the AI core's pure commands, the account and report commands, updates and
// conflicts. Bodies of later features (settings commands, the AI popup) are added
// here as they land; a name left unregistered answers "Lệnh {} chưa có trong bản này.".
#pragma once

#include <functional>
#include <memory>

#include "bridge/dispatcher.h"
#include "bridge/page_server.h"
#include "config/loaded.h"
#include "traycore/conflicts.h"
#include "traycore/tray.h"

namespace mirtel {

class App;

struct AgentCommandContext {
    Overrides overrides;                  // the command line's, laid over every load
    bridge::PageServer* pages = nullptr;  // for "update-changed"
    App* app = nullptr;                   // the settings window, for the conflict fixes
};

// Registers the bodies and starts the daily update check, which lives as long as
// the process.
void register_agent_commands(bridge::Dispatcher& dispatcher, AgentCommandContext context);

// The settings page's commands; `fix` is the conflict fix the page's button runs.
void register_settings_commands(
    bridge::Dispatcher& dispatcher, const Overrides& overrides,
    std::function<Result<nlohmann::ordered_json, std::string>(std::string_view)> fix);

// The detected conflicts, shared by the conflict watcher and the settings page.
Conflicts& agent_conflicts();

// The tray's state once setup has built it (none before, or without a tray).
void set_agent_tray(std::shared_ptr<TrayState> tray);
std::shared_ptr<TrayState> agent_tray();

// The tray item "update": check unless a newer release is known, then install; on a
// thread of its own.
void start_manual_update_check();

}  // namespace mirtel
