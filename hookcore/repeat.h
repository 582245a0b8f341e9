// The same event twice. A renewal of the hooks installs the new hook before it
// removes the old one, so that no key goes by unhooked; an event that reached the
// procedure while both were installed, and that the first delivery let through,
// comes a second time through the old hook. That second delivery is the same
// event (same time, key or button, and the rest of its fields) and must pass
// untouched. A held key's auto-repeat has a new time, and a key-up differs from
// its key-down, so neither is taken for a repeat.
//
// The recogniser watches only for a while after a renewal: between renewals an
// event costs one comparison.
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

// How long after a renewal events are compared: far longer than an event can wait
// for the hook thread.
inline constexpr std::uint32_t REPEAT_WATCH_MS = 2000;

template <class Stamp>
class RepeatRecogniser {
  public:
    // Starts watching; events stamped up to `until` (milliseconds, the clock of the
    // events' time stamps, which wraps) are compared.
    constexpr void watch_until(std::uint32_t until) {
        until_ = until;
        watching_ = true;
        seen_ = false;
    }
    constexpr bool watching() const { return watching_; }

    // True when this is the event just handled coming back; otherwise it becomes
    // the event just handled. Past the watch, it stops watching.
    constexpr bool again(const Stamp& stamp) {
        if (!watching_) return false;
        if (static_cast<std::int32_t>(stamp.time - until_) > 0) {
            watching_ = false;
            return false;
        }
        if (seen_ && stamp == last_) return true;
        last_ = stamp;
        seen_ = true;
        return false;
    }

  private:
    Stamp last_{};
    std::uint32_t until_ = 0;
    bool watching_ = false;
    bool seen_ = false;
};

}  // namespace mirtel
