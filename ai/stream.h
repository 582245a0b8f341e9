// Streamed AI answers: the reply's server-sent events turned into uniform events
// (text, cut, done, error) whatever the provider's dialect, handed to a sink as
// they arrive, with the user's sentence for every failure.
//
// A sink sees any number of "text", at most one "cut", and at most one final
// "error" or "done", nothing after it. Every outcome but cancellation ends with
// that final event.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/counts.h"
#include "ai/sse_event.h"
#include "ai/tasks.h"
#include "online/transport.h"

namespace mirtel {

// Receives (kind, text): "text", "cut", "error", "done"; text empty for cut and done.
using EventSink = std::function<void(std::string_view kind, std::string_view text)>;

// Bounds on what one reply may hold in memory; beyond them the stream ends with
// one error.
inline constexpr std::size_t MAX_PENDING_LINE = 1 << 20;
inline constexpr std::size_t MAX_EVENT_DATA = 1 << 20;
inline constexpr std::size_t MAX_ANSWER_TEXT = 4 << 20;
inline constexpr std::size_t MAX_ERROR_BODY = 65535;

// One per request. Lines end with LF (a CR before it is dropped); "data:" lines
// build an event, a blank line ends it. Only the bytes not searched before are
// searched for a line end.
class SseParser {
  public:
    explicit SseParser(Provider provider) : provider_(provider) {}

    std::vector<StreamEvent> feed(std::string_view bytes);
    bool finished() const { return finished_; }
    void mark_finished() { finished_ = true; }

  private:
    void end_event(std::vector<StreamEvent>& out);
    void read_event(std::string_view data, std::vector<StreamEvent>& out);
    void add_text(std::string_view text, std::vector<StreamEvent>& out);
    void add_cut(std::vector<StreamEvent>& out);
    void add_final(StreamEvent event, std::vector<StreamEvent>& out);
    void too_large(std::vector<StreamEvent>& out);

    Provider provider_;
    std::string pending_;
    std::size_t line_start_ = 0;  // first byte of pending_ not yet consumed
    std::size_t searched_ = 0;    // pending_ holds no LF before this offset
    std::string data_;
    bool has_data_ = false;
    std::size_t text_bytes_ = 0;
    bool finished_ = false;
    bool cut_sent_ = false;
};

struct DispatchState {
    Provider provider;
    CancelToken cancel;
    bool finished = false;
};

void dispatch_events(const std::vector<StreamEvent>& events, DispatchState& state,
                     const EventSink& sink);

// The message of a JSON error body: {"error": "m"}, {"error": {"message": "m"}},
// {"object": "error", "message": "m"}, or the first element of an array holding
// one of these.
std::optional<std::string> error_body_message(std::string_view text);

// The user's sentence for a reply whose status is not 200 (a 3xx included:
// redirects are never followed).
std::string http_error_text(Provider provider, std::uint32_t status, std::string_view body);

struct CollectedAnswer {
    std::string text;
    std::optional<std::string> error;
    bool cut = false;
};
// A sink that gathers the whole answer (the AI bar waits for it).
EventSink collect_event(CollectedAnswer& answer);

std::string_view cut_notice();

// Sends the request (cloud: with the usage counts taken from `counts`) and reports
// everything through the sink. Blocking; not on the hook thread.
void stream_request(HttpTransport& transport, UsageCounts& counts, const HttpRequest& request,
                    Provider provider, const CancelToken& cancel, const EventSink& sink);

// The diagnostics log and standard error, only while the log is on. Never the
// selected text, the answer or a key.
void ai_log(std::string_view text);

}  // namespace mirtel
