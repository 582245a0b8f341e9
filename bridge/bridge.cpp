#include "bridge/bridge.h"

#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "bridge/access.h"
#include "bridge/args.h"
#include "bridge/listener.h"
#include "bridge/random.h"

namespace mirtel::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Copies no characters, so the result is valid only as long as the header field it was taken from.
std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

template <class Body>
void add_guard_headers(http::response<Body>& res) {
    res.set("Content-Security-Policy",
            beast::string_view(CONTENT_SECURITY_POLICY.data(), CONTENT_SECURITY_POLICY.size()));
    res.set("X-Content-Type-Options", "nosniff");
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::x_frame_options, "DENY");
}

// Compares the media type alone, ignoring case and parameters: "Application/JSON; charset=utf-8"
// is cut at the semicolon and matches. Without a semicolon find gives npos and substr keeps the
// whole text; an empty or blank value is not JSON.
bool is_json(std::string_view content_type) {
    const auto media = content_type.substr(0, content_type.find(';'));
    const auto first = media.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const auto last = media.find_last_not_of(" \t");
    return beast::iequals(beast::string_view(media.data() + first, last - first + 1),
                          "application/json");
}

// Declared early because TokenEntry below holds a pointer to it, while the class itself needs the
// complete BridgeCore.
class Connection;

}  // namespace

namespace detail {

struct TokenEntry {
    std::string token;
    std::string label;
    // The page's event stream; set and cleared on the bridge's thread, under the mutex.
    std::shared_ptr<Connection> stream;
};

struct BridgeCore {
    explicit BridgeCore(BridgeSeams s) : seams(std::move(s)) {}

    // The bridge's thread only. Declared before the context, so that connections it
    // still holds when it is destroyed can leave the list.
    std::vector<Connection*> requests;  // connections open for requests, not streams
    std::atomic<std::size_t> open{0};   // requests.size(), for any thread
    bool accepting = false;
    bool stopped = false;  // the thread has ended: nothing more is started

    // Declared before the sockets, so that it is destroyed after every one of them.
    asio::io_context io{1};
    // Keeps io.run() from returning when no handler is pending, for instance while the connection
    // cap holds back the next accept.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};
    BridgeSeams seams;
    // Written before the thread starts and not changed afterwards, so it is read without the
    // mutex.
    std::uint16_t port = 0;
    std::weak_ptr<BridgeCore> self;  // for answers that arrive from other threads

    mutable std::mutex mutex;  // tokens, from any thread
    std::vector<TokenEntry> tokens;

    // The bridge's thread only: connections waiting for a command's answer, which
    // holds them only weakly.
    std::set<std::shared_ptr<Connection>> awaiting_answer;
    // A newcomer accepted while every connection served a request: taken once one
    // ends or waits again; meanwhile nothing more is accepted.
    std::optional<tcp::socket> parked;

    void accept();
    // Serves a newcomer, closing the connection that has waited longest when the
    // cap is reached; parks it when every connection serves a request.
    void take(tcp::socket socket);
    // A connection left the request count or may be closed for a newcomer now.
    void room_changed();
    // The connection that has waited longest for a request; none when all serve one.
    Connection* oldest_waiting() const;
    void forget(const Connection* connection) noexcept;
    std::optional<std::string> label_of(std::string_view token) const;
    // Streams of one label (or of all labels when none), to write events to.
    std::vector<std::shared_ptr<Connection>> streams(std::optional<std::string_view> label) const;
};

}  // namespace detail

namespace {

using detail::BridgeCore;
using Clock = std::chrono::steady_clock;

// Where a connection is, for the cap: a connection waiting for a request (its header
// or its body) may be closed to make room; one serving a request may not; a stream
// is not counted at all.
enum class Phase : std::uint8_t { Waiting, Serving, Streaming, Closed };

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(BridgeCore& core, tcp::socket socket) : core_(core), stream_(std::move(socket)) {}
    // Reached without close() only when a failure dropped the last handler.
    ~Connection() { core_.forget(this); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The header of the first request is due HEAD_TIMEOUT after this.
    void start() {
        step([&] { read_head(); });
    }

    Phase phase() const { return phase_; }
    Clock::time_point waiting_since() const { return waiting_since_; }

    // Ends the connection; every path out of it comes here once.
    void close() noexcept {
        if (phase_ == Phase::Closed) return;
        const bool streaming = phase_ == Phase::Streaming;
        phase_ = Phase::Closed;
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        try {
            stream_.close();
        } catch (...) {
            stream_.socket().close(ec);
        }
        if (const auto keep = weak_from_this().lock()) core_.awaiting_answer.erase(keep);
        if (streaming) {
            const std::lock_guard lock(core_.mutex);
            for (auto& entry : core_.tokens) {
                if (entry.stream.get() == this) entry.stream.reset();
            }
        }
        core_.forget(this);
    }

    void send_event(const std::shared_ptr<const std::string>& message) {
        step([&] {
            if (phase_ != Phase::Streaming) return;
            if (backlog_ + message->size() > STREAM_BACKLOG) return close();
            backlog_ += message->size();
            outbox_.push_back(message);
            pump();
        });
    }

    void answer(Answer answer) {
        step([&] { write_answer(std::move(answer)); });
    }

  private:
    // Runs one step of the connection: whatever it throws ends this connection and
    // no other (the bridge's thread goes on with the rest).
    template <class Step>
    void step(Step&& body) noexcept {
        try {
            body();
        } catch (...) {
            try {
                report_to_log(failure_text("cầu nối trang"));
            } catch (...) {
                // Nowhere to report to; the connection still ends.
            }
            close();
        }
    }

    // A completion handler that keeps the connection alive and runs as one step.
    template <class Body>
    auto handler(Body body) {
        return
            [self = shared_from_this(), body = std::move(body)](
                error_code ec, std::size_t n) mutable { self->step([&] { body(*self, ec, n); }); };
    }

    void wait_for_request() {
        phase_ = Phase::Waiting;
        waiting_since_ = Clock::now();
        core_.room_changed();
    }

    // The whole header within the head timeout, counted from now.
    void read_head() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(BODY_LIMIT);
        stream_.expires_after(core_.seams.head_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                handler([](Connection& c, error_code ec, std::size_t) {
                                    if (ec) return c.close();
                                    c.on_head();
                                }));
    }

    // On a kept connection: silence up to the quiet timeout, then the header from
    // its first byte on.
    void read_next_request() {
        wait_for_request();
        if (phase_ == Phase::Closed) return;
        if (buffer_.size() > 0) return read_head();
        stream_.expires_after(core_.seams.quiet_timeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                handler([](Connection& c, error_code ec, std::size_t n) {
                                    if (ec) return c.close();
                                    c.buffer_.commit(n);
                                    c.read_head();
                                }));
    }

    void on_head() {
        const auto& req = parser_->get();
        RequestHead head;
        head.method = view(req.method_string());
        head.target = view(req.target());
        for (const auto& field : req) {
            if (field.name() == http::field::host) {
                head.hosts.push_back(view(field.value()));
            } else if (field.name() == http::field::origin) {
                head.origins.push_back(view(field.value()));
            } else if (beast::iequals(
                           field.name_string(),
                           beast::string_view(TOKEN_HEADER.data(), TOKEN_HEADER.size()))) {
                head.tokens.push_back(view(field.value()));
            }
        }
        admission_ = admit(head, core_.port,
                           [this](std::string_view token) { return core_.label_of(token); });
        if (admission_.status != 0) return refuse(static_cast<http::status>(admission_.status));
        if (parser_->is_done()) return serve();
        stream_.expires_after(core_.seams.quiet_timeout);
        http::async_read(stream_, buffer_, *parser_,
                         handler([](Connection& c, error_code ec, std::size_t) {
                             if (ec) return c.close();
                             c.serve();
                         }));
    }

    void serve() {
        phase_ = Phase::Serving;
        switch (admission_.route) {
            case Route::Page:
                return serve_page();
            case Route::Invoke:
                return invoke();
            case Route::Events:
                return open_stream();
            case Route::Drag:
                if (core_.seams.start_ai_drag) core_.seams.start_ai_drag();
                return respond(make_response(http::status::no_content), true);
        }
    }

    http::response<http::string_body> make_response(http::status status) const {
        http::response<http::string_body> res{status, parser_->get().version()};
        add_guard_headers(res);
        return res;
    }

    void refuse(http::status status) {
        phase_ = Phase::Serving;
        // Nothing more than the status; the connection ends with it.
        respond(make_response(status), false);
    }

    void serve_page() {
        auto res = make_response(http::status::ok);
        const auto& page = *admission_.page;
        res.set(http::field::content_type,
                beast::string_view(page.content_type.data(), page.content_type.size()));
        res.body().assign(reinterpret_cast<const char*>(page.bytes.data()), page.bytes.size());
        respond(std::move(res), true);
    }

    void invoke() {
        auto& req = parser_->get();
        auto payload =
            read_payload(admission_.command, is_json(view(req[http::field::content_type])),
                         std::move(req.body()));
        if (!payload) return write_answer({.ok = false, .value = std::move(payload).error()});
        // The answer may come from any thread, after this connection is gone.
        AnswerSink sink = [core = core_.self, self = weak_from_this()](Answer answer) {
            const auto alive = core.lock();
            if (!alive) return;
            asio::post(alive->io, [self, answer = std::move(answer)]() mutable {
                if (const auto connection = self.lock()) connection->answer(std::move(answer));
            });
        };
        InvokeRequest request{.command = admission_.command,
                              .args = std::move(payload).value(),
                              .label = admission_.label,
                              .reply = InvokeReply(admission_.command, std::move(sink))};
        stream_.expires_never();  // a task may take its time; the page waits
        core_.awaiting_answer.insert(shared_from_this());
        const bool taken = core_.seams.invoke && core_.seams.invoke(std::move(request));
        if (!taken) request.reply.reject(not_found_text(request.command));
    }

    void write_answer(Answer answer) {
        const auto keep = shared_from_this();
        core_.awaiting_answer.erase(keep);
        if (phase_ != Phase::Serving) return;
        Json body;
        body[answer.ok ? "ok" : "err"] = std::move(answer.value);
        auto res = make_response(http::status::ok);
        res.set(http::field::content_type, "application/json; charset=utf-8");
        res.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
        respond(std::move(res), true);
    }

    void respond(http::response<http::string_body> res, bool may_keep) {
        res.keep_alive(may_keep && parser_->get().keep_alive());
        res.prepare_payload();
        auto shared = std::make_shared<http::response<http::string_body>>(std::move(res));
        stream_.expires_after(core_.seams.quiet_timeout);
        http::async_write(stream_, *shared,
                          handler([shared](Connection& c, error_code ec, std::size_t) {
                              if (ec || !shared->keep_alive()) return c.close();
                              c.read_next_request();
                          }));
    }

    void open_stream() {
        std::shared_ptr<Connection> replaced;
        {
            const std::lock_guard lock(core_.mutex);
            auto it = std::find_if(core_.tokens.begin(), core_.tokens.end(),
                                   [&](const auto& e) { return e.token == admission_.token; });
            if (it == core_.tokens.end()) {
                // Revoked between its check and now.
                refuse(http::status::forbidden);
                return;
            }
            // One stream per window: a new one (a page loaded again) replaces the old.
            replaced = std::exchange(it->stream, shared_from_this());
            phase_ = Phase::Streaming;
        }
        core_.forget(this);  // streams are counted apart
        if (replaced) replaced->close();

        http::response<http::empty_body> res{http::status::ok, parser_->get().version()};
        add_guard_headers(res);
        res.set(http::field::content_type, "text/event-stream");
        res.keep_alive(false);
        std::ostringstream head;
        head << res.base();
        stream_.expires_never();  // a stream stays open, waiting, without a timer
        const auto header = std::make_shared<const std::string>(head.str());
        backlog_ += header->size();
        outbox_.push_back(header);
        pump();
        watch_stream();
    }

    // The page sends nothing on its stream; a read that ends means it went away.
    void watch_stream() {
        stream_.async_read_some(asio::buffer(scratch_),
                                handler([](Connection& c, error_code ec, std::size_t) {
                                    if (ec) return c.close();
                                    c.watch_stream();
                                }));
    }

    void pump() {
        if (writing_ || outbox_.empty() || phase_ != Phase::Streaming) return;
        writing_ = true;
        asio::async_write(stream_, asio::buffer(*outbox_.front()),
                          handler([](Connection& c, error_code ec, std::size_t) {
                              c.writing_ = false;
                              c.backlog_ -= c.outbox_.front()->size();
                              c.outbox_.pop_front();
                              if (ec) return c.close();
                              c.pump();
                          }));
    }

    BridgeCore& core_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Admission admission_;
    Phase phase_ = Phase::Waiting;
    Clock::time_point waiting_since_ = Clock::now();
    std::deque<std::shared_ptr<const std::string>> outbox_;
    std::size_t backlog_ = 0;
    std::array<char, 256> scratch_{};
    bool writing_ = false;
};

}  // namespace

namespace detail {

void BridgeCore::accept() {
    if (!acceptor.is_open() || parked ||
        (requests.size() >= MAX_CONNECTIONS && !oldest_waiting())) {
        return;
    }
    accepting = true;
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        accepting = false;
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or the like: try again in a moment rather than
            // spinning on the error.
            retry.expires_after(std::chrono::seconds(1));
            retry.async_wait([this](error_code wait) {
                if (!wait && !accepting) accept();
            });
            return;
        }
        try {
            take(std::move(socket));
        } catch (...) {
            report_to_log(failure_text("cầu nối trang"));  // that newcomer is gone
        }
        if (!accepting) accept();
    });
}

void BridgeCore::take(tcp::socket socket) {
    if (requests.size() >= MAX_CONNECTIONS) {
        Connection* oldest = oldest_waiting();
        if (!oldest) {
            parked.emplace(std::move(socket));
            return;
        }
        oldest->close();
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // a reply must not wait 40 ms
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    requests.push_back(connection.get());
    open = requests.size();
    connection->start();
}

void BridgeCore::room_changed() {
    if (parked && (requests.size() < MAX_CONNECTIONS || oldest_waiting())) {
        tcp::socket socket = std::move(*parked);
        parked.reset();
        take(std::move(socket));
    }
    if (!accepting) accept();
}

Connection* BridgeCore::oldest_waiting() const {
    Connection* oldest = nullptr;
    for (Connection* c : requests) {
        if (c->phase() == Phase::Waiting &&
            (!oldest || c->waiting_since() < oldest->waiting_since()))
            oldest = c;
    }
    return oldest;
}

void BridgeCore::forget(const Connection* connection) noexcept {
    const auto it = std::find(requests.begin(), requests.end(), connection);
    if (it == requests.end()) return;
    requests.erase(it);
    open = requests.size();
    if (stopped) return;
    try {
        room_changed();
    } catch (...) {
        // The next connection that ends or waits tries again.
    }
}

// Goes on after a match, so the number of comparisons does not reveal where in the list a token
// sits.
std::optional<std::string> BridgeCore::label_of(std::string_view token) const {
    const std::lock_guard lock(mutex);
    std::optional<std::string> label;
    for (const auto& entry : tokens) {
        if (same_secret(entry.token, token)) label = entry.label;
    }
    return label;
}

// Returns owning copies so the mutex is free before they are used: send_event may close a stream,
// and close() locks it again.
std::vector<std::shared_ptr<Connection>> BridgeCore::streams(
    std::optional<std::string_view> label) const {
    const std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Connection>> out;
    for (const auto& entry : tokens) {
        if (entry.stream && (!label || entry.label == *label)) out.push_back(entry.stream);
    }
    return out;
}

}  // namespace detail

bool valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    for (const char c : event) {
        // Plain char may be signed, which would make the bytes of non-ASCII UTF-8 letters negative
        // and fail the 0x80 test.
        const auto u = static_cast<unsigned char>(c);
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                        (u >= 'A' && u <= 'Z') || u == '-' || u == '/' || u == ':' || u == '_' ||
                        u >= 0x80;
        if (!ok) return false;
    }
    return true;
}

// Splits the payload at CR, LF or CRLF, since a raw line break would end the data line early.
// "a\r\nb" gives "data: a" and "data: b": the break is at 1 and the next line starts at 3.
std::string event_message(std::string_view event, std::string_view payload) {
    std::string out = "event: " + std::string(event) + "\n";
    if (payload.empty()) payload = "null";
    std::size_t start = 0;
    // Equality is included so that a trailing line break yields a last empty data line: for "a\n",
    // start becomes 2, the size, and one more round runs.
    while (start <= payload.size()) {
        auto end = payload.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = payload.size();
        out += "data: ";
        out.append(payload.substr(start, end - start));
        out += '\n';
        if (end == payload.size()) break;
        start = end + (payload.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    out += '\n';
    return out;
}

Result<std::unique_ptr<Bridge>, std::string> Bridge::start(BridgeSeams seams) {
    auto core = std::make_shared<BridgeCore>(std::move(seams));
    // A weak pointer to itself creates no ownership cycle, and lets a connection hand out weak
    // references to the core.
    core->self = core;
    const auto failed = [](const error_code& ec) {
        return fail("Không mở được cổng nội bộ cho các trang của Mirtel: " + ec.message());
    };
    error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    core->acceptor.open(endpoint.protocol(), ec);
    if (ec) return failed(ec);
    ec = guard_listener(core->acceptor);
    if (ec) return failed(ec);
    core->acceptor.bind(endpoint, ec);
    if (ec) return failed(ec);
    core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failed(ec);
    // The system chose the port during bind, so it can only be asked for now.
    core->port = core->acceptor.local_endpoint(ec).port();
    if (ec) return failed(ec);
    // Only queues the accept; its handler cannot run before the thread below enters run().
    core->accept();

    std::unique_ptr<Bridge> bridge(new Bridge(core));
    bridge->thread_ = std::thread([raw = core.get()] {
        // An exception from a handler leaves run(), which may then be entered again, so one failed
        // request does not end the service. A normal return means the context was stopped, and the
        // thread finishes.
        for (;;) {
            try {
                raw->io.run();
                return;
            } catch (...) {
                report_to_log(failure_text("cầu nối trang"));
            }
        }
    });
    return bridge;
}

Bridge::Bridge(std::shared_ptr<BridgeCore> core) : core_(std::move(core)) {}

Bridge::~Bridge() {
    core_->io.stop();
    if (thread_.joinable()) thread_.join();
    core_->stopped = true;
}

std::uint16_t Bridge::port() const { return core_->port; }

std::string Bridge::issue_token(std::string_view label) {
    auto token = random_token();
    // An empty token reports failure to the caller and is not registered.
    if (token.empty()) return token;
    const std::lock_guard lock(core_->mutex);
    core_->tokens.push_back({.token = token, .label = std::string(label), .stream = nullptr});
    return token;
}

// Removes the token at once, so later requests with it find no label, while its stream closes a
// little later on the bridge's thread. An unknown token is ignored.
void Bridge::revoke_token(std::string_view token) {
    std::shared_ptr<Connection> stream;
    {
        const std::lock_guard lock(core_->mutex);
        auto& tokens = core_->tokens;
        const auto it = std::find_if(tokens.begin(), tokens.end(),
                                     [&](const auto& e) { return same_secret(e.token, token); });
        if (it == tokens.end()) return;
        stream = std::move(it->stream);
        tokens.erase(it);
    }
    // The connection belongs to the bridge's thread, which closes it.
    if (stream) asio::post(core_->io, [stream] { stream->close(); });
}

// Returns before anything is sent. The label is copied because the caller's view may be gone by
// then, and the receiving streams are looked up when the posted work runs, not at the call.
void Bridge::emit(std::string_view label, std::string_view event, std::string_view payload) {
    if (!valid_event_name(event)) return;
    auto message = std::make_shared<const std::string>(event_message(event, payload));
    asio::post(core_->io, [core = core_.get(), label = std::string(label), message] {
        for (const auto& stream : core->streams(label)) stream->send_event(message);
    });
}

void Bridge::emit_all(std::string_view event, std::string_view payload) {
    if (!valid_event_name(event)) return;
    auto message = std::make_shared<const std::string>(event_message(event, payload));
    asio::post(core_->io, [core = core_.get(), message] {
        for (const auto& stream : core->streams(std::nullopt)) stream->send_event(message);
    });
}

bool Bridge::has_stream(std::string_view label) const {
    const std::lock_guard lock(core_->mutex);
    return std::any_of(core_->tokens.begin(), core_->tokens.end(),
                       [&](const auto& e) { return e.stream && e.label == label; });
}

// The count is atomic because callers may read it while the bridge's thread changes it.
std::size_t Bridge::connections() const { return core_->open; }

}  // namespace mirtel::bridge
