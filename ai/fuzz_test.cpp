// A seeded mutation run over the recorded streams, feedback answers and counts
// files: nothing may crash (the sanitizers watch) and the sink rules must hold.
// MIRTEL_FUZZ_SECONDS sets the time per target (default 2).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "ai/counts.h"
#include "ai/feedback.h"
#include "ai/sse_event_oracle.h"
#include "ai/stream.h"
#include "ai/stream_test_kit.h"

namespace mirtel {
namespace {

using Clock = std::chrono::steady_clock;

// Text that atof cannot read counts as 0 seconds, which still gives one pass, because
// run_for_a_while looks at the clock after the body.
double fuzz_seconds() {
    if (const char* text = std::getenv("MIRTEL_FUZZ_SECONDS")) return std::atof(text);
    return 2.0;
}

// Each pass builds its own Mutator, and the base text, the edits and the chunk sizes are all drawn
// from that one generator. A failing seed can so be run alone in the same build; adding or moving
// a draw changes the input that a seed stands for.
class Mutator {
  public:
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // A value from 0 to n - 1; an n of 0 gives 0 instead of a remainder by zero, so callers may
    // pass the size of an empty text.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

    // Applies one to four edits, each to the result of the one before. `others` must not be empty,
    // since the splice in case 7 takes an element of it without asking.
    std::string mutate(std::string text, const std::vector<std::string>& others) {
        const std::size_t steps = 1 + below(4);
        for (std::size_t s = 0; s < steps; ++s) {
            // Runs from 0 to the size inclusive, so "abc" gives 0 to 3 and an insertion can land
            // at the very end. It never passes the size, so the resize below can only shorten and
            // erase and insert stay in range.
            const std::size_t at = below(text.size() + 1);
            switch (below(9)) {
                case 0:
                    if (!text.empty()) text[below(text.size())] = static_cast<char>(rng_());
                    break;
                case 1:
                    text.resize(at);
                    break;
                case 2:
                    text.erase(at, below(32));
                    break;
                case 3:
                    text.insert(at, below(2) ? "\n" : "\r\n\n");
                    break;
                case 4: {
                    // Up to 5000 brackets that nothing closes, which drives a reader that recurses
                    // per level deep into its stack.
                    const std::size_t depth = 1 + below(5000);
                    text.insert(at, std::string(depth, below(2) ? '[' : '{'));
                    break;
                }
                case 5:
                    // One number beyond the range of a double, one integer beyond 64 bits.
                    text.insert(at, below(2) ? "1e999999" : "-123456789012345678901234567890");
                    break;
                case 6:
                    // substr copies before the insertion starts, so the text can be its own
                    // source.
                    text.insert(at, text.substr(below(text.size() + 1), below(64)));
                    break;
                case 7: {
                    const std::string& other = others[below(others.size())];
                    text.insert(at, other.substr(below(other.size() + 1), below(200)));
                    break;
                }
                default:
                    text.insert(at, below(2) ? "data: " : "\"error\":");
                    break;
            }
        }
        return text;
    }

    // Joined again, the chunks give the text exactly; an empty text gives none. Half of the draws
    // are 1 to 8 bytes, which splits lines and multi-byte characters across deliveries, the rest 1
    // to 4096.
    std::vector<std::string> chunks(const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = 1 + below(below(2) ? 8 : 4096);
            out.push_back(text.substr(at, n));
            at += n;
        }
        return out;
    }

  private:
    std::mt19937 rng_;
};

template <class Body>
void run_for_a_while(Body body) {
    const auto end = Clock::now() + std::chrono::duration<double>(fuzz_seconds());
    std::uint32_t seed = 1;
    // An ASSERT leaves only the body, so HasFailure is what ends the loop at the first bad seed.
    do {
        body(seed++);
    } while (Clock::now() < end && !::testing::Test::HasFailure());
}

TEST(Fuzz, StreamsKeepTheSinkRules) {
    std::vector<std::string> seeds;
    for (const auto& stream : testing::recorded_streams()) seeds.emplace_back(stream.bytes);
    const auto& streams = testing::recorded_streams();
    run_for_a_while([&](std::uint32_t seed) {
        Mutator m(seed);
        const auto& base = streams[m.below(streams.size())];
        testing::ScriptedTransport transport;
        // The status is kept and only the bytes are mutated, so a recorded error answer is still
        // delivered as one.
        transport.status = base.status;
        transport.chunks = m.chunks(m.mutate(base.bytes, seeds));
        UsageCounts counts;
        testing::RecordingSink sink;
        stream_request(transport, counts, HttpRequest{}, base.provider, CancelToken(), sink.sink());
        const auto broken = testing::broken_sink_rule(sink.events);
        ASSERT_FALSE(broken) << "seed " << seed << ": " << *broken;
        ASSERT_FALSE(sink.events.empty()) << "seed " << seed;
        const std::string& last = sink.events.back().first;
        ASSERT_TRUE(last == "done" || last == "error") << "seed " << seed;
    });
}

// The streaming reader of one event against the document reader, on the data of
// the recorded streams mutated.
TEST(Fuzz, EventReaderAgreesWithTheDocumentReader) {
    std::vector<std::string> seeds;
    for (const auto& stream : testing::recorded_streams()) {
        std::string_view rest = stream.bytes;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            // Drops the six bytes of the prefix and keeps the brace: data: {"a":1} becomes
            // {"a":1}.
            if (line.starts_with("data: {")) seeds.emplace_back(line.substr(6));
            // Must come before the remove_prefix: npos + 1 wraps to 0, nothing would be removed
            // and the loop would never end.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    constexpr Provider providers[] = {Provider::Cloud, Provider::Anthropic, Provider::OpenAI,
                                      Provider::Gemini, Provider::Custom};
    run_for_a_while([&](std::uint32_t seed) {
        Mutator m(seed);
        const std::string data = m.mutate(seeds[m.below(seeds.size())], seeds);
        // Drawn apart from the text, so one vendor's event is also read as another's.
        const Provider provider = providers[m.below(std::size(providers))];
        ASSERT_EQ(read_event_data(provider, data),
                  testing::read_event_data_from_document(provider, data))
            << "seed " << seed << ", " << name(provider) << ": " << data;
    });
}

TEST(Fuzz, FeedbackReaderNeverBreaks) {
    // A plain answer, an array after prose with a stray closing brace, and a fenced answer with a
    // missing kind and an empty quote.
    const std::vector<std::string> seeds = {
        R"({"overall":"Tốt.","items":[{"kind":"spelling","quote":"ko","suggest":"không","why":"vì"}]})",
        R"(Góp ý: ["x",[["style","a","b","c",true],{"found":false,"z":{"q":[1,2,{}]}}]] })",
        R"(```json
{"items":[{"quote":"đi học","suggest":"đến lớp"},{"kind":"structure","quote":"","suggest":"s"}],"overall":"o"}
```)",
    };
    run_for_a_while([&](std::uint32_t seed) {
        Mutator m(seed);
        const std::string answer = m.mutate(seeds[m.below(seeds.size())], seeds);
        const std::string original = "em ko đi học\r\nhôm nay";
        if (const auto feedback = read_feedback(original, answer)) {
            ASSERT_LE(feedback->items.size(), MAX_FEEDBACK_ITEMS) << "seed " << seed;
            std::vector<bool> chosen(feedback->items.size(), true);
            (void)apply_feedback(original, feedback->items, chosen);
            for (const Item& item : feedback->items)
                ASSERT_TRUE(item.kind == "spelling" || item.kind == "style" ||
                            item.kind == "structure");
        }
        (void)read_items(answer);
    });
}

TEST(Fuzz, CountsLoaderNeverBreaks) {
    const std::vector<std::string> seeds = {
        R"({"fix":{"replaced":5,"copied":1000},"compose":{}})",
        " {\"to-english\":{\"undo\":4294967295}} \n",
        "{}",
    };
    run_for_a_while([&](std::uint32_t seed) {
        Mutator m(seed);
        const std::string text = m.mutate(seeds[m.below(seeds.size())], seeds);
        // The loaded counts are compared, not the text, so spacing and key order may differ. A
        // second load that fails also breaks the equality, as an empty optional equals no filled
        // one.
        if (const auto counts = parse_counts(text)) {
            // What loads, saves and loads back the same.
            ASSERT_EQ(parse_counts(UsageCounts::to_json(*counts)), counts) << "seed " << seed;
        }
    });
}

}  // namespace
}  // namespace mirtel
