// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <limits>

#include "platform/random.h"

namespace mirtel {

bool system_random(std::span<std::uint8_t> out) {
    // The length parameter is 32 bits wide; a larger buffer is refused whole instead of being
    // filled in part.
    if (out.size() > std::numeric_limits<ULONG>::max()) return false;
    const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // NTSTATUS is signed, and error codes are negative.
    return status >= 0;
}

}  // namespace mirtel
