// The keyboard road per key, SendInput excluded: a corpus of Vietnamese words
// typed as Telex key events (down and up, a space after each word) through
// keyboard_road with a desktop that answers at once. Prints, for each output
// set, the median and 99th percentile of the time per key-down and, when
// valgrind is installed, callgrind's count of instructions per key-down over one
// whole pass (the road and the engine; the fake desktop's own work left out): a
// repeatable figure on a shared machine.
//
//   road_bench --corpus=FILE [--passes=N]
//   road_bench --corpus=FILE --callgrind=SET   one untimed pass, run under callgrind
//
// It fails only on its own check: the text the application would show must be
// the corpus rendered, in every set.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/unicode.h"
#include "hookcore/letter_forms.h"
#include "hookcore/quiet_desk.h"
#include "hookcore/road.h"

namespace {

using namespace mirtel;

constexpr Charset SETS[] = {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3,
                            Charset::VniWindows};

class QuickDesk final : public QuietDesk {
  public:
    std::u32string screen;
    KeyboardState keyboard_state() override { return {}; }
    std::size_t send_input(std::span<const KeyEvent> events) override {
        for (const KeyEvent& e : events) {
            if (e.flags & EVENT_KEYUP) continue;
            if (e.flags & EVENT_UNICODE) {
                screen.push_back(e.scan);
            } else if (e.vk == vk::Back) {
                if (!screen.empty()) screen.pop_back();
            } else if (e.vk == vk::Space) {
                screen.push_back(U' ');
            }
        }
        return events.size();
    }
};

double percentile(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * q)];
}

std::uint16_t key_of(char c) {
    return static_cast<std::uint16_t>(c == ' ' ? vk::Space : c - 'a' + 'A');
}

struct Typist {
    explicit Typist(Charset charset) {
        LoadedConfig loaded;
        loaded.config = Config::defaults();
        loaded.config.typing.charset = charset;
        loaded.config.typing.auto_restore = false;
        state.apply_config(loaded, desk);
        letter_forms(charset);  // built once per process, before the first key
    }
    // One key, pressed and released; the screen follows what passes.
    void press(char c) {
        const std::uint16_t v = key_of(c);
        if (handle_key(state, {.vk = v, .down = true, .time = ++time}, desk).verdict ==
            Verdict::Pass)
            desk.screen.push_back(static_cast<char32_t>(c));
        handle_key(state, {.vk = v, .down = false, .time = ++time}, desk);
    }
    QuickDesk desk;
    HookState state;
    std::uint32_t time = 0;
};

// One whole pass of the corpus; callgrind counts the handle_key calls in it.
[[gnu::noinline]] void road_pass(Typist& typist, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        for (char c : word) typist.press(c);
        typist.press(' ');
    }
}

std::size_t key_downs(const std::vector<std::string>& words) {
    std::size_t n = 0;
    for (const std::string& word : words) n += word.size() + 1;
    return n;
}

// Instructions per key-down of one pass in the set, counted by callgrind running
// this program; nothing when valgrind is missing or the run fails.
std::optional<double> callgrind_per_key(const char* self, const std::string& corpus,
                                        Charset charset, std::size_t keys) {
    if (std::system("valgrind --version >/dev/null 2>&1") != 0) return std::nullopt;
    const auto out = std::filesystem::temp_directory_path() /
                     ("road_bench." + std::to_string(::getpid()) + ".callgrind");
    const std::string command =
        "valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*mirtel::handle_key*'"
        " --toggle-collect='*QuickDesk::*' --callgrind-out-file='" +
        out.string() + "' '" + self + "' '--corpus=" + corpus +
        "' --callgrind=" + std::string(charset_name(charset)) + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::optional<double> ir;
    for (std::string line; status == 0 && std::getline(in, line);) {
        if (line.rfind("summary:", 0) == 0) ir = std::stod(line.substr(8));
    }
    std::filesystem::remove(out);
    if (!ir) return std::nullopt;
    return *ir / static_cast<double>(keys);
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus;
    std::optional<Charset> callgrind;
    int passes = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--corpus=", 0) == 0) corpus = arg.substr(9);
        if (arg.rfind("--passes=", 0) == 0) passes = std::stoi(arg.substr(9));
        if (arg.rfind("--callgrind=", 0) == 0) callgrind = parse_charset(arg.substr(12));
    }
    std::ifstream in(corpus);
    if (!in) {
        std::fprintf(stderr, "road_bench: cannot read %s\n", corpus.c_str());
        return 1;
    }
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool letters = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
            return c >= 'a' && c <= 'z';
        });
        if (letters) words.push_back(line);
    }
    if (words.empty()) {
        std::fprintf(stderr, "road_bench: no words in %s\n", corpus.c_str());
        return 1;
    }
    if (callgrind) {
        Typist typist(*callgrind);
        road_pass(typist, words);
        return 0;
    }

    int status = 0;
    for (Charset charset : SETS) {
        Typist typist(charset);
        std::vector<double> ns;
        std::u32string expected;
        for (int pass = 0; pass < passes; ++pass) {
            for (const std::string& word : words) {
                for (char c : word + ' ') {
                    const std::uint16_t v = key_of(c);
                    const auto t0 = std::chrono::steady_clock::now();
                    const KeyResult down = handle_key(
                        typist.state, {.vk = v, .down = true, .time = ++typist.time}, typist.desk);
                    const auto t1 = std::chrono::steady_clock::now();
                    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
                    if (down.verdict == Verdict::Pass) typist.desk.screen.push_back(c);
                    handle_key(typist.state, {.vk = v, .down = false, .time = ++typist.time},
                               typist.desk);
                }
                if (pass == 0) {
                    const WordBuf rendered =
                        render_word(word.data(), word.size(), typist.state.engine.options);
                    expected += encode_charset(rendered.view(), charset);
                    expected += U' ';
                }
            }
            if (pass == 0 && typist.desk.screen != expected) {
                std::fprintf(stderr, "road_bench: %s output differs from the rendered corpus\n",
                             std::string(charset_name(charset)).c_str());
                status = 1;
            }
        }
        const double p50 = percentile(ns, 0.5);
        const double p99 = percentile(ns, 0.99);
        std::printf("%-18s keys %zu  per key-down: median %.0f ns  p99 %.0f ns\n",
                    std::string(charset_name(charset)).c_str(), ns.size(), p50, p99);
        std::fflush(stdout);
    }
    // The goal for the road with the engine at the shipped flags, which the bench
    // preset builds with; reported, never failed on.
    constexpr double GOAL = 400;
    std::printf("road_bench, built %s\n", MIRTEL_BUILD_FLAGS);
    for (Charset charset : SETS) {
        const std::size_t keys = key_downs(words);
        if (const auto ir = callgrind_per_key(argv[0], corpus, charset, keys)) {
            std::printf(
                "callgrind %-18s %zu key-downs, %.0f instructions per key-down (goal %.0f or "
                "fewer%s)\n",
                std::string(charset_name(charset)).c_str(), keys, *ir, GOAL,
                *ir > GOAL ? ", OVER" : "");
        } else {
            std::printf("callgrind %-18s not measured (valgrind missing or failed)\n",
                        std::string(charset_name(charset)).c_str());
        }
    }
    return status;
}
