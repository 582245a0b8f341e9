// The settings tab waiting for the page: a tab name, optionally followed by a colon
// and a part of that tab ("ai", "account", "about:feedback"). open_settings_tab
// stores it before it shows the window and emits "open-tab"; the page collects it
// with take_tab, on that event or once after loading. Only the latest request
// survives. Written and taken from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "bridge/dispatcher.h"

namespace mirtel::bridge {

class PendingTab {
  public:
    // Replaces any tab still waiting.
    void store(std::string tab);
    // The waiting tab, leaving none.
    std::optional<std::string> take();

  private:
    std::mutex mutex_;
    std::optional<std::string> tab_;
};

extern PendingTab PENDING_TAB;

// The store half of open_settings_tab (the shell shows the window and emits).
void store_pending_tab(std::string tab);

// The body of take_tab over a pending tab: the waiting text, or null.
Body take_tab_body(PendingTab& pending);

// Registers the bodies this library builds itself: take_tab over PENDING_TAB.
void register_bridge_bodies(Dispatcher& dispatcher);

}  // namespace mirtel::bridge
