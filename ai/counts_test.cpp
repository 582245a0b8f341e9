/*
 * Checks the counting rule, the JSON form and the file handling of the usage counts. The rule and
 * the parser are tested as plain functions on maps and strings. The file tests use a store of
 * their own in a temporary folder, not the process-wide one, and compare the exact file content
 * after each step. The last tests call the atomic save directly and then make saving fail.
 */
#include "ai/counts.h"

#include <gtest/gtest.h>

#include <thread>

#include "config/test_folder.h"

namespace mirtel {
namespace {

using mirtel::testing::read_file;
using mirtel::testing::TempFolder;
using mirtel::testing::write_file;

// Each row starts from a fresh map, makes one call and looks at one entry.
TEST(UsageCountsRecord, CountingRule) {
    struct Row {
        std::string_view what;
        std::uint32_t before;  // 0: no entry
        std::string_view task;
        std::string_view outcome;
        std::uint32_t n;
        std::uint32_t after;  // 0: no entry
    };
    // The sums behind the cap rows: 999 + 5 = 1004 and 5000 + 1 = 5001 are both cut to 1000. The
    // saturating row would give 9 if the addition wrapped at 32 bits.
    const Row rows[] = {
        {"zero changes nothing", 0, "fix", "replaced", 0, 0},
        {"first count", 0, "fix", "replaced", 3, 3},
        {"unknown task", 0, "translate", "replaced", 1, 0},
        {"names are case-sensitive", 0, "Fix", "replaced", 1, 0},
        {"unknown outcome", 0, "fix", "deleted", 1, 0},
        {"capped", 999, "fix", "replaced", 5, 1000},
        {"stays at the cap", 1000, "fix", "replaced", 1, 1000},
        {"saturating add", 10, "fix", "replaced", 4294967295u, 1000},
        {"a loaded count above the cap is cut at the next recording", 5000, "fix", "replaced", 1,
         1000},
        {"compose and custom are tasks", 0, "custom", "nothing", 2, 2},
    };
    for (const Row& row : rows) {
        CountsMap counts;
        // Written straight into the map, since record() itself could not produce a start value
        // such as 5000.
        if (row.before) counts[std::string(row.task)][std::string(row.outcome)] = row.before;
        UsageCounts::record(counts, row.task, row.outcome, row.n);
        const auto task = counts.find(row.task);
        // Looked up with find and contains, because operator[] would create the entry whose
        // absence is being tested.
        const std::uint32_t after =
            task == counts.end() || !task->second.contains(std::string(row.outcome))
                ? 0
                : task->second.at(std::string(row.outcome));
        EXPECT_EQ(after, row.after) << row.what;
    }
}

TEST(UsageCountsJson, CompactAndSorted) {
    EXPECT_EQ(UsageCounts::to_json({}), "{}");
    CountsMap counts;
    // Tasks and outcomes are fed in unsorted order, so the sorted result below comes from the map
    // and not from the order of recording.
    for (std::string_view task : {"to-english", "compose", "fix"})
        for (std::string_view outcome : {"undo", "copied", "retry"})
            UsageCounts::record(counts, task, outcome, 1);
    EXPECT_EQ(UsageCounts::to_json(counts),
              R"({"compose":{"copied":1,"retry":1,"undo":1},"fix":{"copied":1,"retry":1,"undo":1},)"
              R"("to-english":{"copied":1,"retry":1,"undo":1}})");
    // Parsing must give back an equal map, as the store reads its own file at the next start.
    EXPECT_EQ(parse_counts(UsageCounts::to_json(counts)), counts);
}

TEST(ParseCounts, AcceptsOnlyObjectsOfUnsigned32) {
    // 5000 is above COUNT_CAP and "any" has no outcomes; both must survive, because parsing checks
    // the form only and leaves the cap to record().
    EXPECT_EQ(parse_counts(" \n{\"fix\":{\"replaced\":5000},\"any\":{}}\t "),
              (CountsMap{{"fix", {{"replaced", 5000}}}, {"any", {}}}));
    EXPECT_EQ(parse_counts("{}"), CountsMap{});
    EXPECT_EQ(parse_counts(R"({"fix":{"x":4294967295}})"),
              (CountsMap{{"fix", {{"x", 4294967295u}}}}));
    // The bad texts fail at different checks: syntax, trailing text or invalid UTF-8 in the
    // parser, a wrong type at one of the levels, or a value out of range. 4294967296 is one more
    // than 32 bits can hold.
    for (std::string_view bad :
         {"", "[]", "{} x", "{}{}", R"({"fix":{"x":4294967296}})", R"({"fix":{"x":-1}})",
          R"({"fix":{"x":1.0}})", R"({"fix":{"x":"1"}})", R"({"fix":[1]})", R"({"fix":1})",
          R"({"fix":{"x":{"y":1}}})", "{\"f\xFF\":{}}", "null"})
        EXPECT_FALSE(parse_counts(bad)) << bad;
}

// Loading is a separate step, so a test can record before it or put a file in place first.
struct FileFixture {
    TempFolder folder;
    UsageCounts counts;
    std::filesystem::path file() const { return folder / "counts.json"; }
    void load() { load_usage_counts(counts, folder.path()); }
};

TEST(UsageCountsFile, CreatedAtTheFirstRecording) {
    FileFixture f;
    f.counts.record_usage("fix", "replaced", 1);  // not loaded yet: nothing
    EXPECT_TRUE(f.counts.counts().empty());
    f.load();
    // Loading only reads; a user who never records gets no file.
    EXPECT_FALSE(std::filesystem::exists(f.file()));
    f.counts.record_usage("fix", "replaced", 0);  // no count, but the file is written
    EXPECT_EQ(read_file(f.file()), "{}");
    f.counts.record_usage("fix", "replaced", 2);
    f.counts.record_usage("polite", "kept", 3);
    EXPECT_EQ(read_file(f.file()), R"({"fix":{"replaced":2},"polite":{"kept":3}})");
}

// Plays a failed request: take, one recording in between, then restore.
TEST(UsageCountsFile, TakeAndRestore) {
    FileFixture f;
    write_file(f.file(), R"({"fix":{"replaced":998}})");
    f.load();
    const CountsMap taken = f.counts.take();
    EXPECT_EQ(taken, (CountsMap{{"fix", {{"replaced", 998}}}}));
    EXPECT_EQ(read_file(f.file()), "{}");
    // The file now holds 5. Restoring adds 998 to it, and 1003 is cut to 1000; overwriting instead
    // of adding would leave 998.
    f.counts.record_usage("fix", "replaced", 5);  // recorded while the request ran
    f.counts.restore(taken);
    EXPECT_EQ(read_file(f.file()), R"({"fix":{"replaced":1000}})");
}

TEST(UsageCountsFile, DamagedFileIsLeftUntilTheNextSave) {
    // A cut-off object, a wrong top-level type, bytes that are not UTF-8, and a good object
    // followed by text. The last one shows that a readable beginning is not accepted on its own.
    for (std::string_view content :
         {"{\"fix\":", "[1,2]", "\xFF\xFE", "{\"fix\":{\"a\":1}} trailing"}) {
        FileFixture f;
        write_file(f.file(), content);
        f.load();
        EXPECT_TRUE(f.counts.counts().empty()) << content;
        EXPECT_EQ(read_file(f.file()), content);
        f.counts.record_usage("summary", "copied", 1);
        // The new count stands alone: nothing from the damaged text is merged into the file.
        EXPECT_EQ(read_file(f.file()), R"({"summary":{"copied":1}})");
    }
}

TEST(UsageCountsFile, UnknownFolderCountsInMemory) {
    UsageCounts counts;
    // The store counts as loaded although it has no path, so recording works and only the save is
    // skipped.
    load_usage_counts(counts, std::nullopt);
    counts.record_usage("fix", "undo", 2);
    EXPECT_EQ(counts.take(), (CountsMap{{"fix", {{"undo", 2}}}}));
    UsageCounts not_loaded;
    EXPECT_TRUE(not_loaded.take().empty());
}

// Threads 1 and 3 record "fix", 0 and 2 record "polite", 50 times each, which makes 100 per task.
// That is far below the cap, so a lost update cannot hide behind it.
TEST(UsageCountsFile, WritersFromSeveralThreadsLeaveOneWholeState) {
    FileFixture f;
    f.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&f, t] {
            for (int i = 0; i < 50; ++i) {
                f.counts.record_usage(t % 2 ? "fix" : "polite", "copied", 1);
                // take() has released the mutex before restore() locks it, so other threads can
                // record in the gap. Those counts must still be there after the restore.
                if (i % 10 == 0) f.counts.restore(f.counts.take());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Read only after the joins. The save happens under the lock, so the last one to run has seen
    // all recordings.
    EXPECT_EQ(read_file(f.file()), R"({"fix":{"copied":100},"polite":{"copied":100}})");
}

TEST(AtomicSave, StoppedBeforeTheRenameKeepsTheOldFile) {
    TempFolder folder;
    const auto file = folder / "counts.json";
    write_file(file, "old");
    std::filesystem::path seen;
    // The callback runs when the temporary file is complete but not yet renamed; returning false
    // ends the save there.
    auto stopped = save_file_atomically(file, "new", [&](const std::filesystem::path& temporary) {
        seen = temporary;
        EXPECT_EQ(read_file(temporary), "new");
        return false;
    });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(read_file(file), "old");
    EXPECT_FALSE(std::filesystem::exists(seen));  // the temporary is removed
    EXPECT_TRUE(save_file_atomically(file, "new"));
    EXPECT_EQ(read_file(file), "new");
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++entries;
    }
    // One entry means that neither the stopped save nor the successful one left a temporary file
    // behind.
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicSave, FailedSaveKeepsCountsInMemory) {
    TempFolder folder;
    UsageCounts counts;
    // The "file" is a folder: every save fails, silently.
    std::filesystem::create_directories(folder / "counts.json" / "x");
    // Loading finds no regular file and starts empty, but keeps the path, so the recording below
    // does attempt a save. The folder has content, so a rename cannot replace it.
    load_usage_counts(counts, folder.path());
    counts.record_usage("fix", "copied", 1);
    EXPECT_EQ(counts.counts(), (CountsMap{{"fix", {{"copied", 1}}}}));
}

}  // namespace
}  // namespace mirtel
