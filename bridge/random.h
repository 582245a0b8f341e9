// Window tokens from the system's random source (platform/random.h).
#pragma once

#include <string>

#include "platform/random.h"

namespace mirtel::bridge {

using mirtel::system_random;

// 256 random bits as 64 lower-case hex digits; empty when the source failed.
std::string random_token();

}  // namespace mirtel::bridge
