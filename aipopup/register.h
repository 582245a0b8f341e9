// The AI source settings commands and the AI popup's commands in the dispatcher's
// table, each reading its arguments by name with the dispatcher's readers. The
// table itself decides which page may call which.
#pragma once

#include "aipopup/popup.h"
#include "aipopup/settings.h"
#include "bridge/dispatcher.h"

namespace mirtel {

// `services` is copied; what it points to must outlive the dispatcher.
void register_ai_settings_commands(bridge::Dispatcher& dispatcher, AiSettingsServices services);
// The AI core's pure bodies (ai_pieces, ai_feedback, ...) are registered by the agent.
void register_ai_popup_commands(bridge::Dispatcher& dispatcher, AiPopup& popup);

}  // namespace mirtel
