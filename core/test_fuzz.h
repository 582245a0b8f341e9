// Bounded, seeded fuzzing inside the test suite. Each target generates a case from
// a seed, checks it and names what went wrong; cases take the seeds first, first+1,
// ... until the time is up. A failing case is shrunk to a small input that still
// fails, and the failure names its seed so that one command repeats it:
//
//   MIRTEL_FUZZ_SECONDS  seconds per target (default 2; the longer run sets more)
//   MIRTEL_FUZZ_SEED     the first seed (default: a fixed one per target)
//   MIRTEL_FUZZ_CASES    at most this many cases (1 with a seed replays one case)
//
// A crash caught by the sanitizers cannot be shrunk in the dying process: its seed
// and input are printed as it dies.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirtel::testing {

// A small generator with the same sequence on every platform (splitmix64).
class FuzzRng {
  public:
    explicit FuzzRng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n > 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(unsigned one_in) { return below(one_in) == 0; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

  private:
    std::uint64_t state_;
};

template <class Input>
struct FuzzTarget {
    const char* name;
    std::uint64_t default_seed;
    std::function<Input(FuzzRng&)> generate;
    // What is wrong with the case, or nothing.
    std::function<std::optional<std::string>(const Input&)> check;
    // The input as the failure prints it.
    std::function<std::string(const Input&)> show;
};

namespace fuzz_detail {

inline std::optional<std::uint64_t> env_number(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::strtoull(value, nullptr, 10);
}

// What the death callback prints.
inline std::string& dying_case() {
    static std::string text;
    return text;
}

// The sanitizers end the process on the first fault; as an abort, so that the
// handler below can still name the case.
extern "C" [[gnu::used]] inline const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" [[gnu::used]] inline const char* __ubsan_default_options() {
    return "abort_on_error=1:print_stacktrace=1";
}

extern "C" inline void print_dying_case(int signal) {
    std::fprintf(stderr, "\nfuzz case that crashed: %s\n", dying_case().c_str());
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

template <class Input>
std::optional<std::string> run_check(const FuzzTarget<Input>& target, const Input& input) {
    try {
        return target.check(input);
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    } catch (...) {
        return std::string("unknown exception");
    }
}

}  // namespace fuzz_detail

// How many checks shrinking may spend on one failure.
inline constexpr int SHRINK_BUDGET = 20000;

// Shrinks a failing input with `variants` (smaller inputs first) while it still fails.
template <class Input>
Input shrink(const FuzzTarget<Input>& target, Input input,
             const std::function<std::vector<Input>(const Input&)>& variants) {
    for (int budget = SHRINK_BUDGET; budget > 0;) {
        bool smaller_found = false;
        for (auto& candidate : variants(input)) {
            if (--budget <= 0) break;
            if (fuzz_detail::run_check(target, candidate)) {
                input = std::move(candidate);
                smaller_found = true;
                break;
            }
        }
        if (!smaller_found) break;
    }
    return input;
}

// Shrinks a failing sequence by removing pieces, halves first, down to single
// elements, as long as it still fails.
template <class Seq>
Seq shrink_sequence(const FuzzTarget<Seq>& target, Seq input) {
    int budget = SHRINK_BUDGET;
    for (std::size_t chunk = input.size() / 2; chunk >= 1 && budget > 0;) {
        bool removed = false;
        for (std::size_t at = 0; at + chunk <= input.size() && budget > 0; --budget) {
            Seq shorter = input;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                          shorter.begin() + static_cast<std::ptrdiff_t>(at + chunk));
            if (fuzz_detail::run_check(target, shorter)) {
                input = std::move(shorter);
                removed = true;
            } else {
                at += chunk;
            }
        }
        if (!removed) chunk /= 2;
        if (chunk > input.size() / 2 && input.size() > 1) chunk = input.size() / 2;
    }
    return input;
}

// Runs the target for the configured time; a failure is reported as a test failure
// naming the seed and the input `minimise` makes of it.
template <class Input>
void run_fuzz(const FuzzTarget<Input>& target, const std::function<Input(const Input&)>& minimise) {
    using Clock = std::chrono::steady_clock;
    const std::uint64_t first =
        fuzz_detail::env_number("MIRTEL_FUZZ_SEED").value_or(target.default_seed);
    const double seconds =
        static_cast<double>(fuzz_detail::env_number("MIRTEL_FUZZ_SECONDS").value_or(2));
    const std::uint64_t max_cases =
        fuzz_detail::env_number("MIRTEL_FUZZ_CASES").value_or(UINT64_MAX);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers report faults themselves and then abort.
    std::signal(SIGABRT, fuzz_detail::print_dying_case);
#else
    for (const int signal : {SIGABRT, SIGSEGV, SIGFPE, SIGILL}) {
        std::signal(signal, fuzz_detail::print_dying_case);
    }
#endif
    const auto start = Clock::now();
    std::uint64_t cases = 0;
    for (std::uint64_t seed = first; cases < max_cases; ++seed, ++cases) {
        if ((cases & 15) == 0 &&
            std::chrono::duration<double>(Clock::now() - start).count() >= seconds)
            break;
        FuzzRng rng(seed);
        const Input input = target.generate(rng);
        fuzz_detail::dying_case() = "seed " + std::to_string(seed) + ": " + target.show(input);
        if (auto failure = fuzz_detail::run_check(target, input)) {
            const Input minimal = minimise(input);
            const auto why = fuzz_detail::run_check(target, minimal);
            ADD_FAILURE() << target.name << " failed at seed " << seed
                          << " (MIRTEL_FUZZ_SEED=" << seed
                          << " MIRTEL_FUZZ_CASES=1 repeats it): " << *failure
                          << "\nminimal input: " << target.show(minimal)
                          << "\nwhich fails with: " << why.value_or("(no longer fails)");
            return;
        }
    }
    fuzz_detail::dying_case().clear();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = took > 0 ? static_cast<double>(cases) / took : 0;
    std::printf("fuzz %s: %llu cases from seed %llu in %.2f s, %.0f per second\n", target.name,
                static_cast<unsigned long long>(cases), static_cast<unsigned long long>(first),
                took, rate);
    ::testing::Test::RecordProperty("cases_per_second",
                                    std::to_string(static_cast<long long>(rate)));
}

// Sequences (strings, vectors) shrink by removing pieces.
template <class Seq>
void run_fuzz(const FuzzTarget<Seq>& target) {
    run_fuzz<Seq>(target, [&target](const Seq& s) { return shrink_sequence(target, s); });
}

// Bytes for a failure message: printable ASCII as it is, everything else escaped.
inline std::string escaped(std::string_view bytes, std::size_t limit = 2000) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\\' || b == '"') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\n') {
            out += "\\n";
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out + "\"";
}

}  // namespace mirtel::testing
