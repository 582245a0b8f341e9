// The settings window and the AI popup, and the events to the settings page.
//
// Settings: created when first wanted, then only brought back to the front; closing
// destroys it and revokes its token. Without a web view (no libwebview.dll, or no
// WebView2 runtime) the page opens in Edge's app mode or the default browser (through
// Explorer when elevated) and counts as open while it holds its event stream.
// AI popup: created hidden once at start and kept; without a view it is an empty
// frame saying that it needs WebView2.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/app.h"

namespace mirtel {

// True while a creation of the settings window is under way (the view's creation
// pumps messages, so a second request can arrive meanwhile).
extern std::atomic<bool> SETTINGS_OPENING;

// Any thread: brings the settings window to the front or has it created.
void open_settings_window(App& app);
// Event-loop thread: builds the settings window (or opens the page outside).
void create_settings_window(App& app);
// Event-loop thread: builds the hidden AI popup.
void create_ai_window(App& app);
// Any thread: stores the tab, opens the settings and tells the page.
void open_settings_tab(App& app, std::string tab);
// Any thread: an event without payload to the settings page; lost when none is open.
void emit_to_settings(App& app, std::string_view event);
// Any thread but the event loop's: the native handle of the window labelled
// "settings", asked of the event-loop thread; none while no such window is open
// (also while the page is shown by an outside browser) or when the loop does not
// answer within a second.
std::optional<HWND> settings_window_handle(App& app);
// Any thread: the AI popup's page asked to be dragged by its header; the frame
// follows the mouse while the button that pressed there stays down.
void start_ai_drag(App& app);

// Opens a page address outside the agent: Edge in app mode (its absolute path from
// the machine's App Paths), else the default browser; an elevated agent hands it to
// Explorer so that no browser runs elevated. True when a program was started.
bool open_page_outside(const std::string& url);

// Tests replace the way pages open outside; an empty function restores the system's.
using PageOpener = std::function<bool(const std::string& url)>;
void set_page_opener(PageOpener opener);

}  // namespace mirtel
