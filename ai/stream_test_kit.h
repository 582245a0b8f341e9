// Shared by the stream tests and the fuzz run: a transport that plays a script, a
// sink that records, the sink rules, and the recorded streams.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/stream.h"

namespace mirtel::testing {

using Events = std::vector<std::pair<std::string, std::string>>;

// Keeps the events in order of arrival. Functions from repeated sink() calls add to the same list.
struct RecordingSink {
    Events events;
    EventSink sink() {
        // The returned function points at this object, so the object must stay in place and
        // outlive it. A temporary will do only for a call that does not keep the sink.
        return [this](std::string_view kind, std::string_view text) {
            // The views own nothing and may be gone after the call, so both are copied.
            events.emplace_back(std::string(kind), std::string(text));
        };
    }
};

// At most one cut, at most one final event, and nothing after it.
inline std::optional<std::string> broken_sink_rule(const Events& events) {
    // Counts the cuts seen so far; a second one is an error even with texts in between.
    int cuts = 0;
    bool ended = false;
    for (const auto& [kind, text] : events) {
        // Comes first, so whatever follows a final event is reported as such, a second final one
        // included: "error" then "done" gives "an event after the final one: done".
        if (ended) return "an event after the final one: " + kind;
        // The count goes up only for a "cut", because && skips the rest for other kinds.
        if (kind == "cut" && ++cuts > 1) return std::string("two cuts");
        // Only sets the flag, so this same event still goes through the text checks below, and the
        // next one, if there is one, is caught at the top of the loop.
        if (kind == "done" || kind == "error") ended = true;
        // An "error" is left out on purpose of these two checks: its text is neither required nor
        // forbidden here.
        if ((kind == "cut" || kind == "done") && !text.empty()) return kind + " with a text";
        if (kind == "text" && text.empty()) return std::string("an empty text");
    }
    // Also the answer for an empty list and for a list without a final event, as a cancelled
    // stream leaves it. A test that needs an ending has to check for it separately.
    return std::nullopt;
}

// Hands the body over in the given pieces; reads the cancel flag before every
// read, as the real client does.
class ScriptedTransport : public HttpTransport {
  public:
    // Passed along with each piece and returned at the end, so the receiver knows from the first
    // piece whether it is reading a stream or an error body.
    std::uint32_t status = 200;
    // One string is one read. With none, on_body is never called and only the status or the
    // failure comes back.
    std::vector<std::string> chunks;
    std::optional<HttpError> failure;  // after the chunks
    // Copies of the requests as they reached the transport, so a test can see what was added to
    // the body. Entry i belongs to entry i of `methods`, and both grow with each send().
    std::vector<HttpRequest> sent;
    std::vector<std::string> methods;

    // Plays the script on the caller's thread: record the call, hand over the pieces, then report
    // cancellation, failure or status, in that order of precedence. The script is not used up, so
    // a second call plays it again.
    Result<std::uint32_t, HttpError> send(std::string_view method, const HttpRequest& request,
                                          const CancelToken& cancel,
                                          const BodyCallback& on_body) override {
        // Recorded before the first look at the cancel flag, so even a request cancelled from the
        // start shows up here.
        methods.emplace_back(method);
        sent.push_back(request);
        for (const std::string& chunk : chunks) {
            // A sink that cancels while one piece is being handled stops the script before the
            // next: with three chunks and a cancel during the first, the other two are never
            // delivered.
            if (cancel.cancelled()) return fail(HttpError::cancelled());
            on_body(status, chunk);
        }
        // Catches a cancel raised during the last piece, or before a reply without any. It stands
        // before the failure, so a cancelled request is never reported as a network error.
        if (cancel.cancelled()) return fail(HttpError::cancelled());
        // Comes after the pieces, so a connection that breaks in the middle of an answer can be
        // scripted with both fields set.
        if (failure) return fail(*failure);
        return status;
    }
};

// One reply and the events it must give however its bytes are split into reads.
struct RecordedStream {
    std::string_view name;
    Provider provider;
    // Made from a string literal, so it ends at the first NUL byte. Keep it short: the split test
    // plays the whole stream again for each offset, so its cost grows with the square of the
    // length.
    std::string_view bytes;
    // The exact pieces, not the joined answer: "Hello" and " world" are two events, and merging
    // them would fail the comparison.
    Events expected;
};

// Written for these tests in each provider's event dialect.
inline const std::vector<RecordedStream>& recorded_streams() {
    // Besides the plain answers, the table fixes the odd cases. Text after message_stop or after
    // an error is dropped. A repeated length limit gives one cut. An event without its closing
    // blank line is still read when the reply ends, so "y" arrives. A reply that ends without an
    // end marker, as Gemini's do here, still gets its "done". Malformed data is skipped and the
    // stream goes on. The stray byte FF becomes EF BF BD, the UTF-8 form of U+FFFD.
    static const std::vector<RecordedStream> streams = {
        {"anthropic",
         Provider::Anthropic,
         "event: message_start\n"
         "data: {\"type\":\"message_start\",\"message\":{\"id\":\"m1\"}}\n\n"
         "event: content_block_delta\n"
         "data: "
         "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\","
         "\"text\":\"Xin \"}}\n\n"
         ": keep-alive\n\n"
         "event: content_block_delta\n"
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"chào\"}}"
         "\n\n"
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"input_json_delta\",\"text\":"
         "\"x\"}}\n\n"
         "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
         "data: {\"type\":\"message_stop\"}\n\n"
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"late\"}}"
         "\n\n",
         {{"text", "Xin "}, {"text", "chào"}, {"done", ""}}},
        {"anthropic cut",
         Provider::Anthropic,
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"
         "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n\n"
         "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}\n\n"
         "data: {\"type\":\"message_stop\"}\n\n",
         {{"text", "a"}, {"cut", ""}, {"done", ""}}},
        {"anthropic overloaded",
         Provider::Anthropic,
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"
         "event: error\n"
         "data: "
         "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}"
         "\n\n"
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"b\"}}"
         "\n\n",
         {{"text", "a"}, {"error", "Máy chủ Anthropic (Claude) đang quá tải. Thử lại sau."}}},
        {"anthropic refusal",
         Provider::Anthropic,
         "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"refusal\"}}\n\n"
         "data: {\"type\":\"message_stop\"}\n\n",
         {{"error", "Anthropic (Claude) từ chối làm việc này với đoạn chữ đã chọn."}}},
        {"cloud",
         Provider::Cloud,
         "data: "
         "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"ok\"}}"
         "\n\n"
         "data: {\"error\":\"hết lượt\"}\n\n",
         {{"text", "ok"}, {"error", "Mirtel Cloud báo lỗi: hết lượt"}}},
        {"openai with CR LF",
         Provider::OpenAI,
         "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\r\n\r\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"Hello\"}}]}\r\n\r\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\" world\"},\"finish_reason\":null}]}\r\n\r\n"
         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\r\n\r\n"
         "data: [DONE]\r\n\r\n",
         {{"text", "Hello"}, {"text", " world"}, {"done", ""}}},
        {"openai two length finishes",
         Provider::OpenAI,
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\"},\"finish_reason\":\"length\"}]}\n\n"
         "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n\n"
         "data: {\"choices\":[]}\n\n"
         "data:   [DONE]  \n\n",
         {{"text", "a"}, {"cut", ""}, {"done", ""}}},
        {"openai content filter",
         Provider::OpenAI,
         "data: "
         "{\"choices\":[{\"delta\":{\"content\":\"a\"},\"finish_reason\":\"content_filter\"}]}\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n",
         {{"text", "a"}, {"error", "OpenAI (ChatGPT) chặn nội dung này (bộ lọc an toàn)."}}},
        {"error then text in one read",
         Provider::OpenAI,
         "data: {\"error\":{\"message\":\"bad key\",\"type\":\"invalid_request_error\"}}\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"
         "data: [DONE]\n\n",
         {{"error", "OpenAI (ChatGPT) báo lỗi: bad key"}}},
        {"error without message",
         Provider::Custom,
         "data: {\"error\":{\"code\":5}}\n\n",
         {{"error", "Máy chủ tùy chỉnh báo lỗi: lỗi không rõ"}}},
        {"custom without last blank line",
         Provider::Custom,
         "id: 1\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"y\"}}]}",
         {{"text", "x"}, {"text", "y"}, {"done", ""}}},
        {"data lines joined by a line feed",
         Provider::Custom,
         "data: {\"choices\":[{\"delta\":\n"
         "data:\n"
         "data:  {\"content\":\"a b\"}}]}\n\n",
         {{"text", "a b"}, {"done", ""}}},
        {"a stray byte is replaced",
         Provider::Custom,
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n\n",
         {{"text", "a\xEF\xBF\xBD"}, {"done", ""}}},
        {"no data lines at all",
         Provider::OpenAI,
         "{\"choices\":[{\"message\":{\"content\":\"whole\"}}]}\n",
         {{"done", ""}}},
        {"malformed data is skipped",
         Provider::OpenAI,
         "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}\n\n"
         "data: 12\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n\n"
         "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n",
         {{"text", "b"}, {"done", ""}}},
        {"gemini thoughts",
         Provider::Gemini,
         "data: "
         "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"hmm\",\"thought\":true},{\"text\":"
         "\"Chào\"}],\"role\":\"model\"}}]}\r\n\r\n"
         "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\" "
         "bạn\"},{\"thought\":false,\"text\":\"!\"}]},\"finishReason\":\"STOP\"}]}\r\n\r\n",
         {{"text", "Chào"}, {"text", " bạn"}, {"text", "!"}, {"done", ""}}},
        {"gemini block reason",
         Provider::Gemini,
         "data: "
         "{\"promptFeedback\":{\"blockReason\":\"PROHIBITED_CONTENT\"},\"candidates\":[{"
         "\"content\":{\"parts\":[{\"text\":\"x\"}]}}]}\n\n",
         {{"error", "Google (Gemini) chặn đoạn chữ này (PROHIBITED_CONTENT)."}}},
        {"gemini max tokens",
         Provider::Gemini,
         "data: "
         "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]},\"finishReason\":\"MAX_"
         "TOKENS\"}]}\n\n"
         "data: "
         "{\"candidates\":[{\"content\":{\"parts\":[]},\"finishReason\":\"MAX_TOKENS\"}]}\n\n",
         {{"text", "a"}, {"cut", ""}, {"done", ""}}},
        {"gemini safety",
         Provider::Gemini,
         "data: "
         "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]},\"finishReason\":\"SAFETY\"}"
         "]}\n\n",
         {{"text", "a"}, {"error", "Google (Gemini) chặn nội dung này (bộ lọc an toàn)."}}},
    };
    // Built once, on the first call, and kept until the program ends, so references into the table
    // stay valid.
    return streams;
}

}  // namespace mirtel::testing
