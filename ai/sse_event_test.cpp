/*
 * Checks the streaming reader in two ways. The first test runs a table of unusual JSON through it
 * and through the whole-document reader, for each provider, and demands equal event vectors. The
 * second fixes a few results as literal values, so that a mistake shared by both readers, or a
 * changed message, still shows. Equality covers kind, text and order.
 */
#include "ai/sse_event.h"

#include <gtest/gtest.h>

#include "ai/sse_event_oracle.h"
#include "ai/stream_test_kit.h"

namespace mirtel {
namespace {

// Cloud and Anthropic share one dialect, as do OpenAI and Custom, but each is listed because the
// display name ends up in error messages. A provider added to the enum must be added here too, or
// the comparison silently skips it.
constexpr Provider ALL_PROVIDERS[] = {Provider::Cloud, Provider::Anthropic, Provider::OpenAI,
                                      Provider::Gemini, Provider::Custom};

// Shapes the document reader handles by its own rules: keys met twice (the last
// wins), values of other types, extra elements, unread nesting.
TEST(ReadEventData, AgreesWithTheDocumentReaderOnOddShapes) {
    // The table needs no expected values, since the oracle supplies them; a new shape is one more
    // line. For example, {"type":"message_stop","type":null} gives no event for Anthropic, because
    // the last type is null and so not a string, while the same pair in the other order would give
    // Done.
    const std::string_view data[] = {
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}})",
        R"({"delta":{"type":"text_delta","text":"a"},"type":"content_block_delta"})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a"},"delta":5})",
        R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"a","text":7}})",
        R"({"type":"x","type":"message_stop"})",
        R"({"type":"message_stop","type":null})",
        R"({"type":"message_delta","delta":{"stop_reason":"refusal"}})",
        R"({"type":"message_delta","delta":{"stop_reason":"max_tokens","stop_reason":"end"}})",
        R"({"error":null})",
        R"({"error":{"type":"overloaded_error","type":"other"}})",
        R"({"x":{"error":"nested"}})",
        R"([{"error":"in an array"}])",
        R"({"choices":[{"delta":{"content":"a"},"finish_reason":"length"},{"delta":{"content":"b"}}]})",
        R"({"choices":[[{"delta":{"content":"a"}}]]})",
        R"({"choices":[{"delta":{"content":"a"}}],"choices":[]})",
        R"({"choices":[{"delta":{"content":"a"},"delta":{"role":"x"}}]})",
        R"({"choices":{"0":{"delta":{"content":"a"}}}})",
        R"({"choices":[5,{"delta":{"content":"a"}}]})",
        R"({"choices":[{"delta":{"content":{"x":"a"}},"finish_reason":"content_filter"}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"},7,[{"text":"z"}],{"text":"b","thought":true},{"thought":true,"thought":false,"text":"c"}]},"finishReason":"MAX_TOKENS"}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"content":{"parts":"no"}}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}],"parts":[{"text":"b"}]}}]})",
        R"({"candidates":[{"content":{"parts":[{"text":"a","thought":"true"}]}}],"candidates":[{"finishReason":"SAFETY"}]})",
        R"({"promptFeedback":{"blockReason":"OTHER"},"promptFeedback":{}})",
        R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"RECITATION"}]})",
        R"({"candidates":[{"finishReason":"SPII","finishReason":"STOP"}]})",
        R"({"candidates":[{"finishReason":"STOP","finishReason":"OTHER"}]})",
        R"({"candidates":[{"finishReason":5}]})",
        R"({"candidates":[{"finishReason":""}]})",
        R"({"candidates":[{"finishReason":"STOP"},{"finishReason":"OTHER"}]})",
        R"({"type":"message_delta","delta":{"stop_reason":"model_context_window_exceeded"}})",
        R"({"object":"error","message":"m"})",
        R"({"object":"error","object":"chat.completion.chunk","choices":[{"delta":{"content":"a"}}]})",
        R"({"object":"chat.completion.chunk","object":"error"})",
        R"({"object":["error"],"message":"m"})",
        R"({"x":{"object":"error","message":"nested"}})",
        R"({"object":"error","error":{"type":"overloaded_error"}})",
        R"({"promptFeedback":{"blockReason":5},"candidates":[{"content":{"parts":[{"text":"a"}]}}]})",
        R"({"deep":[[[[{"choices":[{"delta":{"content":"x"}}]}]]]],"choices":[{"delta":{"content":"y"}}]})",
        R"({"choices":[{"delta":{"content":""}}]})",
        R"("just a string")",
        R"({"choices":[{"delta":{"content":"a"}}]} trailing)",
    };
    for (std::string_view d : data) {
        // Each string goes to each provider, not just the one whose shape it has. That also checks
        // that a dialect ignores foreign fields, such as Gemini data read as OpenAI.
        for (Provider provider : ALL_PROVIDERS) {
            // The provider and the data are printed on failure, since the loops share a single
            // assertion line.
            EXPECT_EQ(read_event_data(provider, d),
                      testing::read_event_data_from_document(provider, d))
                << name(provider) << ": " << d;
        }
    }
}

TEST(ReadEventData, SomeReadingsSpelledOut) {
    // The part marked as a thought is dropped, so "b" never appears, and the cut follows the text
    // that came with it.
    EXPECT_EQ(
        read_event_data(
            Provider::Gemini,
            R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b","thought":true}]},"finishReason":"MAX_TOKENS"}]})"),
        (std::vector{StreamEvent::make_text("a"), StreamEvent::cut()}));
    // The second delta replaces the first. A delta of 5 is no object, so it has no content, and
    // the "a" already passed must not leak out.
    EXPECT_EQ(
        read_event_data(Provider::OpenAI, R"({"choices":[{"delta":{"content":"a"},"delta":5}]})"),
        std::vector<StreamEvent>{});
    // There is no "error" key here: "object":"error" makes it an error and the top-level message
    // supplies the text. The extra "type" has no effect.
    EXPECT_EQ(read_event_data(Provider::Custom,
                              R"({"object":"error","message":"m","type":"BadRequestError"})"),
              std::vector{StreamEvent::error("Máy chủ tùy chỉnh báo lỗi: m")});
    // SPII has no wording of its own, so the raw reason is quoted in the general block message.
    EXPECT_EQ(read_event_data(Provider::Gemini, R"({"candidates":[{"finishReason":"SPII"}]})"),
              std::vector{StreamEvent::error("Google (Gemini) chặn đoạn chữ này (SPII).")});
    // An overloaded server gets its own message even though the error object carries no "message".
    EXPECT_EQ(
        read_event_data(Provider::Anthropic, R"({"error":{"type":"overloaded_error"}})"),
        std::vector{StreamEvent::error("Máy chủ Anthropic (Claude) đang quá tải. Thử lại sau.")});
}

}  // namespace
}  // namespace mirtel
