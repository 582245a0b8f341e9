// The AI bar's selection check on Windows: the probe that answers the check's
// questions (aibar/bar_check.h) from the system, and the selection answer of UI
// Automation's text pattern. Bar thread only (it holds the thread's automation
// object); the configuration is loaded afresh on each check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agent/compat/uia_text.h"
#include "aibar/bar_check.h"
#include "config/loaded.h"

namespace mirtel {

// The focused element's text selection: yes, no, or unknown when there is no
// automation object, no focused element, no text pattern, or a call fails.
BarSelection uia_selection(uia::IUIAutomationFocus* automation);

class WindowsSelectionProbe final : public SelectionProbe {
  public:
    // `overrides` gives the command-line overrides the shell keeps, or none while the
    // application handle is not stored.
    WindowsSelectionProbe(std::function<std::optional<Overrides>()> overrides,
                          uia::IUIAutomationFocus* automation)
        : overrides_(std::move(overrides)), automation_(automation) {}

    std::optional<std::uint32_t> foreground_pid() override;
    std::uint32_t own_pid() override;
    bool app_stored() override;
    std::string foreground_exe() override;
    bool bar_allowed(std::string_view exe) override;
    std::optional<int> notification_state() override;
    std::uint32_t password_pid() override;
    BarSelection selection() override;

  private:
    std::function<std::optional<Overrides>()> overrides_;
    uia::IUIAutomationFocus* automation_;
    HWND foreground_ = nullptr;
    std::optional<Overrides> kept_;
};

}  // namespace mirtel
