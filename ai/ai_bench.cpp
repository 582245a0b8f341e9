// The AI core's hot paths:
//   - parser and dispatch over a 1 MB stream of small OpenAI events in 16 KiB reads
//     (target: at least 50 MB/s);
//   - one event of 32 KiB to 960 KiB arriving in 1 KiB reads: the time grows with
//     the size, not its square (only new bytes are searched);
//   - diff_pieces of two unrelated 8000-character texts (target: under 100 ms);
//   - sensitive_labels and answer_warning on 8000 characters (target: under 1 ms).
//
//   ai_bench [benchmark flags]
//
// It fails only on its own checks: every stream yields its text and one "done".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ai/checks.h"
#include "ai/diff.h"
#include "ai/stream.h"

namespace {

using namespace mirtel;

std::string small_events;
std::size_t small_event_count = 0;
std::string vietnamese_a;
std::string vietnamese_b;

std::string make_text(unsigned seed, std::size_t chars) {
    static const std::vector<std::string> words = {"Xin",  "chào", "các", "bạn",  "hôm", "nay",
                                                   "trời", "đẹp",  "quá", "12",   "đi",  "học",
                                                   ",",    ".",    "\n",  "ngày", "mai", "gặp"};
    std::string text;
    std::size_t count = 0;
    unsigned x = seed;
    while (count < chars) {
        x = x * 1103515245u + 12345u;
        const std::string& word = words[(x >> 16) % words.size()];
        text += word;
        text += ' ';
        count += word.size() + 1;  // close enough: the bench needs size, not exactness
    }
    return text;
}

struct Played {
    std::size_t texts = 0;
    std::size_t dones = 0;
};

Played play(const std::string& stream, std::size_t read_size) {
    SseParser parser(Provider::OpenAI);
    DispatchState state{.provider = Provider::OpenAI, .cancel = CancelToken(), .finished = false};
    Played played;
    const EventSink sink = [&played](std::string_view kind, std::string_view) {
        if (kind == "text") ++played.texts;
        if (kind == "done") ++played.dones;
    };
    for (std::size_t at = 0; at < stream.size(); at += read_size)
        dispatch_events(parser.feed(std::string_view(stream).substr(at, read_size)), state, sink);
    dispatch_events(parser.feed("\n\n"), state, sink);
    return played;
}

std::string one_big_event(std::size_t bytes) {
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(bytes, 'x') +
           "\"}}]}\n\ndata: [DONE]\n\n";
}

bool setup() {
    while (small_events.size() < 1000000) {
        small_events += "data: {\"choices\":[{\"delta\":{\"content\":\"từ " +
                        std::to_string(small_event_count++) + "\"},\"finish_reason\":null}]}\n\n";
    }
    small_events += "data: [DONE]\n\n";
    const Played small = play(small_events, 16384);
    if (small.texts != small_event_count || small.dones != 1) {
        std::fprintf(stderr, "the small-event stream gave %zu texts\n", small.texts);
        return false;
    }
    const Played big = play(one_big_event(512 * 1024), 1024);
    if (big.texts != 1 || big.dones != 1) {
        std::fprintf(stderr, "the big event was not read\n");
        return false;
    }
    vietnamese_a = make_text(1, 8000);
    vietnamese_b = make_text(2, 8000);
    return true;
}

void BM_SmallEvents(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(play(small_events, 16384));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * small_events.size()));
}
BENCHMARK(BM_SmallEvents)->Unit(benchmark::kMillisecond);

void BM_OneBigEvent(benchmark::State& state) {
    const std::string stream = one_big_event(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(play(stream, 1024));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_OneBigEvent)->Arg(32)->Arg(128)->Arg(512)->Arg(960)->Unit(benchmark::kMillisecond);

void BM_DiffUnrelated8000(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(diff_pieces(vietnamese_a, vietnamese_b));
}
BENCHMARK(BM_DiffUnrelated8000)->Unit(benchmark::kMillisecond);

void BM_SensitiveAndWarning8000(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(sensitive_labels(vietnamese_a));
        benchmark::DoNotOptimize(answer_warning(vietnamese_a, vietnamese_b));
    }
}
BENCHMARK(BM_SensitiveAndWarning8000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!setup()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
