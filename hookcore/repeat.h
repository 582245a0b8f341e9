// The same event twice. A renewal of the hooks installs the new hook before it
// removes the old one, so that no key goes by unhooked; while both are installed
// an event the first delivery let through reaches the procedure a second time,
// through the old hook. That second delivery is the same event (same time, key or
// button, and the rest of its fields) and must pass untouched. A held key's
// auto-repeat has a new time, and a key-up differs from its key-down, so neither
// is taken for a repeat.
#pragma once

#include <cstdint>

namespace mirtel {

// A keyboard event as the recogniser compares it.
struct KeyStamp {
    std::uint32_t time = 0;  // the event's time in milliseconds
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    bool down = false;
    friend constexpr bool operator==(const KeyStamp&, const KeyStamp&) = default;
};

// A mouse event as the recogniser compares it.
struct MouseStamp {
    std::uint32_t time = 0;
    std::uint32_t message = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend constexpr bool operator==(const MouseStamp&, const MouseStamp&) = default;
};

// Remembers the event just handled; one comparison per event.
template <class Stamp>
class RepeatRecogniser {
  public:
    // True when this is the event just handled coming back; otherwise it becomes
    // the event just handled.
    constexpr bool again(const Stamp& stamp) {
        if (seen_ && stamp == last_) return true;
        last_ = stamp;
        seen_ = true;
        return false;
    }

  private:
    Stamp last_{};
    bool seen_ = false;
};

}  // namespace mirtel
