// The keyboard road per key, SendInput excluded: a corpus of Vietnamese words
// typed as Telex key events (down and up, a space after each word) through
// keyboard_road with a desktop that answers at once. Prints the median and 99th
// percentile of the time per key-down for each output set.
//
//   road_bench --corpus=FILE [--passes=N]
//
// It fails only on its own check: the text the application would show must be
// the corpus rendered, in every set.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/unicode.h"
#include "hookcore/state.h"

namespace {

using namespace mirtel;

class QuickDesk final : public Desk {
  public:
    std::u32string screen;
    bool key_down_now(std::uint16_t) override { return false; }
    bool caps_lock_on() override { return false; }
    WindowId foreground_window() override { return 1; }
    std::uint32_t window_process(WindowId) override { return 1; }
    bool is_fullscreen_window(WindowId) override { return false; }
    bool focused_password_edit(WindowId) override { return false; }
    std::string process_image_name(WindowId) override { return "notepad.exe"; }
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
    void post_to_bar(std::uint32_t, std::uintptr_t, std::intptr_t) override {}
    void unregister_hotkey(int) override {}
    bool register_hotkey(int, Hotkey) override { return true; }
    void report(std::string_view) override {}
};

double percentile(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * q)];
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus;
    int passes = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--corpus=", 0) == 0) corpus = arg.substr(9);
        if (arg.rfind("--passes=", 0) == 0) passes = std::stoi(arg.substr(9));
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

    int status = 0;
    for (Charset charset :
         {Charset::Unicode, Charset::UnicodeComposite, Charset::Tcvn3, Charset::VniWindows}) {
        QuickDesk desk;
        HookState state;
        LoadedConfig loaded;
        loaded.config = Config::defaults();
        loaded.config.typing.charset = charset;
        loaded.config.typing.auto_restore = false;
        state.apply_config(loaded, desk);
        std::vector<double> ns;
        std::u32string expected;
        for (int pass = 0; pass < passes; ++pass) {
            for (const std::string& word : words) {
                for (char c : word + ' ') {
                    const auto v = static_cast<std::uint16_t>(c == ' ' ? vk::Space : c - 'a' + 'A');
                    const KeyInput down{.vk = v, .scan = 0, .flags = 0, .extra = 0, .down = true};
                    const auto t0 = std::chrono::steady_clock::now();
                    const Verdict verdict = keyboard_road(state, down, desk);
                    const auto t1 = std::chrono::steady_clock::now();
                    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
                    if (verdict == Verdict::Pass)
                        desk.screen.push_back(c == ' ' ? U' ' : static_cast<char32_t>(c));
                    keyboard_road(
                        state, {.vk = v, .scan = 0, .flags = 0, .extra = 0, .down = false}, desk);
                }
                if (pass == 0) {
                    const WordBuf rendered =
                        render_word(word.data(), word.size(), state.engine.options);
                    expected += encode_charset(rendered.view(), charset);
                    expected += U' ';
                }
            }
            if (pass == 0 && desk.screen != expected) {
                std::fprintf(stderr, "road_bench: %s output differs from the rendered corpus\n",
                             std::string(charset_name(charset)).c_str());
                status = 1;
            }
        }
        const double p50 = percentile(ns, 0.5);
        const double p99 = percentile(ns, 0.99);
        std::printf("%-18s keys %zu  per key-down: median %.0f ns  p99 %.0f ns\n",
                    std::string(charset_name(charset)).c_str(), ns.size(), p50, p99);
    }
    return status;
}
