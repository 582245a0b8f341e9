#include "hookcore/relay.h"

#include <charconv>

namespace mirtel {

std::u16string relay_command_line(std::u16string_view program, std::uint32_t parent_pid) {
    std::u16string line = u"\"";
    line += program;
    line += u"\" --hook-relay ";
    for (char c : std::to_string(parent_pid)) line.push_back(static_cast<char16_t>(c));
    return line;
}

std::optional<std::uint32_t> parse_relay_pid(std::string_view text) {
    std::uint32_t pid = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return pid;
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
