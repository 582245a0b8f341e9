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

// The returned sink points back at this object, so the recorder must outlive the request and must
// not be moved while the sink is in use.
struct RecordingSink {
    Events events;
    EventSink sink() {
        return [this](std::string_view kind, std::string_view text) {
            // The views may point into buffers that are gone after the call, so both are copied
            // into strings.
            events.emplace_back(std::string(kind), std::string(text));
        };
    }
};

// At most one cut, at most one final event, and nothing after it.
inline std::optional<std::string> broken_sink_rule(const Events& events) {
    // Returns the first broken rule as a sentence, or nothing if the list is good. A list without
    // a final event passes as well, which is right for a cancelled stream; a test that needs the
    // ending has to compare the events themselves.
    int cuts = 0;
    bool ended = false;
    for (const auto& [kind, text] : events) {
        // Tested before the other rules, so anything after the end is reported as such, whatever
        // its kind: text, done, text gives "an event after the final one: text".
        if (ended) return "an event after the final one: " + kind;
        // The counter moves only for a cut, since && stops at the first false test. The first cut
        // makes it 1 and passes, the second makes it 2 and is reported.
        if (kind == "cut" && ++cuts > 1) return std::string("two cuts");
        if (kind == "done" || kind == "error") ended = true;
        // "error" is left out because it carries the user's sentence.
        if ((kind == "cut" || kind == "done") && !text.empty()) return kind + " with a text";
        // An empty piece has to be dropped before the sink, as with the opening OpenAI delta whose
        // content is "".
        if (kind == "text" && text.empty()) return std::string("an empty text");
    }
    return std::nullopt;
}

// Hands the body over in the given pieces; reads the cancel flag before every
// read, as the real client does.
class ScriptedTransport : public HttpTransport {
  public:
    // Handed over with every chunk and also returned at the end, so one script can't change its
    // status midway.
    std::uint32_t status = 200;
    // One entry is one read. With none, on_body is never called and the caller sees only the final
    // status or failure.
    std::vector<std::string> chunks;
    std::optional<HttpError> failure;  // after the chunks
    // Grows in step with `methods`: the same index in both belongs to the same call.
    std::vector<HttpRequest> sent;
    std::vector<std::string> methods;

    // Plays the chunks in order, then settles the outcome: a cancelled token comes first, then the
    // scripted failure, then the status. With both chunks and a failure set, it acts as a
    // connection that breaks after part of the reply has arrived.
    Result<std::uint32_t, HttpError> send(std::string_view method, const HttpRequest& request,
                                          const CancelToken& cancel,
                                          const BodyCallback& on_body) override {
        // Recorded before the token is read, so a request cancelled from the start still shows up
        // as sent.
        methods.emplace_back(method);
        sent.push_back(request);
        for (const std::string& chunk : chunks) {
            // Read between chunks, so a sink that cancels while handling one chunk still gets that
            // on_body call finished but never sees the next chunk.
            if (cancel.cancelled()) return fail(HttpError::cancelled());
            on_body(status, chunk);
        }
        // Catches a cancel made during the last chunk, which the loop has no further turn to
        // notice. Without it such a run would return the status as if the reply had been read
        // normally.
        if (cancel.cancelled()) return fail(HttpError::cancelled());
        if (failure) return fail(*failure);
        return status;
    }
};

// Rows are filled by position, so the order of the fields matters. `status` stands last with a
// default, which lets the event streams leave it out; only rows that are the body of an error
// reply set it. `expected` is the complete list including the final event, and `name` appears in
// failure messages.
struct RecordedStream {
    std::string name;
    Provider provider;
    std::string bytes;
    Events expected;
    std::uint32_t status = 200;
};

// Written for these tests in each provider's event dialect.
inline std::vector<RecordedStream> dialect_streams() {
    // What ends a stream differs by dialect: message_stop or [DONE] ends it at once, so the "late"
    // text is lost, while a stream without either gets its "done" when the body ends. A stop for
    // length gives "cut" and reading goes on; a second one adds nothing. An error or refusal is
    // final, and later text or end markers yield nothing. Text in the same event as a filter
    // reason is still delivered first. An event left without its blank line, such as the one with
    // "y", is read at the end of the body.
    std::vector<RecordedStream> streams = {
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
    // Some rows hang on single bytes. 0xFF can't occur in UTF-8 and comes out as U+FFFD, the bytes
    // EF BF BD. The data lines split inside one JSON object still parse because the line feeds
    // joining them are JSON white space. In the malformed row the first event lacks its closing
    // bracket and brace, 12 is JSON but no object, and 5 is no string; each is skipped without
    // ending the stream. Gemini parts marked as thoughts are dropped, every other part is a text
    // event of its own, and a block reason wins over text in the same event.
    return streams;
}

// The endings each service really sends, in its own framing: Gemini's finish
// reasons (CR LF), Anthropic's stop reasons (event lines), and the error shapes of
// OpenAI-compatible servers, mid-stream and as the body of an error status.
inline std::vector<RecordedStream> service_endings() {
    std::vector<RecordedStream> out;
    // An open-ended start: each row below adds its reason and the closing ")." to it.
    const std::string gemini_blocked = "Google (Gemini) chặn đoạn chữ này (";
    // Pairs a finish reason with the events that follow the two pieces of text. STOP and
    // MAX_TOKENS still lead to "done"; the other reasons end in an error, SAFETY with a sentence
    // of its own and the rest naming the reason, even FINISH_REASON_UNSPECIFIED.
    const std::pair<std::string_view, Events> gemini_ends[] = {
        {"STOP", {{"done", ""}}},
        {"MAX_TOKENS", {{"cut", ""}, {"done", ""}}},
        {"SAFETY", {{"error", "Google (Gemini) chặn nội dung này (bộ lọc an toàn)."}}},
        {"RECITATION", {{"error", gemini_blocked + "RECITATION)."}}},
        {"BLOCKLIST", {{"error", gemini_blocked + "BLOCKLIST)."}}},
        {"PROHIBITED_CONTENT", {{"error", gemini_blocked + "PROHIBITED_CONTENT)."}}},
        {"SPII", {{"error", gemini_blocked + "SPII)."}}},
        {"OTHER", {{"error", gemini_blocked + "OTHER)."}}},
        {"LANGUAGE", {{"error", gemini_blocked + "LANGUAGE)."}}},
        {"FINISH_REASON_UNSPECIFIED", {{"error", gemini_blocked + "FINISH_REASON_UNSPECIFIED)."}}},
    };
    for (const auto& [reason, end] : gemini_ends) {
        // The reason comes with the last piece of text, and usage after it.
        const std::string usage =
            R"(],"modelVersion":"gemini-2.5-flash","responseId":"r1","usageMetadata":{"promptTokenCount":9,"totalTokenCount":21}})";
        // `usage` begins with the bracket that closes "candidates", so each event is valid JSON
        // only with it appended: {"candidates":[{…} and then ],"modelVersion":…}. The first event
        // has no finish reason; the second carries its text and the reason together, and that text
        // must come out before the ending.
        RecordedStream stream{
            "gemini " + std::string(reason),
            Provider::Gemini,
            R"(data: {"candidates":[{"content":{"parts":[{"text":"Trời xanh"}],"role":"model"}})" +
                usage + "\r\n\r\n" +
                R"(data: {"candidates":[{"content":{"parts":[{"text":" vì tán xạ."}],"role":"model"},"finishReason":")" +
                std::string(reason) + R"(","index":0})" + usage + "\r\n\r\n",
            {{"text", "Trời xanh"}, {"text", " vì tán xạ."}}};
        // The two texts come first, then the ending: for MAX_TOKENS that makes text, text, cut,
        // done.
        stream.expected.insert(stream.expected.end(), end.begin(), end.end());
        out.push_back(std::move(stream));
    }
    // The older form: STOP on every piece, then the reason alone in an event of its
    // own.
    out.push_back(
        {"gemini recitation after STOP pieces",
         Provider::Gemini,
         "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Lời bài "
         "hát\"}],\"role\": \"model\"},\"finishReason\": \"STOP\",\"index\": "
         "0,\"safetyRatings\": [{\"category\": \"HARM_CATEGORY_HATE_SPEECH\",\"probability\": "
         "\"NEGLIGIBLE\"}]}]}\r\n\r\n"
         "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \" còn "
         "nữa\"}],\"role\": \"model\"},\"finishReason\": \"STOP\",\"index\": "
         "0,\"citationMetadata\": {\"citationSources\": [{\"startIndex\": 0,\"endIndex\": "
         "12,\"uri\": \"https://example.com\"}]}}]}\r\n\r\n"
         "data: {\"candidates\": [{\"finishReason\": \"RECITATION\",\"index\": 0}]}\r\n\r\n",
         {{"text", "Lời bài hát"},
          {"text", " còn nữa"},
          {"error", gemini_blocked + "RECITATION)."}}});

    // The STOP events pushed just above show why STOP must not finish the stream: taking it as
    // final would lose " còn nữa" and hide the RECITATION that comes after it.
    const std::string refused = "Anthropic (Claude) từ chối làm việc này với đoạn chữ đã chọn.";
    // A full context window counts as a cut just as max_tokens does. For a refusal the error goes
    // out with the stop reason, and the message_stop that follows must not add a "done".
    const std::pair<std::string_view, Events> anthropic_ends[] = {
        {"end_turn", {{"done", ""}}},
        {"stop_sequence", {{"done", ""}}},
        {"max_tokens", {{"cut", ""}, {"done", ""}}},
        {"model_context_window_exceeded", {{"cut", ""}, {"done", ""}}},
        {"refusal", {{"error", refused}}},
    };
    for (const auto& [reason, end] : anthropic_ends) {
        // Only the text_delta event gives text: the null stop_reason in message_start is no
        // ending, and the empty content block, the ping and the block stop yield nothing.
        // Neighbouring literals are joined before + is applied, so each "\n\n" belongs to the data
        // line above it; losing one would merge two events into one.
        RecordedStream stream{
            "anthropic " + std::string(reason),
            Provider::Anthropic,
            "event: message_start\n"
            R"(data: {"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"stop_reason":null,"usage":{"input_tokens":12,"output_tokens":1}}})"
            "\n\n"
            "event: content_block_start\n"
            R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
            "\n\n"
            "event: ping\n"
            R"(data: {"type": "ping"})"
            "\n\n"
            "event: content_block_delta\n"
            R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Tóm lại"}})"
            "\n\n"
            "event: content_block_stop\n"
            R"(data: {"type":"content_block_stop","index":0})"
            "\n\n"
            "event: message_delta\n"
            R"(data: {"type":"message_delta","delta":{"stop_reason":")" +
                std::string(reason) +
                R"(","stop_sequence":null},"usage":{"output_tokens":7}})"
                "\n\n"
                "event: message_stop\n"
                R"(data: {"type":"message_stop"})"
                "\n\n",
            {{"text", "Tóm lại"}}};
        stream.expected.insert(stream.expected.end(), end.begin(), end.end());
        out.push_back(std::move(stream));
    }

    // Error objects an OpenAI-compatible server sends, after a first piece of text.
    const std::string custom = "Máy chủ tùy chỉnh báo lỗi: ";
    // Each row gives an error object and the full sentence expected for it. The message may sit
    // beside "object":"error", inside "error", or be the "error" string itself; with none the
    // sentence ends in "lỗi không rõ". An overloaded server gets its own sentence, which leaves
    // the message out.
    const std::pair<std::string_view, std::string> custom_errors[] = {
        {R"({"object":"error","message":"This model's maximum context length is 4096 tokens.","type":"BadRequestError","param":null,"code":400})",
         custom + "This model's maximum context length is 4096 tokens."},
        {R"({"object":"error","type":"InternalServerError","code":500})", custom + "lỗi không rõ"},
        {R"({"error":{"message":"Upstream timed out","type":"server_error","code":504}})",
         custom + "Upstream timed out"},
        {R"({"error":"rate limited"})", custom + "rate limited"},
        {R"({"error":{"type":"overloaded_error","message":"Overloaded"}})",
         "Máy chủ Máy chủ tùy chỉnh đang quá tải. Thử lại sau."},
    };
    // The error stands between two good pieces. "Xin" has already been shown and stays, while "
    // chào", the stop and [DONE] after the error must give nothing. The JSON is part of the name,
    // so a failure tells which shape broke.
    for (const auto& [error, message] : custom_errors) {
        out.push_back(
            {"custom error " + std::string(error),
             Provider::Custom,
             R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"qwen","choices":[{"index":0,"delta":{"role":"assistant","content":"Xin"},"logprobs":null,"finish_reason":null}]})"
             "\n\n"
             "data: " +
                 std::string(error) +
                 "\n\n"
                 R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"qwen","choices":[{"index":0,"delta":{"content":" chào"},"finish_reason":"stop"}]})"
                 "\n\n"
                 "data: [DONE]\n\n",
             {{"text", "Xin"}, {"error", message}}});
    }
    // The same object as the body of an error status.
    out.push_back(
        {"custom 400 body",
         Provider::Custom,
         R"({"object":"error","message":"[{'type': 'extra_forbidden', 'loc': ('body', 'stream_options')}]","type":"BadRequestError","param":null,"code":400})",
         {{"error",
           "Máy chủ tùy chỉnh từ chối yêu cầu: [{'type': 'extra_forbidden', 'loc': "
           "('body', 'stream_options')}]"}},
         400});
    // These bodies have no "data:" line, and it is the status that makes them read as an error
    // reply and not as events. The sentence depends on it too: the 400 before this says the
    // request was refused, while 422 falls to the general form with its number. Both still show
    // the server's own message.
    out.push_back(
        {"custom 422 body",
         Provider::Custom,
         R"({"object":"error","message":"messages: field required","type":"BadRequestError","param":null,"code":422})",
         {{"error", "Máy chủ tùy chỉnh trả lỗi 422: messages: field required"}},
         422});
    return out;
}

// The one list the tests walk through. Callers get a reference to a list that lives as long as the
// program, so they may keep references to its rows without copying them.
inline const std::vector<RecordedStream>& recorded_streams() {
    // Filled on the first call and then reused. As a static of an inline function it is one object
    // even when several sources include this header, and the language makes its first construction
    // safe across threads.
    static const std::vector<RecordedStream> streams = [] {
        std::vector<RecordedStream> all = dialect_streams();
        // The loop keeps the returned vector alive until it ends, so its rows can be moved out
        // without copying their strings. The dialect streams stay in front, which puts the basic
        // cases first in a failing run.
        for (RecordedStream& stream : service_endings()) all.push_back(std::move(stream));
        return all;
    }();
    return streams;
}

}  // namespace mirtel::testing
