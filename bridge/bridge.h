// The loopback bridge: an HTTP server on 127.0.0.1 at a port the system picks,
// serving the embedded pages, the pages' command calls and their event streams to
// the two windows (see access.h for who may ask for what).
//
//   GET  /<page file>          the embedded ui/ files, no token needed
//   POST /invoke/<name>        JSON arguments (any other content type: the bytes)
//                              → {"ok": value} or {"err": text}
//   GET  /events?t=<token>     server-sent events; one stream per token, a new
//                              stream replaces the old one
//   POST /window/drag          the AI popup's header was pressed: start a drag
//
// One thread of its own waits on the sockets; nothing wakes it while no request is
// under way. The door stays open to the pages whatever others do:
//   - a request's header must arrive whole within HEAD_TIMEOUT of the connection's
//     start (or, on a kept connection, of its first byte, which may take up to
//     QUIET_TIMEOUT); a body or a write that takes longer than QUIET_TIMEOUT ends
//     the connection;
//   - at most MAX_CONNECTIONS are open for requests; when one more arrives, the
//     one that has waited longest for a request of its own (reading a header or a
//     body) is closed to make room; only when every one is serving a request do
//     newcomers wait in the listen queue;
//   - event streams are counted apart, one per window token: a page can always
//     send a command beside its stream;
//   - a failure while serving a connection ends that connection alone.
// Tokens never reach a log or an error text.
//
// The shell wires it to the dispatcher at start:
//   Dispatcher dispatcher({.post_ui = post_to_ui_thread});
//   register_bridge_bodies(dispatcher);  // and the bodies of the other modules
//   auto bridge = Bridge::start({
//       .invoke = [&](InvokeRequest&& r) { return dispatcher.handle_invoke(std::move(r)); },
//       .start_ai_drag = [] { /* post the drag to the AI popup's thread */ },
//   });
// and opens each window at http://127.0.0.1:<port>/<page>#<issue_token(label)>.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bridge/invoke.h"
#include "bridge/page_server.h"
#include "platform/result.h"

namespace mirtel::bridge {

// A browser opens at most six connections to one host per profile; the two windows'
// views and an outside browser fit under this with room to spare.
inline constexpr std::size_t MAX_CONNECTIONS = 16;
inline constexpr std::chrono::seconds HEAD_TIMEOUT{5};
inline constexpr std::chrono::seconds QUIET_TIMEOUT{10};
inline constexpr std::size_t BODY_LIMIT = 8 * 1024 * 1024;
// An event stream whose reader falls this far behind is closed; the page reconnects.
inline constexpr std::size_t STREAM_BACKLOG = 1024 * 1024;

struct BridgeSeams {
    // The dispatcher's handle_invoke. Called on the bridge's thread; true when it
    // took the request over, false to have the bridge answer "Command {} not found".
    std::function<bool(InvokeRequest&&)> invoke;
    // The AI popup's drag region was pressed. Called on the bridge's thread: the
    // shell posts the drag to the window's own thread.
    std::function<void()> start_ai_drag;
    // How long a request's header may take, and how long a client may stay silent.
    std::chrono::milliseconds head_timeout = HEAD_TIMEOUT;
    std::chrono::milliseconds quiet_timeout = QUIET_TIMEOUT;
};

namespace detail {
struct BridgeCore;
}

class Bridge final : public PageServer {
  public:
    // Listens and starts the bridge's thread; the failure is a sentence for the user.
    static Result<std::unique_ptr<Bridge>, std::string> start(BridgeSeams seams);
    // Stops the thread and closes every connection; calls still running in a body
    // answer into nothing.
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    std::uint16_t port() const override;
    std::string issue_token(std::string_view label) override;
    void revoke_token(std::string_view token) override;
    void emit(std::string_view label, std::string_view event, std::string_view payload) override;
    void emit_all(std::string_view event, std::string_view payload) override;
    bool has_stream(std::string_view label) const override;

    // Connections open for requests at this moment (the cap's count; streams apart).
    std::size_t connections() const;

  private:
    explicit Bridge(std::shared_ptr<detail::BridgeCore> core);

    std::shared_ptr<detail::BridgeCore> core_;
    std::thread thread_;
};

// An event's name may hold letters, digits and '-', '/', ':', '_' only (so it
// cannot break the stream's framing); others are not sent.
bool valid_event_name(std::string_view event);

// One server-sent event: "event: <name>", the payload as data lines ("null" when
// empty), and the blank line that ends it.
std::string event_message(std::string_view event, std::string_view payload);

}  // namespace mirtel::bridge
