// The text caret on the screen: the GUI thread's caret, the MSAA caret object,
// then the mouse pointer (hookcore/caret.h decides what counts), and the caret
// worker the hook thread asks without waiting: requests go through a channel, the
// answer through CARET_REPLY and WM_HOOK_CARET.
//
// UI Automation's caret range is not asked: the slot order of its interfaces
// could not be established here from a published definition, and a wrong slot
// would call another method. The search's UI Automation step stays in place,
// answering nothing, for when it can be declared.
#pragma once

#include <windows.h>

#include <cstdint>

#include "hookcore/caret.h"

namespace mirtel {

// The caret of a window's thread, searched on the calling thread (any thread;
// initialises COM for it as multithreaded). The AI side calls it too.
CaretPos foreground_caret_rect(HWND window);

// The search with the sources of this desktop; `automation` is unused (see above).
CaretPos caret_rect(HWND window, bool automation);

// Starts the caret worker and its channel, once.
void start_caret_worker();
// Sends {window, id, HOOK_THREAD_ID} to the worker (starting it first).
void request_caret(HWND window, std::uint32_t id);

}  // namespace mirtel
