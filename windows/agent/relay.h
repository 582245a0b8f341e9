// The relay: while one of the agent's own windows is in front, a second copy of
// the agent runs with a low-level keyboard hook that only hands every key on,
// and ends with its parent. The supervisor thread starts and stops it from the
// values the hook thread sends; relay_main is that copy's whole life.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hookcore/channel.h"

namespace mirtel {

// The supervisor's channel: true while an own window is in front. Created on
// first use together with the supervisor thread, and kept to the process end.
Channel<bool>& relay_sender();
// Tells the supervisor whether the window in front is one of this process's.
void send_relay_state();

// The program the relay runs; the own executable unless set (tests set the
// built mirtel.exe). Call before the first send.
void set_relay_program(std::u16string full_path);

LRESULT CALLBACK relay_hook_proc(int code, WPARAM wparam, LPARAM lparam);
// Waits for the parent to end, then ends the relay with 0.
void relay_parent_watch(HANDLE parent);
// The relay process: every way out ends with 0 (a parent that cannot be opened at once).
int relay_main(std::uint32_t parent_pid);

}  // namespace mirtel
