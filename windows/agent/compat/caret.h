// The text caret on the screen: the GUI thread's caret, UI Automation's caret
// range, the MSAA caret object, then the mouse pointer (hookcore/caret.h decides
// what counts), and the caret worker the hook thread asks without waiting:
// requests go through a channel, the answer through CARET_REPLY and WM_HOOK_CARET.
// The worker keeps one automation object for its life; where UI Automation cannot
// be created (Wine) the search goes on without it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "agent/compat/caret_uia.h"
#include "hookcore/caret.h"

namespace mirtel {

// The caret of a window's thread, searched on the calling thread (any thread;
// initialises COM for it as multithreaded and makes an automation object for this
// one search). The AI side calls it too.
CaretPos foreground_caret_rect(HWND window);

// The search with the sources of this desktop; without an automation object the
// UI Automation step is skipped.
CaretPos caret_rect(HWND window, uia::IUIAutomationFocus* automation);

// Starts the caret worker and its channel, once.
void start_caret_worker();
// Sends {window, id, HOOK_THREAD_ID} to the worker (starting it first).
void request_caret(HWND window, std::uint32_t id);

}  // namespace mirtel
