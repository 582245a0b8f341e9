// Under Wine, with real key presses: the time the keyboard hook spends per key
// (the engine road with its SendInput call, as --stats measures it) and the delay
// from a key press to its text arriving in the test window, against the same
// press with the agent in English mode (the hook passes the key untouched).
// With a renewal interval the hooks are renewed that often (the agent renews them
// every 5 s while another program is in front); 0 renews them never.
//
//   hook_bench.exe [words] [renewal-ms]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "agent/compat/hook.h"
#include "testkit/testkit.h"

namespace {

using namespace mirtel;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * q)];
}

// Presses one key at a time and times its arrival (the window's count of
// characters received grows).
std::vector<double> arrival_ms(testkit::TestWindow& window, const std::string& keys) {
    std::vector<double> ms;
    for (char c : keys) {
        const std::size_t before = window.char_count();
        const auto t0 = Clock::now();
        if (!testkit::type_text(std::string(1, c), testkit::Millis{0})) break;
        if (!testkit::wait_until([&] { return window.char_count() > before; },
                                 testkit::Millis{3000}))
            continue;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    const int words = argc > 1 ? std::atoi(argv[1]) : 40;
    const int renewal_ms = argc > 2 ? std::atoi(argv[2]) : 0;
    std::atomic<int> renewals{0};
    HookRenewal renewal;
    renewal.interval = std::chrono::milliseconds{renewal_ms > 0 ? renewal_ms : 24 * 3600 * 1000};
    renewal.renewed = [&] { ++renewals; };
    ConfigChannel channel = make_config_channel();
    LoadedConfig loaded;
    loaded.config = Config::defaults();
    std::thread hook([&, receiver = std::move(channel.receiver)]() mutable {
        // Prints the --stats report at the end.
        (void)run_hook_thread(std::move(receiver), loaded, {}, {}, true, renewal);
    });
    const std::u16string cls = to_wide(AGENT_WINDOW_CLASS);
    HWND agent = nullptr;
    testkit::wait_until([&] {
        return (agent = FindWindowExW(HWND_MESSAGE, nullptr,
                                      reinterpret_cast<const wchar_t*>(cls.c_str()), nullptr)) !=
               nullptr;
    });
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer);

    int status = 0;
    {
        testkit::TestWindow window;
        if (!window.open()) {
            std::puts("hook_bench: no test window");
            status = 1;
        } else {
            std::string sentence;
            for (int i = 0; i < words; ++i) sentence += "tieengs Vieetj ";
            const auto t0 = Clock::now();
            testkit::type_text(sentence, testkit::Millis{5});
            std::wstring expected;
            for (int i = 0; i < words; ++i) expected += L"tiếng Việt ";
            if (!window.wait_for_text(expected, testkit::Millis{60000})) status = 1;
            const double total =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::printf("typed %zu keys in %.0f ms\n", sentence.size(), total);

            window.clear();
            const std::vector<double> vietnamese = arrival_ms(window, "tieengs vieetj ddax gox ");
            PostThreadMessageW(HOOK_THREAD_ID.load(), WM_HOOK_TOGGLE, 0, 0);
            SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer);
            window.clear();
            const std::vector<double> english = arrival_ms(window, "tieengs vieetj ddax gox ");
            if (!vietnamese.empty() && !english.empty()) {
                std::printf(
                    "key press to text, Vietnamese: median %.2f ms  p99 %.2f ms (%zu keys)\n",
                    percentile(vietnamese, 0.5), percentile(vietnamese, 0.99), vietnamese.size());
                std::printf(
                    "key press to text, hook passing: median %.2f ms  p99 %.2f ms (%zu keys)\n",
                    percentile(english, 0.5), percentile(english, 0.99), english.size());
            }
        }
    }
    PostThreadMessageW(HOOK_THREAD_ID.load(), WM_QUIT, 0, 0);
    hook.join();
    std::printf("hook renewals: %d (every %d ms)\n", renewals.load(), renewal_ms);
    return status;
}
