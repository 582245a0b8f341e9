// Thread messages: the way any thread wakes a thread that runs a message loop.
// Portable code posts through here; the thread's loop itself is Windows code.
#pragma once

#include <cstdint>

namespace mirtel {

// Posts `message` without parameters to the queue of `thread` (PostThreadMessageW on
// Windows); false when it could not be posted. Portable builds have no thread
// queues and post nothing.
bool post_thread_message(std::uint32_t thread, std::uint32_t message);

}  // namespace mirtel
