// The start decision: which life the process leads after its command line is read.
//
//   not elevated, no --from-task  run the scheduled task; when it ran (exit 0):
//                                 wait for the elevated agent if settings are wanted,
//                                 then exit 0; otherwise go on unelevated
//   the mutex is taken            a second instance: wake the first one (exit 0) or
//                                 say it cannot (exit 1); --background alone exits 0
//   otherwise                     run the agent
// Every Windows question goes through StartupOs, whose fake can fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shellcore/command_line.h"

namespace mirtel {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_NOT_REACHED = 1;  // a second instance could not wake the first
inline constexpr int EXIT_SHELL_FAILED = 1;

inline constexpr std::chrono::milliseconds ELEVATED_WAIT{10000};
inline constexpr std::chrono::milliseconds ELEVATED_POLL{100};

inline constexpr std::string_view ELEVATED_NOT_READY =
    "Mirtel quyền quản trị chưa sẵn sàng; mở Cài đặt từ biểu tượng khay.";

class StartupOs {
  public:
    virtual ~StartupOs() = default;
    virtual bool is_elevated() = 0;
    // Runs the scheduled task Mirtel; its exit code, or nothing when it could not be
    // started or did not end in time.
    virtual std::optional<std::uint32_t> run_scheduled_task() = 0;
    // Takes the single-instance mutex for the life of the process; false when
    // another agent holds it (or it cannot be made).
    virtual bool claim_single_instance() = 0;
    // Posts "open settings" to the running agent's window; true when posted.
    virtual bool notify_running_agent() = 0;
    virtual std::chrono::milliseconds now() = 0;  // a steady clock
    virtual void sleep(std::chrono::milliseconds time) = 0;
    // Standard output reaches a console or a file.
    virtual bool has_console() = 0;
    virtual void report(std::string_view message) = 0;        // standard error and the log
    virtual void show_message(std::string_view message) = 0;  // a message box
};

// "Mirtel đang chạy rồi."
std::string_view already_running_message();

// Polls the running agent until it takes "open settings" or 10 s have passed; the
// time-out is reported, and also shown in a message box when `tell_desktop` (a
// start from the desktop, where standard error reaches nobody).
void wait_for_elevated_agent(StartupOs& os, bool tell_desktop);

// The hand-over and single-instance steps: an exit code, or nothing when this
// process goes on to run the agent.
std::optional<int> decide_start(const CommandLine& line, StartupOs& os);

}  // namespace mirtel
