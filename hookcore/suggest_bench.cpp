// The keyboard road per key while the suggestion list captures, SendInput
// excluded: the trigger, letters and Backspaces typed after a space, with 2,000
// macros, through handle_key with a desktop whose popup calls cost nothing.
// Prints the median and 99th percentile of the time per key-down.
//
//   suggest_bench [--rounds=N]
//
// It fails only on its own check: the list must have shown rows on every round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hookcore/quiet_desk.h"
#include "hookcore/road.h"

namespace {

using namespace mirtel;

class QuickDesk final : public QuietDesk {
  public:
    std::size_t shown = 0;
    KeyboardState keyboard_state() override { return {}; }
    void show_command_popup(std::span<const CommandRow> rows, std::size_t, CaretPos) override {
        shown += rows.empty() ? 0 : 1;
    }
    bool command_popup_visible() override { return true; }
};

std::uint16_t vk_of(char c) {
    if (c == '/') return 0xBF;
    if (c == ' ') return vk::Space;
    if (c == '<') return vk::Back;
    return static_cast<std::uint16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--rounds=")) rounds = std::atoi(argv[i] + 9);
    }
    LoadedConfig loaded;
    loaded.config.commands.enabled = true;
    loaded.config.typing.macros = true;
    loaded.macros.emplace();
    const char* stems[] = {"vn", "ng", "kh", "tr", "th", "ch", "ph", "gi"};
    for (int i = 0; i < 2000; ++i)
        loaded.macros->insert("", std::string(stems[i % 8]) + std::to_string(i),
                              "mở rộng số " + std::to_string(i));
    QuickDesk desk;
    HookState state;
    state.apply_config(loaded, desk);

    // Everything after the trigger is captured; the digit ends the capture.
    const std::string_view keys = " /nghi<<<vn<k1";
    std::vector<std::chrono::nanoseconds> samples;
    samples.reserve(static_cast<std::size_t>(rounds) * keys.size());
    std::uint32_t clock = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::size_t before = desk.shown;
        for (char c : keys) {
            const std::uint16_t v = vk_of(c);
            const auto start = std::chrono::steady_clock::now();
            handle_key(state, {.vk = v, .down = true, .time = ++clock}, desk);
            samples.push_back(std::chrono::steady_clock::now() - start);
            handle_key(state, {.vk = v, .down = false, .time = ++clock}, desk);
        }
        if (desk.shown == before) {
            std::fprintf(stderr, "the list showed no rows in round %d\n", r);
            return 1;
        }
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[static_cast<std::size_t>(static_cast<double>(samples.size() - 1) * q)];
    };
    std::printf("suggestions: %zu key-downs, median %s, p99 %s\n", samples.size(),
                compact_duration(at(0.5)).c_str(), compact_duration(at(0.99)).c_str());
    return 0;
}
