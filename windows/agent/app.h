// The application handle: what every thread needs to reach the shell — posting to
// the event-loop thread, ending the application, the page server, and the two web
// windows (touched on the event-loop thread only).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "agent/shell.h"
#include "bridge/page_server.h"

namespace mirtel {

class WebWindow;

// The open windows and their tokens. Event-loop thread only.
struct OpenWindows {
    std::unique_ptr<WebWindow> settings;
    std::string settings_token;
    // The settings page shown in an outside browser, while its token lives.
    std::string browser_token;
    std::unique_ptr<WebWindow> ai;
    std::string ai_token;

    OpenWindows();
    ~OpenWindows();
};

class App {
  public:
    // `pages` is the loopback bridge, or null when it could not start: then no page
    // opens (the failure was told once, at start).
    App(Shell& shell, bridge::PageServer* pages) : shell_(shell), pages_(pages) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Any thread.
    void post(std::function<void()> closure) const { shell_.post(std::move(closure)); }
    bridge::UiPoster poster() const { return shell_.poster(); }
    void exit(int code) const { shell_.quit(code); }
    bridge::PageServer* pages() const { return pages_; }

    // Event-loop thread only.
    OpenWindows& windows() { return windows_; }

  private:
    Shell& shell_;
    bridge::PageServer* pages_;
    OpenWindows windows_;
};

// The application handle, stored once by the agent's setup; null before. The AI
// popup and the AI bar return at once while it is null.
extern std::atomic<App*> APP_HANDLE;

}  // namespace mirtel
