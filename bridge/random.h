// Secrets from the system's random source: getrandom on Linux, BCryptGenRandom on
// Windows (one file per platform).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mirtel::bridge {

// Fills the buffer; false when the source failed (the buffer is then unusable).
bool system_random(std::span<std::uint8_t> out);

// 256 random bits as 64 lower-case hex digits; empty when the source failed.
std::string random_token();

}  // namespace mirtel::bridge
