// The AI bar's actions and the popup's write-back in the agent: the Win32 desk
// behind the portable flows (ai/bar_actions.h), and the process's owner of their
// threads, installed once at start.
#pragma once

#include <functional>

#include "aipopup/popup.h"
#include "config/loaded.h"
#include "online/account.h"

namespace mirtel {

struct BarActionsContext {
    Overrides overrides;  // laid over every configuration load
    HttpTransport* transport = nullptr;
    online::CredentialStore* credentials = nullptr;
    online::AccountServices* account = nullptr;
    // Whether actions may run; empty: once the application handle is stored.
    std::function<bool()> ready;
};

// Once, at start: builds the desk and the thread owner and installs the bar's
// click seam (SPAWN_BAR_ACTION). The owner joins its threads at exit.
void install_agent_bar_actions(BarActionsContext context);

// The popup's write-back of an accepted answer, on a thread of the owner; nothing
// before install_agent_bar_actions.
void start_replace_task(ReplaceJob job);

}  // namespace mirtel
