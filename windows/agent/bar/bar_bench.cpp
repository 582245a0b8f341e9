// Figures of the AI bar under Wine: the selection check as the selection timer
// runs it (foreground process, the configuration loaded afresh, the notification
// state, UI Automation's selection) with another process's edit window in front,
// and one paint of the bar at 200 % (the off-screen bitmap and its one BitBlt) for
// the widest strips. Prints medians; fails only when it cannot run.
//
//   bar_bench.exe [--rounds=N]
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/bar/bar_gdi.h"
#include "agent/bar/bar_icon.h"
#include "agent/bar/bar_paint.h"
#include "agent/bar/bar_selection.h"
#include "aibar/bar_layout.h"
#include "testkit/editwin.h"
#include "testkit/testkit.h"

namespace {

using namespace mirtel;
using Clock = std::chrono::steady_clock;

// Times each run of `body` on its own and returns the middle of the sorted times, so a few slow
// rounds hardly move the figure. `rounds` must be at least 1, or the index would have no element.
// An even count takes the upper middle: 200 rounds give index 100, the 101st smallest.
template <class Body>
double median_ms(int rounds, Body body) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// No message loop runs for this window and painting goes straight to its DC, so the default window
// procedure is enough. Null when the window cannot be created.
HWND target_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MirtelBarBench";
    RegisterClassW(&wc);
    return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"MirtelBarBench", L"", WS_POPUP, 0,
                           0, 900, 700, nullptr, nullptr, wc.hInstance, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The printed lines hold UTF-8 such as ×, which another console code page would garble.
    SetConsoleOutputCP(CP_UTF8);
    int rounds = 200;
    // atoi gives 0 for text that is no number, and max lifts 0 or a negative count to 1, which
    // median_ms needs. The last --rounds wins.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    // Declared before everything that uses COM, so it is left last: the icon is decoded through
    // WIC and the selection check is given a UI Automation object.
    const ComScope com(COINIT_MULTITHREADED);

    // One paint at 200 %.
    const HWND window = target_window();
    if (window == nullptr) {
        std::puts("bar_bench: no window");
        return 1;
    }
    BarFonts fonts;
    GdiBarMeasure measure(fonts);
    BarIcon icon(GetModuleHandleW(nullptr));
    const BarRect work{0, 0, 1920, 1080};
    const struct {
        const char* name;
        BarState state;
    } strips[] = {
        {"Offer", BarState::offer()},
        {"Answer", BarState::answer("Xin chào, đây là câu trả lời ngắn của AI cho đoạn chữ đã "
                                    "chọn, đủ dài để xuống dòng vài lần trong khung.")},
        {"Notice", BarState::notice("Đoạn chữ dài quá 8000 ký tự.", std::string("ai"))},
    };
    HDC dc = GetDC(window);
    for (const auto& strip : strips) {
        // 192 DPI is twice the standard 96, hence 200 %. Layout and steps are built once outside
        // the timed body, so measuring text is not part of the figure.
        const BarLayout layout = bar_layout(strip.state, BarPoint{200, 200}, 192, work, measure);
        const std::vector<BarPaintStep> steps = bar_paint(strip.state, layout, std::size_t{0});
        // GDI may queue calls, so the flush inside the body makes each round pay for its own
        // drawing. Fonts and the decoded icon stay cached between rounds; the median hides the
        // round that fills them.
        const double ms = median_ms(rounds, [&] {
            paint_bar(dc, layout.window.width(), layout.window.height(), steps, layout.font_px,
                      fonts, icon);
            GdiFlush();
        });
        std::printf("paint at 200 %% (%s, %d × %d px, %zu steps): median %.3f ms\n", strip.name,
                    layout.window.width(), layout.window.height(), steps.size(), ms);
    }
    ReleaseDC(window, dc);
    DestroyWindow(window);

    // The selection check with an edit window of another process in front.
    const auto profile =
        std::filesystem::temp_directory_path() / ("mirtel-bar-bench-" + testkit::unique_suffix());
    std::filesystem::create_directories(profile);
    // Points APPDATA at the temporary profile before the check runs, so the configuration comes
    // from the file saved below and not from the user's own.
    _wputenv_s(L"APPDATA", profile.wstring().c_str());
    // A configuration file to read on every check, as on a user's machine.
    std::filesystem::create_directories(profile / "Mirtel");
    Config saved = Config::defaults();
    saved.english.always_english = {"hello", "world", "email", "online", "file"};
    if (!Config::save(profile / "Mirtel" / "config.toml", saved)) {
        std::puts("bar_bench: cannot write config.toml");
        return 1;
    }
    int status = 0;
    {
        // The inner block closes the edit window and releases the automation object before the
        // profile is removed and COM is left.
        testkit::EditWindow edit;
        if (!edit.open()) {
            std::puts("bar_bench: no edit window");
            return 1;
        }
        edit.set_text(L"xin chào Tiếng Việt");
        // Positions 4 up to 8 cover "chào", so there is a real selection to find.
        edit.select(4, 8);
        Microsoft::WRL::ComPtr<uia::IUIAutomationFocus> automation;
        // The result is not checked: on failure the pointer stays null, the check still runs, and
        // the output says "absent".
        CoCreateInstance(uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                         uia::IID_IUIAutomation,
                         reinterpret_cast<void**>(automation.GetAddressOf()));
        WindowsSelectionProbe probe([] { return std::optional<Overrides>(Overrides{}); },
                                    automation.Get());
        SelectionVerdict verdict;
        // Each round overwrites `verdict`, so the lines below report the last round.
        const double ms = median_ms(rounds, [&] { verdict = check_selection(probe, true); });
        std::printf("selection check (%s, UI Automation %s, answer %s, %s): median %.3f ms\n",
                    verdict.exe.c_str(), automation ? "present" : "absent",
                    std::string(bar_selection_name(verdict.answer)).c_str(),
                    verdict.show ? "shows" : "hides", ms);
        // A check that stopped early did not do the whole work, so its time is no valid figure.
        // The status is set instead of returning, which lets the profile be removed first.
        if (verdict.stop != SelectionStop::Decided) {
            std::printf("bar_bench: the check stopped early (%d)\n",
                        static_cast<int>(verdict.stop));
            status = 1;
        }
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing or changing the exit status.
    std::filesystem::remove_all(profile, ignored);
    return status;
}
