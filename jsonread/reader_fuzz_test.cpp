// A seeded run over generated JSON near the bound, and the same texts broken: the
// reader must agree with an unbounded count of the text's levels and with the
// library's own document reader, and nothing may crash (the sanitizers watch).
// MIRTEL_FUZZ_SECONDS sets the time per target (default 2).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "jsonread/reader.h"
#include "jsonread/test_levels.h"

namespace mirtel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

double fuzz_seconds() {
    if (const char* text = std::getenv("MIRTEL_FUZZ_SECONDS")) return std::atof(text);
    return 2.0;
}

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

    // A value about `depth` levels deep, members and elements beside the deep path.
    std::string value(std::size_t depth) {
        if (depth == 0) return scalar();
        const bool object = below(2) == 1;
        std::string out(1, object ? '{' : '[');
        const std::size_t items = 1 + below(4);
        const std::size_t deep = below(items);
        for (std::size_t i = 0; i < items; ++i) {
            if (i > 0) out += ',';
            if (object) out += "\"k" + std::to_string(below(3)) + "\":";
            out += i == deep ? value(depth - 1) : (below(3) == 0 ? "[]" : scalar());
        }
        out += object ? '}' : ']';
        return out;
    }

    std::string scalar() {
        static const char* const SCALARS[] = {
            "1",    "-0",   "2.5e3", "\"t\"", "\"Vi\xE1\xBB\x87t\"",
            "null", "true", "false", "{}",    "18446744073709551616"};
        return SCALARS[below(std::size(SCALARS))];
    }

    std::string broken(std::string text) {
        for (std::size_t steps = below(3); steps > 0; --steps) {
            const std::size_t at = below(text.size() + 1);
            switch (below(5)) {
                case 0:
                    text.insert(at, std::string(1 + below(40), below(2) ? '[' : '{'));
                    break;
                case 1:
                    text.insert(at, std::string(1 + below(4), below(2) ? ']' : '}'));
                    break;
                case 2:
                    text.erase(at, below(8));
                    break;
                case 3:
                    text.insert(at, below(2) ? "," : "\"a\":");
                    break;
                default:
                    if (!text.empty()) text[below(text.size())] = static_cast<char>(rng_());
                    break;
            }
        }
        return text;
    }

  private:
    std::mt19937 rng_;
};

TEST(Fuzz, TheReaderAgreesWithAnUnboundedCount) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    std::uint32_t seed = 1;
    do {
        Generator g(seed);
        const std::size_t depth = MAX_JSON_DEPTH - 4 + g.below(9);
        std::string text = g.value(depth);
        if (g.below(3) != 0) text = g.broken(std::move(text));
        const std::size_t bound = g.below(4) == 0 ? MAX_JSON_DEPTH + 1 : MAX_JSON_DEPTH;

        // How deep the text went before it ended or broke, counted without a bound.
        testing::Levels levels;
        const bool is_json = json::sax_parse(text, &levels, json::input_format_t::json, true);
        const auto read = read_json<ordered_json>(text, bound);
        ASSERT_EQ(read.ok(), is_json && levels.deepest <= bound) << "seed " << seed << ": " << text;
        if (read) {
            EXPECT_EQ(json(read.value()), json::parse(text)) << "seed " << seed;
            ASSERT_EQ(read_json<ordered_json>(read->dump(), bound)->dump(), read->dump());
        } else if (read.error().fault == JsonFault::TooDeep) {
            ASSERT_GT(levels.deepest, bound) << "seed " << seed << ": " << text;
        } else {
            // Broken before it went too deep.
            ASSERT_FALSE(is_json) << "seed " << seed << ": " << text;
            ASSERT_LE(levels.deepest, bound) << "seed " << seed << ": " << text;
        }
        ++seed;
    } while (std::chrono::steady_clock::now() < end && !::testing::Test::HasFailure());
}

}  // namespace
}  // namespace mirtel
