// The shell's setup step, run once on the event-loop thread when the loop starts:
// it publishes the shared values, starts the long-lived threads in their fixed
// order and opens the settings window unless started with --background alone.
#pragma once

#include <atomic>
#include <string>

#include "agent/app.h"
#include "config/loaded.h"
#include "config/result.h"
#include "config/watcher.h"

namespace mirtel {

// What start-up hands to the setup step.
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

// --stats, written once by setup before any reader starts.
extern std::atomic<bool> STATS_ENABLED;
// The application handle, stored once by setup; null before.
extern std::atomic<App*> APP_HANDLE;

// Fails (with the text for standard error) only when a thread cannot be started.
Status<std::string> setup(App& app, ShellSetup shell_setup);

}  // namespace mirtel
