// The agent's command line: arguments after the program name, each compared whole
// and case-sensitively. Unknown arguments are kept in order for the caller to
// report; a flag given twice counts once.
//
//   --hook-relay PID   relay mode; only as the very first argument
//   --vni --viqr --telex-simple   method override (the last one wins)
//   --telex-ext --old --game      overrides
//   --macros PATH      the next argument, whatever it is; last-place --macros clears it
//   --stats --settings --background --from-task   flags for start-up and setup
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/loaded.h"

namespace mirtel {

inline constexpr std::string_view RELAY_FLAG = "--hook-relay";

struct CommandLine {
    bool relay = false;
    std::uint32_t relay_parent = 0;  // 0 when missing or not a number
    Overrides overrides;
    bool stats = false;
    bool settings = false;
    bool background = false;
    bool from_task = false;
    std::vector<std::string> unknown;

    // A start that should bring the settings: --settings, or no --background.
    bool wants_settings() const { return settings || !background; }
};

CommandLine parse_command_line(std::span<const std::string> args);

// "Bỏ qua tham số lạ: {}".
std::string unknown_argument_message(std::string_view argument);

// Unsigned 32-bit decimal with an optional leading '+'; anything else is nothing.
std::optional<std::uint32_t> parse_process_id(std::string_view text);

}  // namespace mirtel
