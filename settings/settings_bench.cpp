// get_view and preview_typing as the dispatcher calls them, over a configuration
// with 20 application rules and a macros file of 500 entries. Prints the median
// and 99th percentile of each; the bridge's round trip comes on top.
//
//   settings_bench [--runs=N]
//
// It fails only on its own checks: the view holds every rule and macro, and the
// preview gives the expected text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "settings/test_fakes.h"

namespace {

using namespace mirtel;
using namespace mirtel::settings;
using Clock = std::chrono::steady_clock;

void write_fixture(settings::testing::Fixture& f) {
    std::string config = "[typing]\nmacros = true\n[english]\nalways_english = [\"mix\"]\n";
    for (int i = 0; i < 20; ++i)
        config += "[apps.\"app" + std::to_string(i) + ".exe\"]\nmethod = \"vni\"\nmacros = false\n";
    mirtel::testing::write_file(f.config_file(), config);
    std::string macros;
    for (int i = 0; i < 500; ++i)
        macros += "tat" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) +
                  "\tđoạn chữ đầy đủ số " + std::to_string(i) + "\n";
    macros += "vn\tViệt Nam\n";
    mirtel::testing::write_file(f.macros_file(), macros);
}

bool measure(const char* name, int runs, const std::function<bool()>& call) {
    std::vector<double> millis;
    millis.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!call()) {
            std::printf("%s: wrong reply\n", name);
            return false;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(millis.begin(), millis.end());
    const auto at = [&](double q) {
        return millis[std::min(millis.size() - 1, static_cast<std::size_t>(q * millis.size()))];
    };
    std::printf("%-16s runs %5d  median %7.3f ms  p99 %7.3f ms\n", name, runs, at(0.5), at(0.99));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
    }
    settings::testing::Fixture f;
    write_fixture(f);
    bool ok = measure("get_view", runs, [&] {
        const auto view = get_view(f.context);
        return view.ok() && (*view)["macros"].size() == 501 &&
               (*view)["config"]["apps"].size() == 20;
    });
    ok = measure("preview_typing", runs,
                 [&] {
                     const auto text = preview_typing(f.context, "Tieengs Vieetj mix vn");
                     return text.ok() && *text == "Tiếng Việt mix Việt Nam";
                 }) &&
         ok;
    return ok ? 0 : 1;
}
