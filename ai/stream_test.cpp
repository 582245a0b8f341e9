/*
 * Pins the reply reader at two levels: SseParser is fed by hand where the exact read matters, and
 * stream_request runs over a scripted transport with a recording sink where the events reaching
 * the user matter. Whole event lists are compared, so an extra, lost or reordered event fails just
 * as a wrong text does. The user's sentences are spelled out in the tables, which therefore have
 * to follow a change of wording. The count tests start from a fixture with known usage and check
 * both the counts left over and the saves made on the way.
 */
#include "ai/stream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ai/stream_test_kit.h"

namespace mirtel {
namespace {

using testing::Events;
using testing::RecordedStream;
using testing::RecordingSink;
using testing::ScriptedTransport;

// Builds a new transport, counts and sink per call, so one split of a stream can't leak state into
// the next. Each chunk becomes one read. The token is never cancelled, so the result has to close
// with "done" or "error".
Events play(Provider provider, std::vector<std::string> chunks, std::uint32_t status = 200) {
    ScriptedTransport transport;
    transport.status = status;
    transport.chunks = std::move(chunks);
    UsageCounts counts;
    RecordingSink sink;
    // The sink holds a pointer to the local recorder, which is still alive because stream_request
    // blocks until its last event.
    stream_request(transport, counts, HttpRequest{}, provider, CancelToken(), sink.sink());
    return sink.events;
}

// Host, path and port keep their defaults, since the scripted transport only stores the request.
HttpRequest with_body(std::string body) {
    HttpRequest request;
    request.body = std::move(body);
    return request;
}

// The quotes make blanks at the ends of a text visible: a text "Xin " and a done print as (text
// «Xin ») (done «»).
std::string describe(const Events& events) {
    std::string out;
    for (const auto& [kind, text] : events) out += "(" + kind + " «" + text + "») ";
    return out;
}

// Cutting at each offset puts the read boundary inside CR LF pairs, multi-byte letters, JSON
// tokens and the "data:" prefix in turn, and the events must not depend on it.
TEST(RecordedStreams, WholeAndInEveryTwoPieceSplit) {
    for (const RecordedStream& stream : testing::recorded_streams()) {
        const std::string bytes(stream.bytes);
        // The unsplit run comes first, so a wrong table row shows up apart from a splitting error.
        // The second play runs only when the comparison fails, to print what came out.
        EXPECT_EQ(play(stream.provider, {bytes}, stream.status), stream.expected)
            << stream.name << ": " << describe(play(stream.provider, {bytes}, stream.status));
        // Running from 1 to size - 1 keeps both pieces non-empty: 3 bytes are split as 1+2 and
        // 2+1.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            const Events events =
                play(stream.provider, {bytes.substr(0, cut), bytes.substr(cut)}, stream.status);
            // A fatal check, because one parser error would otherwise be reported again for a
            // great many offsets. It leaves the whole test, so later streams aren't played after
            // it.
            ASSERT_EQ(events, stream.expected) << stream.name << ", split at " << cut;
        }
    }
}

TEST(RecordedStreams, OneByteReads) {
    for (const RecordedStream& stream : testing::recorded_streams()) {
        std::vector<std::string> chunks;
        // Builds a string of one byte, so a letter such as "à" reaches the parser in two reads.
        for (char c : stream.bytes) chunks.emplace_back(1, c);
        EXPECT_EQ(play(stream.provider, chunks, stream.status), stream.expected) << stream.name;
        // Checks the hand-written table itself. The line above ties the played events to it, so
        // both obey the sink rules.
        EXPECT_FALSE(testing::broken_sink_rule(stream.expected)) << stream.name;
    }
}

TEST(SseParser, DataLineRules) {
    SseParser parser(Provider::Custom);
    // A data line split across reads is read once its line feed arrives.
    EXPECT_TRUE(parser.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a").empty());
    // The JSON is complete here, but without a line feed the line is still pending.
    EXPECT_TRUE(parser.feed("\"}}]}").empty());
    // This line feed ends the data line only; the event waits for a blank line.
    EXPECT_TRUE(parser.feed("\n").empty());
    // The second line feed makes that blank line, and only now is the text handed out.
    EXPECT_EQ(parser.feed("\n"), std::vector{StreamEvent::make_text("a")});
    // "data:" and two blanks keep one blank; the text starts with it.
    EXPECT_EQ(parser.feed("data:  \"x\"\n\ndata:  [DONE]\n\n"), std::vector{StreamEvent::done()});
    // Of the two events just fed, the quoted string is JSON but no object and yields nothing;
    // [DONE] ends the stream despite the blank left before it.
    EXPECT_TRUE(parser.finished());
    // A well-formed event after the end is swallowed.
    EXPECT_TRUE(parser.feed("data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n").empty());
}

TEST(SseParser, OverlongLineEndsTheStreamOnce) {
    const std::string too_large = "Câu trả lời của OpenAI (ChatGPT) quá lớn nên đã dừng.";
    {
        SseParser parser(Provider::OpenAI);
        // 64 KiB goes 16 times into MAX_PENDING_LINE, so the 16th piece exactly fills the cap and
        // the 17th passes it. The loop's <= allows for that 17th piece.
        const std::string piece(64 * 1024, 'x');
        std::vector<StreamEvent> events;
        for (std::size_t sent = 0; sent <= MAX_PENDING_LINE; sent += piece.size()) {
            // Overwritten on each pass, so after the break it holds just what the piece over the
            // cap produced.
            events = parser.feed(piece);
            if (!events.empty()) break;
        }
        EXPECT_EQ(events, std::vector{StreamEvent::error(too_large)});
        EXPECT_TRUE(parser.finished());
        // The line feeds would complete the overlong line, but a finished parser gives no second
        // error.
        EXPECT_TRUE(parser.feed("\n\n").empty());
    }
    {
        // One event's data over many lines.
        SseParser parser(Provider::OpenAI);
        // Each line is tiny next to the line cap, while the event's data grows by at least 1000
        // bytes a line. It passes 1,048,576 bytes before the 1100 lines are used up, as no blank
        // line ever ends the event.
        const std::string line = "data: " + std::string(1000, 'y') + "\n";
        std::vector<StreamEvent> events;
        for (int i = 0; i < 1100 && events.empty(); ++i) events = parser.feed(line);
        EXPECT_EQ(events, std::vector{StreamEvent::error(too_large)});
    }
    {
        // Just below the caps nothing happens.
        SseParser parser(Provider::OpenAI);
        // Exactly MAX_PENDING_LINE bytes with no line feed: the cap itself is still allowed.
        EXPECT_TRUE(parser.feed(std::string(MAX_PENDING_LINE, 'z')).empty());
        EXPECT_FALSE(parser.finished());
    }
}

TEST(SseParser, AnswerTextIsCapped) {
    const std::string text(64 * 1024, 'a');
    const std::string event =
        "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n";
    // 4 MiB / 64 KiB = 64 pieces fill the cap exactly, and one more goes over it. Every piece is
    // an event of its own, far below the line and event caps, so only the answer cap can act.
    std::vector<std::string> chunks(MAX_ANSWER_TEXT / text.size() + 1, event);
    const Events events = play(Provider::OpenAI, chunks);
    // 64 texts and the error make 65: the piece over the cap is replaced by the error, not cut
    // short. Being fatal, the check also keeps back() off an empty list.
    ASSERT_EQ(events.size(), MAX_ANSWER_TEXT / text.size() + 1);
    EXPECT_EQ(events.back(),
              (std::pair<std::string, std::string>{
                  "error", "Câu trả lời của OpenAI (ChatGPT) quá lớn nên đã dừng."}));
    EXPECT_FALSE(testing::broken_sink_rule(events));
}

TEST(ErrorBodyMessage, Table) {
    struct Row {
        std::string_view body;
        std::optional<std::string> message;
    };
    // Only an array's first element counts, so "m1" wins over "m2". A bare "message" is no error
    // unless "object" says "error", and an "error" member without a usable message gives nothing
    // even when a "message" stands beside it.
    const Row rows[] = {
        {R"({"error":"quota"})", "quota"},
        {R"(  {"error":{"message":"bad model","type":"x"}}  )", "bad model"},
        {R"([{"error":{"code":400,"message":"m1"}},{"error":"m2"}])", "m1"},
        {R"({"error":{"type":"x"}})", std::nullopt},
        {R"({"error":5})", std::nullopt},
        {R"({"message":"m"})", std::nullopt},
        {R"({"object":"error","message":"too long","type":"BadRequestError","code":400})",
         "too long"},
        {R"([{"object":"error","message":"m1"}])", "m1"},
        {R"({"object":"error"})", std::nullopt},
        {R"({"object":"error","message":5})", std::nullopt},
        {R"({"object":"chat.completion","message":"m"})", std::nullopt},
        {R"({"object":"error","error":{"type":"x"},"message":"m"})", std::nullopt},
        {R"([])", std::nullopt},
        {"<html>502</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(error_body_message(row.body), row.message) << row.body;
}

TEST(HttpErrorText, Table) {
    struct Row {
        Provider provider;
        std::uint32_t status;
        std::string_view body;
        std::string_view expected;
    };
    // Status and body decide together. The insufficient_quota body means an empty account at 429
    // but a server failure at 500, and a 400 turns into the model-name sentence when its message
    // speaks of an unknown model, in whatever letter case. Cloud shows its own top-level
    // "message", except at 401 or when that is blank or no string. Without a usable message the
    // sentence falls back to the status number.
    const Row rows[] = {
        {Provider::Cloud, 401, R"({"message":"x"})",
         "Máy này chưa đăng nhập tài khoản Mirtel (hoặc đã bị đăng xuất): đăng nhập ở Cài đặt → "
         "Tài khoản."},
        {Provider::Cloud, 429, R"( {"message":"Hết lượt hôm nay."} )", "Hết lượt hôm nay."},
        {Provider::Cloud, 503, "Service Unavailable",
         "Mirtel Cloud gặp lỗi (mã 503). Thử lại sau."},
        {Provider::Cloud, 500, R"({"message":"  "})",
         "Mirtel Cloud gặp lỗi (mã 500). Thử lại sau."},
        {Provider::Cloud, 500, R"({"message":5})", "Mirtel Cloud gặp lỗi (mã 500). Thử lại sau."},
        {Provider::OpenAI, 429, R"({"error":{"type":"insufficient_quota"}})",
         "Tài khoản OpenAI (ChatGPT) đã hết tiền hoặc hết hạn mức. Nạp thêm ở trang của OpenAI "
         "(ChatGPT), hoặc chọn Mirtel Cloud trong Cài đặt → AI."},
        {Provider::Anthropic, 400, R"({"error":{"message":"Your Credit Balance is too low"}})",
         "Tài khoản Anthropic (Claude) đã hết tiền hoặc hết hạn mức. Nạp thêm ở trang của "
         "Anthropic (Claude), hoặc chọn Mirtel Cloud trong Cài đặt → AI."},
        {Provider::OpenAI, 500, R"({"error":{"type":"insufficient_quota"}})",
         "Máy chủ OpenAI (ChatGPT) đang lỗi hoặc quá tải (mã 500). Thử lại sau."},
        {Provider::Gemini, 400, "nope", "Google (Gemini) từ chối yêu cầu (mã 400)."},
        {Provider::Gemini, 400, R"([{"error":{"message":"Unknown MODEL name"}}])",
         "Google (Gemini) không nhận tên model này (Unknown MODEL name)."},
        {Provider::Custom, 400, R"({"error":"bad json"})",
         "Máy chủ tùy chỉnh từ chối yêu cầu: bad json"},
        {Provider::Custom, 400, R"({"object":"error","message":"Unknown model: qwen"})",
         "Máy chủ tùy chỉnh không nhận tên model này (Unknown model: qwen)."},
        {Provider::OpenAI, 401, "",
         "Khóa API của OpenAI (ChatGPT) không đúng hoặc đã bị thu hồi. Kiểm tra trong Cài đặt → "
         "AI."},
        {Provider::OpenAI, 403, "",
         "Khóa API của OpenAI (ChatGPT) không đúng hoặc đã bị thu hồi. Kiểm tra trong Cài đặt → "
         "AI."},
        {Provider::Anthropic, 429, "slow down",
         "Anthropic (Claude) báo hết hạn mức hoặc gửi quá nhanh. Đợi một lát, hoặc kiểm tra tài "
         "khoản/hạn mức ở Anthropic (Claude)."},
        {Provider::Gemini, 404, "",
         "Google (Gemini) không có model này: kiểm tra tên model trong Cài đặt → AI."},
        {Provider::Custom, 599, "",
         "Máy chủ Máy chủ tùy chỉnh đang lỗi hoặc quá tải (mã 599). Thử lại sau."},
        {Provider::Custom, 302, "", "Máy chủ tùy chỉnh trả lỗi 302."},
        {Provider::OpenAI, 418, R"({"error":"teapot"})", "OpenAI (ChatGPT) trả lỗi 418: teapot"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(http_error_text(row.provider, row.status, row.body), row.expected)
            << static_cast<int>(row.provider) << " " << row.status << " " << row.body;
}

// Calls the sink by hand in an order no real stream has, to show that it only gathers: texts are
// joined across a cut, the last error wins, "done" and unknown kinds change nothing.
TEST(CollectEvent, GathersTheAnswer) {
    CollectedAnswer answer;
    // The sink writes into `answer`, which has to outlive it.
    const EventSink sink = collect_event(answer);
    sink("text", "a");
    sink("cut", "");
    sink("text", "b");
    sink("error", "e1");
    sink("error", "e2");
    sink("done", "");
    sink("other", "x");
    EXPECT_EQ(answer.text, "ab");
    EXPECT_EQ(answer.error, "e2");
    EXPECT_TRUE(answer.cut);
    EXPECT_EQ(cut_notice(),
              "Bài dài quá giới hạn của AI nên bị cắt ở cuối. Xem lại đoạn cuối, hoặc chia nhỏ.");
}

TEST(StreamRequest, SendsPostAndReportsErrorStatus) {
    ScriptedTransport transport;
    transport.status = 429;
    // The decisive word is split between two reads, so the body must be joined before it is
    // judged.
    transport.chunks = {R"({"error":{"message":"insufficient)", R"(_quota"}})"};
    UsageCounts counts;
    RecordingSink sink;
    const HttpRequest request{
        .host = "h", .path = "/p", .headers = {}, .body = "{}", .port = 1, .https = true};
    stream_request(transport, counts, request, Provider::OpenAI, CancelToken(), sink.sink());
    EXPECT_EQ(transport.methods, std::vector<std::string>{"POST"});
    // For a provider other than Cloud the request goes out unchanged. at(0) throws if nothing was
    // sent, which fails the test cleanly.
    EXPECT_EQ(transport.sent.at(0), request);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, "error");
    EXPECT_EQ(sink.events[0].second, http_error_text(Provider::OpenAI, 429, "insufficient_quota"));
}

TEST(StreamRequest, ErrorBodyIsCappedNear64KiB) {
    // About 100 KB of valid JSON with its message at the very start, so only the lost end can
    // spoil it.
    const std::string body =
        R"({"error":{"message":"m"},"pad":")" + std::string(100000, 'p') + "\"}";
    const auto run = [](const std::string& whole) {
        ScriptedTransport transport;
        transport.status = 418;
        // substr shortens the last piece. Four pieces make 65,536 bytes, one more than
        // MAX_ERROR_BODY.
        for (std::size_t at = 0; at < whole.size(); at += 16384)
            transport.chunks.push_back(whole.substr(at, 16384));
        UsageCounts counts;
        RecordingSink sink;
        stream_request(transport, counts, HttpRequest{}, Provider::OpenAI, CancelToken(),
                       sink.sink());
        return sink.events;
    };
    // The kept part no longer parses as JSON, so the sentence comes without ": m"; the short body
    // below shows the same message being found.
    EXPECT_EQ(run(body), (Events{{"error", "OpenAI (ChatGPT) trả lỗi 418."}}));
    EXPECT_EQ(run(R"({"error":{"message":"m"}})"),
              (Events{{"error", "OpenAI (ChatGPT) trả lỗi 418: m"}}));
}

TEST(StreamRequest, NetworkFailureMessages) {
    struct Row {
        Provider provider;
        std::string_view expected;
    };
    const Row rows[] = {
        {Provider::Cloud,
         "Không kết nối được tới Mirtel Cloud (lỗi mạng 12029). Kiểm tra mạng rồi thử lại."},
        {Provider::Custom,
         "Không kết nối được tới localhost:11434 (lỗi mạng 12029). Kiểm tra máy chủ (9Router, "
         "Ollama…) đang chạy và địa chỉ trong Cài đặt → AI đúng."},
        {Provider::Gemini,
         "Không kết nối được tới Google (Gemini) (lỗi mạng 12029). Kiểm tra mạng."},
    };
    for (const Row& row : rows) {
        ScriptedTransport transport;
        transport.failure = HttpError::failed("lỗi mạng 12029");
        UsageCounts counts;
        RecordingSink sink;
        HttpRequest request;
        // Set for every row, yet only the custom server's sentence names host and port; the others
        // name the service.
        request.host = "localhost";
        request.port = 11434;
        stream_request(transport, counts, request, row.provider, CancelToken(), sink.sink());
        EXPECT_EQ(sink.events, (Events{{"error", std::string(row.expected)}}));
    }
}

// The save callback captures `this`, so a fixture must stay where it was built. `saved` is
// declared before `counts` to exist for as long as the callback may write to it.
struct CountsFixture {
    std::vector<std::string> saved;
    UsageCounts counts{
        [this](const std::filesystem::path&, std::string_view text) { saved.emplace_back(text); }};
    CountsFixture() {
        counts.load(std::filesystem::path("counts.json"), {});
        counts.record_usage("fix", "replaced", 3);
        counts.record_usage("compose", "copied", 1);
        // Drops whatever the setup saved, leaving only the saves a test's own request causes.
        saved.clear();
    }
};

// Keys come out sorted, "compose" before "fix", although they were recorded the other way round.
const std::string TAKEN = R"({"compose":{"copied":1},"fix":{"replaced":3}})";

TEST(StreamRequest, CloudCountsTravelWithTheRequest) {
    CountsFixture f;
    ScriptedTransport transport;
    transport.chunks = {"data: {\"type\":\"message_stop\"}\n\n"};
    RecordingSink sink;
    const HttpRequest request = {
        .host = "acc",
        .path = "/v1/ai/run",
        .headers = {},
        .body = R"({"lang":"ja","prompt_version":11,"task":"fix","text":"t"})"};
    stream_request(transport, f.counts, request, Provider::Cloud, CancelToken(), sink.sink());
    // Compared as text, so key order matters: "counts" sorts before "lang" and lands in front.
    EXPECT_EQ(
        transport.sent.at(0).body,
        R"({"counts":)" + TAKEN + R"(,"lang":"ja","prompt_version":11,"task":"fix","text":"t"})");
    EXPECT_EQ(sink.events, (Events{{"done", ""}}));
    // One save, of the emptied counts: a successful reply leaves nothing to put back.
    EXPECT_EQ(f.saved, std::vector<std::string>{"{}"});
    EXPECT_TRUE(f.counts.counts().empty());
}

TEST(StreamRequest, OtherProvidersTakeNoCounts) {
    CountsFixture f;
    ScriptedTransport transport;
    // The temporary recorder lives until the end of this statement, which covers the blocking
    // call.
    stream_request(transport, f.counts, with_body("{}"), Provider::OpenAI, CancelToken(),
                   RecordingSink().sink());
    EXPECT_EQ(transport.sent.at(0).body, "{}");
    EXPECT_EQ(UsageCounts::to_json(f.counts.counts()), TAKEN);
}

TEST(StreamRequest, NetworkFailurePutsCountsBack) {
    CountsFixture f;
    ScriptedTransport transport;
    transport.failure = HttpError::failed("lỗi mạng 1");
    RecordingSink sink;
    stream_request(transport, f.counts, with_body("{}"), Provider::Cloud, CancelToken(),
                   sink.sink());
    EXPECT_EQ(UsageCounts::to_json(f.counts.counts()), TAKEN);
    // Two saves in this order: counts are emptied and saved when taken, then restored and saved
    // again after the failure.
    EXPECT_EQ(f.saved, (std::vector<std::string>{"{}", TAKEN}));
    EXPECT_EQ(sink.events.size(), 1u);
}

// A reply with an error status is no network failure, so the counts stay taken and no second save
// follows.
TEST(StreamRequest, ErrorStatusLosesCounts) {
    CountsFixture f;
    ScriptedTransport transport;
    transport.status = 500;
    stream_request(transport, f.counts, with_body("{}"), Provider::Cloud, CancelToken(),
                   RecordingSink().sink());
    EXPECT_TRUE(f.counts.counts().empty());
    EXPECT_EQ(f.saved, std::vector<std::string>{"{}"});
}

TEST(StreamRequest, CancelMidStreamSendsNothingMore) {
    CountsFixture f;
    ScriptedTransport transport;
    const std::string event =
        "data: "
        "{\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n";
    // The first read holds two events, so the second is already parsed when the sink cancels and
    // has to be dropped on dispatch. The later reads are stopped by the transport.
    transport.chunks = {event + event, event, "data: {\"type\":\"message_stop\"}\n\n"};
    CancelToken cancel;
    Events events;
    stream_request(transport, f.counts, with_body("{}"), Provider::Cloud, cancel,
                   [&](std::string_view kind, std::string_view text) {
                       events.emplace_back(std::string(kind), std::string(text));
                       cancel.cancel();  // the popup closes after the first piece
                   });
    // No "done" and no "error": cancellation is the one outcome without a final event.
    EXPECT_EQ(events, (Events{{"text", "a"}}));
    EXPECT_TRUE(f.counts.counts().empty());
}

}  // namespace
}  // namespace mirtel
