// What start-up hands to the agent's setup step: the configuration channel's two
// ends, the start-up load, the overrides and the flags that stay with main.
#pragma once

#include "config/loaded.h"
#include "config/watcher.h"

namespace mirtel {

struct ShellSetup {
    ConfigSender config_sender;
    ConfigReceiver config_receiver;
    LoadedConfig loaded;
    Overrides overrides;
    bool stats = false;
    bool settings = false;
    bool background = false;
    bool from_task = false;
};

}  // namespace mirtel
