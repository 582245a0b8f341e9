// The AI popup and the AI source settings in the agent: Win32 behind the popup's
// seams (the `ai` web window, the desktop's foreground and focus, the work area),
// and the registration of their commands.
//
// Not yet wired here, each behind its seam: the selection and the caret (copy,
// caret rectangle), the AI bar's notices and anchor, and the write-back of an
// accepted answer; see AiPopupWiring.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "aipopup/popup.h"
#include "bridge/dispatcher.h"
#include "bridge/page_server.h"
#include "config/loaded.h"
#include "online/account.h"

namespace mirtel {

// What the agent hands over from its command services.
struct AiPopupContext {
    Overrides overrides;
    bridge::PageServer* pages = nullptr;
    HttpTransport* transport = nullptr;
    online::CredentialStore* credentials = nullptr;
    online::AccountServices* account = nullptr;
};

// Seams filled by neighbouring modules when they land; empty ones fall back to the
// log (notices) or to nothing (write-back).
struct AiPopupWiring {
    SelectionService* selection = nullptr;  // none: the stand-in (no copy, mouse caret)
    std::function<void(std::string)> bar_notice;
    std::function<void(std::string, std::string)> bar_notice_with_tab;
    std::function<void(std::int32_t, std::int32_t)> set_bar_anchor;
    std::function<void(ReplaceJob)> replace_task;
};

// Registers ai_view, ai_allow, ai_set_key, ai_test, ai_open_page and the popup's
// commands, and builds the process's one popup. Once, at start.
void register_ai_commands(bridge::Dispatcher& dispatcher, AiPopupContext context,
                          AiPopupWiring wiring = {});

// The process's popup, once registered (null before): the AI hotkey's action calls
// open_ai_menu on it, the tray's compose item open_compose(false, 0).
AiPopup* ai_popup();

// Starts explorer.exe from the Windows folder with the address as its one argument;
// the system's error text when it cannot be started.
std::optional<std::string> open_with_explorer(std::string_view address);

}  // namespace mirtel
