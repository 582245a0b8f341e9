// What the window shell needs of the loopback bridge that serves the pages: the
// port to point a window at, one token per window, and events to the pages.
// The bridge implements it; the shell and its tests see only this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirtel::bridge {

class PageServer {
  public:
    virtual ~PageServer() = default;

    // The loopback port the bridge listens on (127.0.0.1).
    virtual std::uint16_t port() const = 0;

    // A fresh 256-bit token, 64 lower-case hex digits, naming the window label
    // ("settings" or "ai") whose page column the holder may call. Empty when the
    // system's random source failed; an empty token opens nothing. The token is a
    // secret: it goes into the window's address fragment and nowhere else (no log,
    // no error text).
    virtual std::string issue_token(std::string_view label) = 0;

    // The token stops working at once; its event stream, if any, is closed.
    virtual void revoke_token(std::string_view token) = 0;

    // Sends a named event to every open event stream of windows with this label;
    // payload is JSON text, empty for none (the page receives null). Dropped when
    // no such stream is open, or when the name holds anything but letters, digits
    // and '-', '/', ':', '_'. Any thread; it never waits for the page.
    virtual void emit(std::string_view label, std::string_view event, std::string_view payload) = 0;

    // Sends a named event to every open stream, whatever its label.
    virtual void emit_all(std::string_view event, std::string_view payload) = 0;

    // True while a page of this label holds its event stream open (a page shown
    // in an outside browser counts as open while it holds it).
    virtual bool has_stream(std::string_view label) const = 0;
};

// Runs a closure on the thread that owns the windows and the inline command
// bodies (the shell's event-loop thread). The bridge is given one at start.
using UiPoster = std::function<void(std::function<void()>)>;

}  // namespace mirtel::bridge
