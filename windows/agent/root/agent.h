// The running agent: everything that start-up builds, owned here as plain members
// in the order it is built, and the one place that says in what order it all
// starts (the constructor). main builds one Agent on the event-loop thread once it
// knows that this process is the agent, then runs the shell's loop; the process
// ends by ExitProcess, so nothing here is ever destroyed and the threads that live
// as long as the process may use it to the end.
//
// Nothing includes this folder but main: the modules get what they need through
// their own context structs (AgentCommandContext, AiPopupContext, BarActionsContext,
// ConflictSeams, HookThreadArgs, BarHost, ShellActions).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "agent/ai_popup.h"
#include "agent/app.h"
#include "agent/bar/bar_actions_win.h"
#include "agent/online/credentials.h"
#include "agent/online/http.h"
#include "agent/root/commands.h"
#include "agent/root/setup.h"
#include "agent/shell.h"
#include "agent/update/updater.h"
#include "aibar/bar_actions.h"
#include "bridge/bridge.h"
#include "bridge/dispatcher.h"
#include "online/account.h"
#include "platform/result.h"
#include "traycore/conflicts.h"
#include "traycore/tray.h"
#include "update/flow.h"

namespace mirtel {

class Agent {
  public:
    // On the event-loop thread, before its loop runs. When the setup step fails
    // (the tray or a thread cannot be made) it says so and ends the process.
    Agent(Shell& shell, ShellSetup setup);
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

  private:
    // The setup step (setup.cpp): the tray, the long-lived threads in their fixed
    // order, the settings window. Fails only when the tray or a thread cannot be made.
    Status<std::string> setup(ShellSetup s);
    // The tray item "update": on a thread of its own, not waited for.
    void start_manual_update_check();
    update::UpdateSeams update_seams();
    // The configuration in force, read afresh.
    Config effective() const;

    const Overrides overrides_;  // the command line's, laid over every load

    // The pages' commands: inline bodies on the event-loop thread, tasks on the
    // dispatcher's workers.
    bridge::Dispatcher dispatcher_;
    // The loopback bridge that serves the pages and their calls; empty when its port
    // cannot be had (the agent still types, only the pages are missing).
    std::unique_ptr<bridge::Bridge> bridge_;
    App app_;

    // The services the commands share; the configuration is read afresh in each.
    online::WinHttpTransport transport_;
    online::WindowsCredentials credentials_;
    online::AccountServices account_;
    update::Updates updates_;
    update::WindowsUpdateHost update_host_;

    // The detected conflicts, filled by the conflict watcher and read by the settings
    // page, and the one set of real seams both use.
    Conflicts conflicts_;
    ConflictSeams conflict_seams_;
    // The conflict watcher's stop flag: it never stops.
    std::atomic<bool> never_stop_{false};

    // The settings page's services.
    SettingsCommandParts settings_;

    // The selection the AI popup copies and the popup itself.
    WinPopupSelection selection_;
    AgentAiPopup popup_;

    // The AI bar's actions and the popup's write-back: the Win32 desk and the owner of
    // their threads.
    WinBarDesk bar_desk_;
    BarActions bar_actions_;

    // The tray's state: built by setup, before any thread that reads it starts, and
    // never replaced.
    std::shared_ptr<TrayState> tray_;
};

}  // namespace mirtel
