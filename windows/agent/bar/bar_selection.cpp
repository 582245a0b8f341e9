#include "agent/bar/bar_selection.h"

#include <shellapi.h>
#include <wrl/client.h>

#include "agent/compat/os.h"
#include "hookcore/state.h"

namespace mirtel {

using Microsoft::WRL::ComPtr;

BarSelection uia_selection(uia::IUIAutomationFocus* automation) {
    if (automation == nullptr) return BarSelection::Unknown;
    ComPtr<uia::IUIAutomationElementPatterns> element;
    if (FAILED(automation->GetFocusedElement(element.GetAddressOf())) || !element)
        return BarSelection::Unknown;
    ComPtr<uia::IUIAutomationTextPattern> pattern;
    if (FAILED(element->GetCurrentPatternAs(uia::UIA_TEXT_PATTERN_ID,
                                            uia::IID_IUIAutomationTextPattern,
                                            reinterpret_cast<void**>(pattern.GetAddressOf()))) ||
        !pattern)
        return BarSelection::Unknown;
    ComPtr<uia::IUIAutomationTextRangeArray> ranges;
    if (FAILED(pattern->GetSelection(ranges.GetAddressOf())) || !ranges)
        return BarSelection::Unknown;
    int length = 0;
    if (FAILED(ranges->get_Length(&length))) return BarSelection::Unknown;
    return selection_of_ranges(length, [&](int i) -> std::optional<bool> {
        ComPtr<uia::IUIAutomationTextRange> range;
        if (FAILED(ranges->GetElement(i, range.GetAddressOf())) || !range) return std::nullopt;
        int order = 0;
        if (FAILED(range->CompareEndpoints(uia::TextPatternRangeEndpoint_Start, range.Get(),
                                           uia::TextPatternRangeEndpoint_End, &order)))
            return std::nullopt;
        return order == 0;
    });
}

std::optional<std::uint32_t> WindowsSelectionProbe::foreground_pid() {
    foreground_ = GetForegroundWindow();
    if (foreground_ == nullptr) return std::nullopt;
    DWORD pid = 0;
    GetWindowThreadProcessId(foreground_, &pid);
    return pid;
}

std::uint32_t WindowsSelectionProbe::own_pid() { return GetCurrentProcessId(); }

bool WindowsSelectionProbe::app_stored() {
    kept_ = overrides_ ? overrides_() : std::nullopt;
    return kept_.has_value();
}

std::string WindowsSelectionProbe::foreground_exe() { return process_image_name(foreground_); }

bool WindowsSelectionProbe::bar_allowed(std::string_view exe) {
    return LoadedConfig::load(kept_.value_or(Overrides{})).config.ai_bar_for(exe);
}

std::optional<int> WindowsSelectionProbe::notification_state() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) return std::nullopt;
    return static_cast<int>(state);
}

std::uint32_t WindowsSelectionProbe::password_pid() { return PASSWORD_PID.load(); }

BarSelection WindowsSelectionProbe::selection() { return uia_selection(automation_); }

}  // namespace mirtel
