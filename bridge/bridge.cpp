/*
 * Runs an HTTP server on loopback and carries each request from its head to its answer. BridgeCore
 * owns the acceptor, the tokens and the connection count; each Connection reads a head, has it
 * admitted, then serves a page, forwards a command call, opens an event stream or starts a drag.
 * Socket work happens on the one thread that runs the io_context, and calls from other threads
 * reach a connection by being posted there. The token list is the state shared across threads, so
 * its mutex guards it. Bridge::start must finish binding and queue the first accept before that
 * thread begins.
 */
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

// Held by a shared_ptr in Bridge and only weakly by answer sinks, so a command that finishes after
// shutdown finds nothing to lock and its answer is dropped.
struct BridgeCore {
    explicit BridgeCore(BridgeSeams s) : seams(std::move(s)) {}

    // Declared first so that it is destroyed last, after every socket.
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

    // The bridge's thread only.
    std::atomic<std::size_t> open{0};
    // Connections waiting for a command's answer, which holds them only weakly.
    std::set<std::shared_ptr<Connection>> waiting;
    // True while an async_accept is outstanding; it stops connection_ended and the retry timer
    // from starting a second one.
    bool accepting = false;

    void accept();
    void connection_ended();
    std::optional<std::string> label_of(std::string_view token) const;
    // Streams of one label (or of all labels when none), to write events to.
    std::vector<std::shared_ptr<Connection>> streams(std::optional<std::string_view> label) const;
};

}  // namespace detail

namespace {

using detail::BridgeCore;

// One client socket, serving requests one after another or turned into an event stream for good.
// Pending handlers hold a shared_ptr to it, so it lives as long as some operation is under way;
// while a command runs there is none, and the waiting set holds it instead.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(BridgeCore& core, tcp::socket socket) : core_(core), stream_(std::move(socket)) {}

    void start() { read_head(); }

    // Ends the connection; every path out of a request comes here once.
    void close() {
        // A failed read and a failed write can both end up here; a second pass would lower the
        // open count twice.
        if (closed_) return;
        closed_ = true;
        const auto keep = shared_from_this();  // the registry may hold the last reference
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
        if (streaming_) {
            const std::lock_guard lock(core_.mutex);
            for (auto& entry : core_.tokens) {
                // Clears the entry only if it still names this connection. A stream that was
                // replaced finds its successor there and must leave it in place.
                if (entry.stream.get() == this) entry.stream.reset();
            }
        }
        core_.connection_ended();
    }

    // Queues one message, shared between streams rather than copied, and starts writing if no
    // write is running.
    void send_event(const std::shared_ptr<const std::string>& message) {
        if (closed_ || !streaming_) return;
        // Counts bytes not yet fully written. With 1,048,000 queued, a 600-byte message would make
        // 1,048,600, over the 1,048,576 limit, so the stream closes; landing exactly on the limit
        // is still accepted.
        if (backlog_ + message->size() > STREAM_BACKLOG) return close();
        backlog_ += message->size();
        outbox_.push_back(message);
        pump();
    }

  private:
    void read_head() {
        // A parser handles a single message, so each request gets a fresh one. buffer_ is kept,
        // since it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(BODY_LIMIT);
        // This deadline covers the wait for the head and also the body read in on_head, which does
        // not renew it.
        stream_.expires_after(core_.seams.quiet_timeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](error_code ec, std::size_t) { self->on_head(ec); });
    }

    // Decides on the head alone, before the rest of the body is read, so a refused request costs
    // no more than its header.
    void on_head(error_code ec) {
        if (ec) return close();
        const auto& req = parser_->get();
        RequestHead head;
        head.method = view(req.method_string());
        head.target = view(req.target());
        // Repeated Host, Origin and token headers are all collected, so admit sees duplicates
        // instead of just the first value.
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
        // label_of takes the mutex during this call, so on_head must not hold it here.
        admission_ = admit(head, core_.port,
                           [this](std::string_view token) { return core_.label_of(token); });
        // Zero means admitted; another value is the HTTP status to refuse with.
        if (admission_.status != 0) return refuse(static_cast<http::status>(admission_.status));
        // A request without a body is complete after its head, so there is nothing left to read.
        if (parser_->is_done()) return serve();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) {
                             if (ec) return self->close();
                             self->serve();
                         });
    }

    void serve() {
        switch (admission_.route) {
            case Route::Page:
                return serve_page();
            case Route::Invoke:
                return invoke();
            case Route::Events:
                return open_stream();
            case Route::Drag:
                // The seam may be left unset, and calling an empty std::function would throw. The
                // page gets 204 either way.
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

    // Turns the body into a payload, parks the connection and hands the call over. The response is
    // written later by answer(), reached through the sink; only malformed JSON is answered
    // directly.
    void invoke() {
        auto& req = parser_->get();
        Payload payload;
        if (is_json(view(req[http::field::content_type]))) {
            // An empty JSON body becomes null, which Args treats as an object without keys.
            if (req.body().empty()) {
                payload = Json(nullptr);
            } else {
                // The false argument turns parse exceptions off; bad input comes back as a
                // discarded value, tested next.
                payload = Json::parse(req.body(), nullptr, false);
                if (std::get<Json>(payload).is_discarded()) {
                    return answer({.ok = false,
                                   .value = "invalid args for command `" + admission_.command +
                                            "`: the arguments are not JSON"});
                }
            }
        } else {
            // Only the body is moved out. The request's version and keep-alive setting stay in the
            // parser, where the response still needs them.
            payload = Bytes{std::move(req.body())};
        }
        // The answer may come from any thread, after this connection is gone.
        AnswerSink sink = [core = core_.self, self = weak_from_this()](Answer answer) {
            // Locking keeps the io_context alive until the post is done.
            const auto alive = core.lock();
            if (!alive) return;
            // The connection's fields have no lock, so the answer is moved to the bridge's thread
            // before it touches them.
            asio::post(alive->io, [self, answer = std::move(answer)]() mutable {
                if (const auto connection = self.lock()) connection->answer(std::move(answer));
            });
        };
        InvokeRequest request{.command = admission_.command,
                              .args = std::move(payload),
                              .label = admission_.label,
                              .reply = InvokeReply(admission_.command, std::move(sink))};
        stream_.expires_never();  // a task may take its time; the page waits
        // No read, write or timer holds the connection from here until the answer. Without this
        // entry it would be destroyed when this handler returns, and the sink's weak pointer would
        // find nothing.
        core_.waiting.insert(shared_from_this());
        const bool taken = core_.seams.invoke && core_.seams.invoke(std::move(request));
        // std::move is only a cast, so a seam that returns false must leave the request intact:
        // its reply and command are used here. The rejection travels through the same sink as a
        // normal answer.
        if (!taken) request.reply.reject(not_found_text(request.command));
    }

    // Leaves the waiting set first, with keep holding the connection through the rest of the call.
    void answer(Answer answer) {
        const auto keep = shared_from_this();
        core_.waiting.erase(keep);
        if (closed_) return;
        Json body;
        // Success and failure both travel with status 200 and differ by key: a value of 5 gives
        // {"ok":5}, a rejection gives {"err":"..."}.
        body[answer.ok ? "ok" : "err"] = std::move(answer.value);
        auto res = make_response(http::status::ok);
        res.set(http::field::content_type, "application/json; charset=utf-8");
        // Invalid UTF-8 in a value is replaced; the default handler would throw and leave the page
        // without a response.
        res.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
        respond(std::move(res), true);
    }

    // Sends one response, then either reads the next request or closes. The connection persists
    // only if both the caller and the client's request allow it.
    void respond(http::response<http::string_body> res, bool may_keep) {
        res.keep_alive(may_keep && parser_->get().keep_alive());
        res.prepare_payload();
        // async_write refers to the message until it completes, so the handler shares ownership of
        // it.
        auto shared = std::make_shared<http::response<http::string_body>>(std::move(res));
        // Starts a new deadline for the write; after a command the timer had been switched off.
        stream_.expires_after(core_.seams.quiet_timeout);
        http::async_write(stream_, *shared,
                          [self = shared_from_this(), shared](error_code ec, std::size_t) {
                              if (ec || !shared->keep_alive()) return self->close();
                              self->read_head();
                          });
    }

    // Turns this connection into its token's event stream. It serves no further requests;
    // afterwards it is only written to, and watched for the client leaving.
    void open_stream() {
        std::shared_ptr<Connection> replaced;
        {
            // Finding the token and storing the stream happen under one lock, so a revocation
            // comes either before, and is noticed, or after, and finds the stream to close.
            const std::lock_guard lock(core_.mutex);
            auto it = std::find_if(core_.tokens.begin(), core_.tokens.end(),
                                   [&](const auto& e) { return e.token == admission_.token; });
            if (it == core_.tokens.end()) {
                // Revoked between its check and now.
                refuse(http::status::forbidden);
                return;
            }
            // The new stream is stored before the old one closes, so the old one's cleanup no
            // longer matches this entry.
            replaced = std::exchange(it->stream, shared_from_this());
            streaming_ = true;
        }
        // Must stay outside the lock above: close() takes the same mutex, which is not recursive.
        if (replaced) replaced->close();

        http::response<http::empty_body> res{http::status::ok, parser_->get().version()};
        add_guard_headers(res);
        res.set(http::field::content_type, "text/event-stream");
        res.keep_alive(false);
        std::ostringstream head;
        // Only the header is written out, with no Content-Length, so the response body lasts until
        // the connection closes.
        head << res.base();
        stream_.expires_never();  // a stream stays open, waiting, without a timer
        const auto header = std::make_shared<const std::string>(head.str());
        // The header goes through the outbox ahead of the events, and is counted because pump()
        // subtracts the size of whatever it has sent.
        backlog_ += header->size();
        outbox_.push_back(header);
        pump();
        watch_stream();
    }

    // The page sends nothing on its stream; a read that ends means it went away.
    void watch_stream() {
        // Bytes that do arrive are dropped and the read is renewed. It may overlap with pump()'s
        // write, as a socket allows one of each at a time.
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->close();
                                    self->watch_stream();
                                });
    }

    // Allows one write at a time, since overlapping writes on a socket could mix their bytes. The
    // completion handler calls back here until the outbox is empty.
    void pump() {
        if (writing_ || outbox_.empty() || closed_) return;
        writing_ = true;
        // The buffer points into the front message, which therefore stays queued until the write
        // has ended.
        asio::async_write(stream_, asio::buffer(*outbox_.front()),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              self->writing_ = false;
                              self->backlog_ -= self->outbox_.front()->size();
                              self->outbox_.pop_front();
                              if (ec) return self->close();
                              self->pump();
                          });
    }

    BridgeCore& core_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Admission admission_;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    // Equals the total size of the messages in outbox_, including the one being written.
    std::size_t backlog_ = 0;
    std::array<char, 256> scratch_{};
    bool writing_ = false;
    bool streaming_ = false;
    bool closed_ = false;
};

}  // namespace

namespace detail {

// Keeps at most one accept pending and stops at the cap. With 15 open, one more is accepted; at 16
// this returns with accepting false, and the next connection to end starts it again.
void BridgeCore::accept() {
    if (open >= MAX_CONNECTIONS || !acceptor.is_open()) {
        accepting = false;
        return;
    }
    accepting = true;
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or the like: try again in a moment rather than
            // spinning on the error.
            accepting = false;
            retry.expires_after(std::chrono::seconds(1));
            retry.async_wait([this](error_code wait) {
                // A connection that ended during the second's wait may already have resumed
                // accepting.
                if (!wait && !accepting) accept();
            });
            return;
        }
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);  // a reply must not wait 40 ms
        ++open;
        // The read begun by start() holds the connection once this temporary pointer is gone.
        std::make_shared<Connection>(*this, std::move(socket))->start();
        accept();
    });
}

void BridgeCore::connection_ended() {
    // Lowered first, so that accept() sees the freed place when it checks the cap.
    --open;
    if (!accepting) accept();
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

// Joining before core_ is released is what makes the thread's raw pointer valid. Handlers still
// queued are not run; they are destroyed with the io_context.
Bridge::~Bridge() {
    core_->io.stop();
    if (thread_.joinable()) thread_.join();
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
