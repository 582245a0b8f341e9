// Our own frame for a web window, built from its WindowSpec: style, logical size
// scaled for the monitor, minimum size, centring, the window icon, and the web view
// filling the client area. Without a view it shows a line of text instead.
// UI thread only. What the AI code needs of its popup is here: the handle, the
// scale, the rectangle, showing, hiding, focus and the loss of focus.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "agent/win_error.h"
#include "platform/result.h"
#include "shellcore/shell_config.h"

namespace mirtel {

class WebWindow {
  public:
    // The frame, hidden until shown, and its view when the web view library can make one.
    static Result<std::unique_ptr<WebWindow>, WinError> create(const WindowSpec& spec);
    // Destroys the view, then the frame.
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    HWND handle() const { return frame_; }
    // The monitor's scale: 1.0 at 96 DPI.
    double scale() const;
    // The frame's rectangle in screen pixels.
    RECT rect() const;
    bool has_view() const { return view_ != nullptr; }
    bool is_open() const { return frame_ != nullptr; }

    void navigate(const std::string& url);
    // Restores a minimised frame, shows it and gives it the keyboard focus.
    void bring_to_front();
    void show();
    void hide();
    void focus();
    // Moves the frame with the mouse, as a press on a title bar would, while the
    // primary button is still down; nothing once it was let go (the request to drag
    // comes from the page a moment after the press) or while the frame is hidden.
    void start_drag();
    // Shown in the client area while there is no view.
    void set_text(std::wstring text);

    // Called when the frame loses the focus (another window became active).
    void set_on_focus_lost(std::function<void()> callback) { on_focus_lost_ = std::move(callback); }
    // Called when Escape is pressed in the frame itself (a frame without a view has
    // the keyboard; a view keeps its keys).
    void set_on_escape(std::function<void()> callback) { on_escape_ = std::move(callback); }
    // Called once when the user closed the frame; the view is already gone.
    void set_on_closed(std::function<void()> callback) { on_closed_ = std::move(callback); }

  private:
    explicit WebWindow(const WindowSpec& spec);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void place_at_creation();
    void fit_view();
    void paint_text();
    void close();

    const WindowSpec& spec_;
    HWND frame_ = nullptr;
    void* view_ = nullptr;
    std::wstring text_;
    std::function<void()> on_focus_lost_;
    std::function<void()> on_escape_;
    std::function<void()> on_closed_;
};

// The window icon: group 32512 of the executable at the system's icon size.
HICON window_icon(bool small);

}  // namespace mirtel
