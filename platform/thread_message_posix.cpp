#include "platform/thread_message.h"

namespace mirtel {

bool post_thread_message(std::uint32_t, std::uint32_t) { return false; }

}  // namespace mirtel
