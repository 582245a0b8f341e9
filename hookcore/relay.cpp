#include "hookcore/relay.h"

namespace mirtel {

std::u16string relay_command_line(std::u16string_view program, std::uint32_t parent_pid) {
    std::u16string line = u"\"";
    line += program;
    line += u"\" --hook-relay ";
    for (char c : std::to_string(parent_pid)) line.push_back(static_cast<char16_t>(c));
    return line;
}

void RelaySupervisor::own_window_in_front(bool in_front) {
    if (in_front) {
        if (child_) {
            if (spawner_.alive(*child_) == RelaySpawner::Alive::Running) return;
            spawner_.close(*child_);
            child_.reset();
        }
        child_ = spawner_.start();
        return;
    }
    if (!child_) return;
    // A child that refuses to end is waited for a while only: the supervisor must
    // go on following the foreground.
    if (spawner_.terminate(*child_)) {
        spawner_.wait(*child_, std::nullopt);
    } else {
        spawner_.wait(*child_, RELAY_STOP_WAIT);
    }
    spawner_.close(*child_);
    child_.reset();
}

void RelaySupervisor::run(Channel<bool>& values) {
    while (const std::optional<bool> value = values.receive()) own_window_in_front(*value);
}

}  // namespace mirtel
