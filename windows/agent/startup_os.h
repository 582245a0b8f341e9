// Start-up's questions to Windows: elevation, the scheduled task, the
// single-instance mutex, the running agent, the console and message boxes.
#pragma once

#include <windows.h>

#include "platform/unique_win.h"
#include "shellcore/startup.h"

namespace mirtel {

inline constexpr wchar_t INSTANCE_MUTEX[] = L"Local\\Mirtel.Agent";
inline constexpr wchar_t TASK_NAME[] = L"Mirtel";
inline constexpr DWORD TASK_WAIT_MS = 30000;

class WindowsStartupOs final : public StartupOs {
  public:
    bool is_elevated() override;
    // schtasks.exe from the system folder by full path, no window, its output
    // discarded; one that has not ended after 30 s is ended and counts as failed.
    std::optional<std::uint32_t> run_scheduled_task() override;
    // The mutex stays open as long as this object lives: keep it for the process.
    bool claim_single_instance() override;
    bool notify_running_agent() override;
    std::chrono::milliseconds now() override;
    void sleep(std::chrono::milliseconds time) override;
    bool has_console() override;
    void report(std::string_view message) override;
    void show_message(std::string_view message) override;

  private:
    UniqueHandle mutex_;
};

// Without a standard output (a start from the desktop or a console-less parent),
// joins the parent's console when there is one and points the missing streams at it.
void attach_parent_console();

}  // namespace mirtel
