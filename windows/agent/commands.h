// The command bodies the agent registers with the dispatcher beyond the bridge's
// own: the AI core's pure commands, the account and report commands, and updates.
// Bodies of later features (settings commands, the AI popup) are added here as
// they land; a name left unregistered answers "Lệnh {} chưa có trong bản này.".
#pragma once

#include "bridge/dispatcher.h"
#include "bridge/page_server.h"
#include "config/loaded.h"

namespace mirtel {

struct AgentCommandContext {
    Overrides overrides;                  // the command line's, laid over every load
    bridge::PageServer* pages = nullptr;  // for "update-changed"
};

// Registers the bodies and starts the daily update check, which lives as long as
// the process.
void register_agent_commands(bridge::Dispatcher& dispatcher, AgentCommandContext context);

}  // namespace mirtel
