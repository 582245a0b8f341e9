// Secrets from the system's random source: getrandom on Linux, BCryptGenRandom on
// Windows (one file per platform).
#pragma once

#include <cstdint>
#include <span>

namespace mirtel {

// Fills the buffer; false when the source failed (the buffer is then unusable).
bool system_random(std::span<std::uint8_t> out);

}  // namespace mirtel
