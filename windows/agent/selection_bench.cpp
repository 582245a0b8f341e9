// Under Wine: the time from a selection hotkey's WM_HOTKEY reaching the hook
// thread to the rewritten text standing selected in an edit control of another
// process (median and 99th percentile; target median under 250 ms), and the time
// the hook thread spends on one WM_HOTKEY (it only starts a thread; under 1 ms).
// The hotkey message is posted to the hook thread directly, so the figures leave
// out the X server and xdotool.
//
//   selection_bench.exe [presses]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/compat/hook.h"
#include "hookcore/selection_plan.h"
#include "testkit/editwin.h"

namespace {

using namespace mirtel;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * q)];
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool idle() {
    if (!CLIPBOARD_LOCK.try_lock()) return false;
    CLIPBOARD_LOCK.unlock();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    auto channel = make_config_channel();
    LoadedConfig loaded;
    loaded.config = Config::defaults();
    loaded.config.keys.change_case = "ctrl+alt+c";
    std::thread hook([loaded, receiver = std::move(channel.receiver)]() mutable {
        (void)run_hook_thread(std::move(receiver), loaded, {}, {}, false);
    });
    if (!testkit::wait_until([] { return HOOK_THREAD_ID.load() != 0; })) return 1;

    testkit::EditWindow edit;
    if (!edit.open()) {
        std::fprintf(stderr, "the edit window did not open\n");
        return 1;
    }
    const wchar_t* cycle[] = {L"Việt Nam", L"VIỆT NAM", L"việt nam"};
    edit.set_text(L"việt nam");
    edit.select(0, 8);
    std::vector<double> rewritten;
    for (int i = 0; i < presses; ++i) {
        const auto t0 = Clock::now();
        PostThreadMessageW(HOOK_THREAD_ID.load(), WM_HOTKEY, 0x4D01, 0);
        if (!edit.wait_for(cycle[i % 3], 0, 8)) {
            std::fprintf(stderr, "press %d: the text did not change\n", i);
            return 1;
        }
        rewritten.push_back(ms_since(t0));
        testkit::wait_until(idle);
    }
    std::printf("rewritten and reselected: median %.1f ms, p99 %.1f ms (%d presses)\n",
                percentile(rewritten, 0.5), percentile(rewritten, 0.99), presses);

    // The hook thread's share: a WM_HOTKEY with an unknown id starts a thread that
    // does nothing, timed by the round trip of a sent message behind it.
    const std::u16string cls = to_wide(AGENT_WINDOW_CLASS);
    const HWND agent = FindWindowExW(HWND_MESSAGE, nullptr,
                                     reinterpret_cast<const wchar_t*>(cls.c_str()), nullptr);
    std::vector<double> handled;
    std::vector<double> round_trip;  // the same without the WM_HOTKEY
    for (int i = 0; i < 200 && agent != nullptr; ++i) {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r);
        const auto t1 = Clock::now();
        SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r);
        round_trip.push_back(ms_since(t1));
        DWORD_PTR result = 0;
        SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
        const auto t0 = Clock::now();
        PostThreadMessageW(HOOK_THREAD_ID.load(), WM_HOTKEY, 0x4D7F, 0);
        SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
        handled.push_back(ms_since(t0));
    }
    if (!handled.empty()) {
        std::printf(
            "WM_HOTKEY on the hook thread (with a round trip): median %.3f ms, p99 %.3f ms\n",
            percentile(handled, 0.5), percentile(handled, 0.99));
        std::printf("the round trip alone: median %.3f ms\n", percentile(round_trip, 0.5));
    }
    PostThreadMessageW(HOOK_THREAD_ID.load(), WM_QUIT, 0, 0);
    hook.join();
    return 0;
}
