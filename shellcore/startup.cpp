/*
 * Decides whether this process runs the agent, hands over to the scheduled task or wakes an agent
 * already running. The hand-over comes before the mutex claim, because a waiting process that held
 * the mutex would keep the elevated agent from taking it.
 */
#include "shellcore/startup.h"

namespace mirtel {

std::string_view already_running_message() { return "Mirtel đang chạy rồi."; }

void wait_for_elevated_agent(StartupOs& os, bool tell_desktop) {
    const std::chrono::milliseconds start = os.now();
    for (;;) {
        // Tested before each attempt: with rounds of exactly 100 ms the tries fall at 0 to 9900
        // ms, 100 in all.
        if (os.now() - start >= ELEVATED_WAIT) {
            os.report(ELEVATED_NOT_READY);
            if (tell_desktop) os.show_message(ELEVATED_NOT_READY);
            return;
        }
        if (os.notify_running_agent()) return;
        os.sleep(ELEVATED_POLL);
    }
}

std::optional<int> decide_start(const CommandLine& line, StartupOs& os) {
    if (!line.from_task && !os.is_elevated()) {
        if (os.run_scheduled_task() == 0u) {
            if (line.wants_settings())
                wait_for_elevated_agent(os, !os.has_console() && !line.background);
            return EXIT_OK;
        }
    }
    if (os.claim_single_instance()) return std::nullopt;
    if (!line.wants_settings()) return EXIT_OK;
    if (os.notify_running_agent()) return EXIT_OK;
    os.report(already_running_message());
    return EXIT_NOT_REACHED;
}

}  // namespace mirtel
