// The desktop as the AI popup sees it, on Win32: the window in front, the focused
// control of a window's GUI thread, giving the foreground and the focus back, and
// the work area of a monitor. Any thread.
#pragma once

#include "aipopup/popup.h"

namespace mirtel {

class WindowsDesktop final : public Desktop {
  public:
    WindowId foreground() const override;
    std::optional<WindowId> focused_control(WindowId window) const override;
    bool is_window(WindowId window) const override;
    void set_foreground(WindowId window) override;
    // AttachThreadInput, SetFocus, and detaching again when the attach succeeded.
    void set_focus_in(WindowId target, WindowId control) override;
    WorkArea work_area_near(std::int32_t x, std::int32_t y) const override;
    void sleep_ms(std::uint32_t ms) override;
};

}  // namespace mirtel
