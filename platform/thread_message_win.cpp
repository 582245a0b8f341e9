#include <windows.h>

#include "platform/thread_message.h"

namespace mirtel {

bool post_thread_message(std::uint32_t thread, std::uint32_t message) {
    return PostThreadMessageW(thread, message, 0, 0) != FALSE;
}

}  // namespace mirtel
