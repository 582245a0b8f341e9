// The AI bar's selection check, run when the selection timer fires after a drag
// or a double click: whether the strip should be offered, asked step by step of a
// probe (the Windows side answers from the system; tests answer from a table).
// The steps stop at the first one that fails, so a later question (the fresh
// configuration load, UI Automation) is never asked in vain:
//   1. a foreground window exists and belongs to another process (pid 0 counts
//      as another process);
//   2. the shell's application handle is stored; the bar is allowed over the
//      foreground window's executable by the configuration loaded afresh;
//   3. Windows reports no busy (2), full-screen Direct3D (3) or presentation (4)
//      state; a failing query does not stop;
//   4. the foreground process is 0 or is not the one with the focused password
//      field;
//   5. the selection answer: yes shows, no does not, unknown shows only when the
//      mouse cursor was the text I-beam at the press.
// Pure; no Windows types. The answer's names, the decision and the --stats line
// are the bar machine's (aibar/bar_machine.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aibar/bar_machine.h"

namespace mirtel {

// The selection of a text pattern with `count` ranges; `empty(i)` asks whether
// range i has equal ends: true, false, or none when the question failed. The
// first range that is not empty answers yes; a failed question answers unknown;
// no range, or only empty ones, answers no. A negative count is a failed call.
template <class IsEmpty>
BarSelection selection_of_ranges(int count, IsEmpty empty) {
    if (count < 0) return BarSelection::Unknown;
    for (int i = 0; i < count; ++i) {
        const std::optional<bool> e = empty(i);
        if (!e) return BarSelection::Unknown;
        if (!*e) return BarSelection::Yes;
    }
    return BarSelection::No;
}

// Shell notification states that keep the bar away.
inline constexpr int QUNS_BUSY_STATE = 2;
inline constexpr int QUNS_D3D_FULL_SCREEN_STATE = 3;
inline constexpr int QUNS_PRESENTATION_STATE = 4;

inline bool notification_state_stops(std::optional<int> state) {
    return state && (*state == QUNS_BUSY_STATE || *state == QUNS_D3D_FULL_SCREEN_STATE ||
                     *state == QUNS_PRESENTATION_STATE);
}

// The questions of the check, asked in the order above.
class SelectionProbe {
  public:
    virtual ~SelectionProbe() = default;
    // The foreground window's process id; none when there is no foreground window.
    virtual std::optional<std::uint32_t> foreground_pid() = 0;
    virtual std::uint32_t own_pid() = 0;
    virtual bool app_stored() = 0;
    // The lower-cased executable name of the foreground window's process.
    virtual std::string foreground_exe() = 0;
    // The configuration loaded afresh allows the bar over that executable.
    virtual bool bar_allowed(std::string_view exe) = 0;
    // SHQueryUserNotificationState's answer; none when the call failed.
    virtual std::optional<int> notification_state() = 0;
    virtual std::uint32_t password_pid() = 0;
    virtual BarSelection selection() = 0;
};

// Where the check ended.
enum class SelectionStop : std::uint8_t {
    Decided,  // every step passed; `show` tells the decision
    NoForeground,
    OwnWindow,
    NoApp,
    NotAllowed,
    QuietState,
    PasswordField,
};

struct SelectionVerdict {
    SelectionStop stop = SelectionStop::Decided;
    bool show = false;
    std::string exe;  // filled from step 2 on
    BarSelection answer = BarSelection::Unknown;
};

inline SelectionVerdict check_selection(SelectionProbe& probe, bool ibeam) {
    SelectionVerdict v;
    const std::optional<std::uint32_t> pid = probe.foreground_pid();
    const auto stop = [&v](SelectionStop at) {
        v.stop = at;
        return v;
    };
    if (!pid) return stop(SelectionStop::NoForeground);
    if (*pid != 0 && *pid == probe.own_pid()) return stop(SelectionStop::OwnWindow);
    if (!probe.app_stored()) return stop(SelectionStop::NoApp);
    v.exe = probe.foreground_exe();
    if (!probe.bar_allowed(v.exe)) return stop(SelectionStop::NotAllowed);
    if (notification_state_stops(probe.notification_state()))
        return stop(SelectionStop::QuietState);
    if (*pid != 0 && *pid == probe.password_pid()) return stop(SelectionStop::PasswordField);
    v.answer = probe.selection();
    v.show = bar_selection_decides(v.answer, ibeam);
    return v;
}

// The --stats line of a check that reached the decision; none for one that
// stopped earlier.
inline std::optional<std::string> selection_stats_line(const SelectionVerdict& v, bool ibeam) {
    if (v.stop != SelectionStop::Decided) return std::nullopt;
    return bar_stats_line(v.exe, v.answer, ibeam, v.show);
}

}  // namespace mirtel
