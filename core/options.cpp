/*
 * Pins the option word's byte layout at compile time, one value each way.
 */
#include "core/options.h"

namespace mirtel {
static_assert(EngineOptions{ToneStyle::Old, 1, 1, Method::Viqr}.pack() == 0x03010101);
static_assert(EngineOptions::unpack(0x02000100) ==
              EngineOptions{ToneStyle::New, 1, 0, Method::Vni});
}  // namespace mirtel
