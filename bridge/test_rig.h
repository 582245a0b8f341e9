// The bridge's tests over real sockets: a real bridge over the real dispatcher, and
// a client spoken to with Beast's synchronous calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/dispatcher.h"
#include "bridge/pending_tab.h"

namespace mirtel::bridge::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct RigTimes {
    std::chrono::milliseconds quiet = QUIET_TIMEOUT;
    std::chrono::milliseconds head = HEAD_TIMEOUT;
};

// Inline bodies run on the bridge's thread. `preview_typing` echoes its keys; a
// test adds bodies of its own through `more`.
struct Rig {
    std::atomic<int> drags{0};
    // While set, the bridge's call into the dispatcher throws, as a failing
    // dispatcher would.
    std::atomic<bool> invoke_throws{false};
    Dispatcher dispatcher{{.post_ui = [](std::function<void()> job) { job(); }}};
    std::unique_ptr<Bridge> bridge;
    std::string settings, ai, revoked;

    explicit Rig(RigTimes times = {}, const std::function<void(Dispatcher&)>& more = {}) {
        register_bridge_bodies(dispatcher);
        dispatcher.set_body("preview_typing", [](const Args& args) -> Reply {
            auto keys = args.text("keys");
            if (!keys) return fail(std::move(keys).error());
            return Json(*keys);
        });
        if (more) more(dispatcher);
        auto started = Bridge::start({
            .invoke =
                [this](InvokeRequest&& r) {
                    if (invoke_throws) throw std::runtime_error("the dispatcher failed");
                    return dispatcher.handle_invoke(std::move(r));
                },
            .start_ai_drag = [this] { ++drags; },
            .head_timeout = times.head,
            .quiet_timeout = times.quiet,
        });
        if (!started) throw std::runtime_error(started.error());
        bridge = std::move(started).value();
        settings = bridge->issue_token("settings");
        ai = bridge->issue_token("ai");
        revoked = bridge->issue_token("settings");
        bridge->revoke_token(revoked);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(bridge->port()); }
    std::string origin() const { return "http://" + host(); }

    // A command call as the page makes it.
    http::request<http::string_body> call_request(
        std::string_view token, const std::string& target, std::string body,
        std::string_view content_type = "application/json") const {
        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::host, host());
        req.set(http::field::origin, origin());
        req.set("X-Mirtel-Token", token);
        if (!content_type.empty()) {
            req.set(http::field::content_type,
                    beast::string_view(content_type.data(), content_type.size()));
        }
        req.body() = std::move(body);
        return req;
    }
};

class Client {
  public:
    explicit Client(std::uint16_t port) {
        socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    }

    http::response<http::string_body> send(http::request<http::string_body> req) {
        req.prepare_payload();
        http::write(socket_, req);
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        http::read_header(socket_, buffer_, parser);
        // An event stream has no end to wait for: its head is the answer.
        if (parser.get()[http::field::content_type] != "text/event-stream") {
            http::read(socket_, buffer_, parser);
        }
        return parser.release();
    }

    // Bytes as they are, for requests no library would write.
    void send_raw(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

    // The next server-sent event, "event: ...\ndata: ...\n\n"; empty at end of stream.
    std::string next_event() {
        for (;;) {
            const auto text = beast::buffers_to_string(buffer_.data());
            const auto end = text.find("\n\n");
            if (end != std::string::npos) {
                buffer_.consume(end + 2);
                return text.substr(0, end + 2);
            }
            boost::system::error_code ec;
            const auto n = socket_.read_some(buffer_.prepare(4096), ec);
            if (ec) return {};
            buffer_.commit(n);
        }
    }

    // True when the server ends the connection within `limit` (and sends nothing
    // more before).
    bool ends(std::chrono::milliseconds limit = 10s) {
        bool done = false;
        bool ended = false;
        socket_.async_read_some(
            asio::buffer(&byte_, 1), [&](boost::system::error_code ec, std::size_t) {
                done = true;
                ended = ec == asio::error::eof || ec == asio::error::connection_reset ||
                        ec == asio::error::connection_aborted;
            });
        io_.restart();
        io_.run_for(limit);
        if (!done) {
            boost::system::error_code ignored;
            socket_.cancel(ignored);
            io_.restart();
            io_.run();
        }
        return ended;
    }

  private:
    asio::io_context io_;
    tcp::socket socket_{io_};
    beast::flat_buffer buffer_;
    char byte_ = 0;
};

// The body of a call's answer, which must be a 200 with JSON.
inline std::string call(Client& client, const Rig& rig, std::string_view token,
                        const std::string& target, std::string body,
                        std::string_view content_type = "application/json") {
    const auto res = client.send(rig.call_request(token, target, std::move(body), content_type));
    EXPECT_EQ(res.result_int(), 200u) << target;
    EXPECT_EQ(res[http::field::content_type], "application/json; charset=utf-8");
    return res.body();
}

}  // namespace mirtel::bridge::testing
