// One conflict pass over a 300-process snapshot with two keyboard profiles: the
// scan's decision and the stored-list comparison, without the system calls.
// Prints the median and 99th percentile per pass, and the same for the body of
// get_conflicts.
//
//   conflicts_bench [--passes=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "traycore/conflicts.h"

int main(int argc, char** argv) {
    using namespace mirtel;
    int passes = 20000;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--passes=", 9) == 0) passes = std::atoi(argv[i] + 9);

    ScanInput input;
    for (int i = 0; i < 299; ++i)
        input.process_names.push_back("process" + std::to_string(i) + ".exe");
    input.process_names.push_back("UniKey.exe");
    input.vi_values = {"042A:0000042A", "042A:{C8F179F2-205A-4F18-AB66-6C6C3662E970}{X}"};
    input.text_prediction = 1;

    Conflicts conflicts;
    WatcherMemory memory;
    ConflictSeams seams;
    seams.scan = [&] { return find_conflicts(input); };
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(passes));
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        conflict_watcher_pass(conflicts, memory, seams);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (memory.ids !=
        std::vector<std::string>{"ime:unikey.exe", "keyboard:042A:0000042A", "suggestions"}) {
        std::fprintf(stderr, "conflicts_bench: wrong conflicts found\n");
        return 1;
    }
    std::sort(micros.begin(), micros.end());
    std::printf("conflict pass, 300 processes: median %.1f us, p99 %.1f us (%d passes)\n",
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], passes);

    // The get_conflicts body over the stored list, without the bridge around it.
    micros.clear();
    std::size_t bytes = 0;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bytes += get_conflicts(conflicts).value().dump().size();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf(
        "get_conflicts, 3 conflicts as JSON text: median %.1f us, p99 %.1f us (%zu bytes)\n",
        micros[micros.size() / 2], micros[micros.size() * 99 / 100],
        bytes / static_cast<std::size_t>(passes));
    return 0;
}
