// The relay process's supervision: while one of the agent's own windows is in
// front a relay copy of the agent runs (it keeps a pass-through keyboard hook),
// and it ends as soon as another program's window comes forward. The decisions
// run over a spawner seam; Windows' processes are behind it in the agent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hookcore/channel.h"

namespace mirtel {

// The relay's command line: the quoted full path, the argument, the parent's id.
std::u16string relay_command_line(std::u16string_view program, std::uint32_t parent_pid);

// Starting, asking and stopping one child process. A child is an opaque number.
class RelaySpawner {
  public:
    using Child = std::uintptr_t;
    enum class Alive : std::uint8_t { Running, Ended, Unknown };
    virtual ~RelaySpawner() = default;
    virtual std::optional<Child> start() = 0;
    virtual Alive alive(Child child) = 0;
    virtual bool terminate(Child child) = 0;
    // Waits for the child to end; no limit when `limit` is none. True when it ended.
    virtual bool wait(Child child, std::optional<std::chrono::milliseconds> limit) = 0;
    virtual void close(Child child) = 0;
};

// How long a child that could not be terminated is waited for before its
// handles are given up.
inline constexpr std::chrono::milliseconds RELAY_STOP_WAIT{2000};

// The supervisor's one slot.
class RelaySupervisor {
  public:
    explicit RelaySupervisor(RelaySpawner& spawner) : spawner_(spawner) {}
    // One value from the senders: whether an own window is in front.
    void own_window_in_front(bool in_front);
    bool running() const { return child_.has_value(); }
    // Receives until the channel closes.
    void run(Channel<bool>& values);

  private:
    RelaySpawner& spawner_;
    std::optional<RelaySpawner::Child> child_;
};

}  // namespace mirtel
