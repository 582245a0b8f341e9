/*
 * Tests change detection and reloading on a map of fake file states, so no disk or clock is needed
 * until the last test, which edits a real file. A list records a baseline when it is built, and
 * each pass compares the files with what was last recorded. Rig puts counters and recorders behind
 * the watcher's seams, so a test builds a watcher, edits the map, calls pass and reads the counts.
 * A true result from pass means that watching goes on, whether or not anything was reloaded.
 */
#include "config/watcher.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "config/test_folder.h"

namespace mirtel {
namespace {

using testing::TempFolder;
using testing::write_file;

// File states the test sets by hand, looked up by path.
struct FakeFiles {
    std::map<std::filesystem::path, FileState> states;
    // The returned function holds a pointer to this object, so later edits to the map show up in
    // the next examination. The object must therefore outlive the function and stay where it is. A
    // path without an entry yields a default FileState, which stands for a missing file.
    ExamineFile examine() {
        return [this](const std::filesystem::path& p) {
            auto it = states.find(p);
            return it == states.end() ? FileState{} : it->second;
        };
    }
};

// In the tests on fake files these paths are only map keys and are never opened.
const std::filesystem::path CONFIG = "cfg/config.toml";
const std::filesystem::path MACROS = "cfg/macros.txt";

constexpr FileState file(std::int64_t time, std::uint64_t size) {
    return {.exists = true, .write_time = time, .size = size};
}

TEST(WatchList, TransitionsOfOneFile) {
    struct Row {
        const char* name;
        std::optional<FileState> before;  // nullopt: missing
        std::optional<FileState> after;
        bool changed;
    };
    const Row rows[] = {
        {.name = "appears", .before = std::nullopt, .after = file(1, 10), .changed = true},
        {.name = "disappears", .before = file(1, 10), .after = std::nullopt, .changed = true},
        {.name = "stays missing", .before = std::nullopt, .after = std::nullopt, .changed = false},
        // Only the time and the size are compared: a rewrite that keeps both (its time
        // stamp restored) is not seen either.
        {.name = "untouched, or rewritten keeping time and size",
         .before = file(1, 10),
         .after = file(1, 10),
         .changed = false},
        {.name = "new time", .before = file(1, 10), .after = file(2, 10), .changed = true},
        {.name = "new size", .before = file(1, 10), .after = file(1, 11), .changed = true},
    };
    for (const auto& row : rows) {
        FakeFiles files;
        if (row.before) files.states[CONFIG] = *row.before;
        // Building the list takes the baseline, so the before state has to be in the map by now.
        WatchList list({CONFIG}, files.examine());
        // Erasing first lets a row without an after state end with the file missing.
        files.states.erase(CONFIG);
        if (row.after) files.states[CONFIG] = *row.after;
        EXPECT_EQ(list.pass(files.examine()), row.changed) << row.name;
        EXPECT_FALSE(list.pass(files.examine())) << row.name << ": the new state was recorded";
    }
}

// If a pass stopped at the first difference, the second file would keep its old record and the
// second pass would return true.
TEST(WatchList, EveryEntryIsUpdatedEvenAfterAChange) {
    FakeFiles files;
    files.states[CONFIG] = file(1, 1);
    files.states[MACROS] = file(1, 1);
    WatchList list({CONFIG, MACROS}, files.examine());
    files.states[CONFIG] = file(2, 1);
    files.states[MACROS] = file(2, 1);
    EXPECT_TRUE(list.pass(files.examine()));
    EXPECT_FALSE(list.pass(files.examine()));
}

// A watcher on fake files with a fake loader, recording each output.
struct Rig {
    FakeFiles files;
    int loads = 0;
    int callbacks = 0;
    int notifies = 0;
    int sleeps = 0;
    bool examine_throws = false;
    std::vector<std::string> out;
    std::vector<std::string> reports;
    ConfigChannel channel = make_config_channel();
    // The watcher calls this through the Rig, so a test can replace it even after make().
    std::function<void(const LoadedConfig&)> callback = [this](const LoadedConfig&) {
        ++callbacks;
    };
    // When set, runs inside the fake load and receives the watcher's settle function, so a test
    // can change files in the middle of a load.
    std::function<void(const std::function<void(const std::filesystem::path&)>&)> during_load;

    // Call this once per Rig, because it moves the channel's sender away. The seams capture the
    // Rig's address, so the Rig must outlive the watcher and must not be moved.
    ConfigWatcher make(const Overrides& overrides = {}) {
        WatcherSeams seams{
            .config_path = CONFIG,
            .examine =
                [this, real = files.examine()](const std::filesystem::path& p) {
                    if (examine_throws) throw std::runtime_error("disk gone");
                    return real(p);
                },
            .sleep = [this](std::chrono::milliseconds) { ++sleeps; },
            .load =
                [this](const Overrides&, std::function<void(const std::filesystem::path&)> settle) {
                    ++loads;
                    if (during_load) during_load(settle);
                    LoadedConfig loaded{Config::defaults(), CONFIG, std::nullopt};
                    // A mark to recognise this configuration by when it comes out of the channel.
                    loaded.config.typing.method = Method::Vni;
                    return loaded;
                },
            .inform = [this](std::string_view s) { out.emplace_back(s); },
            .report = [this](std::string_view s) { reports.emplace_back(s); },
        };
        return ConfigWatcher(
            overrides, [this](const LoadedConfig& c) { callback(c); }, std::move(channel.sender),
            [this] { ++notifies; }, std::move(seams));
    }
    // Counting empties the channel, so a second call straight after returns 0.
    int waiting() {
        int n = 0;
        while (channel.receiver.try_next()) ++n;
        return n;
    }
};

TEST(ConfigWatcher, OneReloadPerPassWithChanges) {
    Rig rig;
    rig.files.states[CONFIG] = file(1, 100);
    auto watcher = rig.make();
    EXPECT_EQ(watcher.watch_list().entries().size(), 2u);
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 0) << "nothing is reloaded at start";

    rig.files.states[CONFIG] = file(2, 100);
    // Both files change before a single pass, which must still give one load, one callback and one
    // message.
    rig.files.states[MACROS] = file(2, 5);
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 1);
    EXPECT_EQ(rig.callbacks, 1);
    EXPECT_EQ(rig.notifies, 1);
    EXPECT_EQ(rig.out, std::vector<std::string>{"Đã nạp lại cấu hình."});
    const auto sent = rig.channel.receiver.try_next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->config.typing.method, Method::Vni);

    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 1) << "no change, no reload";

    // Deletion and creation each get their own pass, bringing the loads from 1 to 3. The first
    // message was taken above, so two are left waiting.
    rig.files.states.erase(CONFIG);
    EXPECT_TRUE(watcher.pass());
    rig.files.states[CONFIG] = file(3, 1);
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 3) << "deleting and creating again are two changes";
    EXPECT_EQ(rig.waiting(), 2);
}

TEST(ConfigWatcher, MacrosOverrideIsWatchedInstead) {
    Rig rig;
    Overrides overrides;
    overrides.macros = std::filesystem::path("elsewhere/m.txt");
    auto watcher = rig.make(overrides);
    ASSERT_EQ(watcher.watch_list().entries().size(), 2u);
    EXPECT_EQ(watcher.watch_list().entries()[1].path, *overrides.macros);
    // A change at the default macros path must go unnoticed, since the override takes its place in
    // the list.
    rig.files.states[MACROS] = file(1, 1);
    watcher.pass();
    EXPECT_EQ(rig.loads, 0);
    rig.files.states[*overrides.macros] = file(1, 1);
    watcher.pass();
    EXPECT_EQ(rig.loads, 1);
}

TEST(ConfigWatcher, FailingCallbackIsReportedOnceAndWatchingGoesOn) {
    Rig rig;
    rig.callback = [](const LoadedConfig&) { throw std::runtime_error("boom"); };
    auto watcher = rig.make();
    rig.files.states[CONFIG] = file(1, 1);
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.reports, std::vector<std::string>{"Lỗi trong nạp lại cấu hình; tiếp tục."});
    // The callback runs before the message is sent, so when it throws nothing reaches the channel
    // and no notification follows.
    EXPECT_EQ(rig.waiting(), 0);
    EXPECT_EQ(rig.notifies, 0);
    // The file's new state was recorded despite the failure, so this pass finds no difference and
    // does not retry.
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 1) << "a failed reload waits for the next change";
    rig.callback = [](const LoadedConfig&) {};
    rig.files.states[CONFIG] = file(2, 1);
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.waiting(), 1);
    EXPECT_EQ(rig.reports.size(), 1u);
}

TEST(ConfigWatcher, FailingExaminationIsReportedAndWatchingGoesOn) {
    Rig rig;
    auto watcher = rig.make();
    rig.examine_throws = true;
    // The exception is caught inside pass, which reports it and still returns true.
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.reports, std::vector<std::string>{"Lỗi trong nạp lại cấu hình; tiếp tục."});
    EXPECT_EQ(rig.loads, 0);
    rig.examine_throws = false;
    rig.files.states[CONFIG] = file(1, 1);
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 1);
    EXPECT_EQ(rig.waiting(), 1);
}

TEST(ConfigWatcher, EndsWhenTheHookThreadsEndIsGone) {
    Rig rig;
    auto watcher = rig.make();
    { ConfigReceiver gone = std::move(rig.channel.receiver); }
    // The receiver was moved into a block and destroyed there, so the reload caused by this change
    // cannot be delivered and pass returns false.
    rig.files.states[CONFIG] = file(1, 1);
    EXPECT_FALSE(watcher.pass());
    EXPECT_EQ(rig.notifies, 0);
}

TEST(ConfigWatcher, SettlingWaitsForAStableFileAndCountsAsThatReload) {
    Rig rig;
    auto watcher = rig.make();
    rig.files.states[CONFIG] = file(1, 10);
    // The loader found the file broken; the editor writes on during the first wait.
    rig.during_load = [&](const std::function<void(const std::filesystem::path&)>& settle) {
        // The reload was triggered by state (1, 10), but the file is already (2, 20) when settling
        // starts. Settling must record (2, 20), otherwise the next pass would see a difference and
        // load again.
        rig.files.states[CONFIG] = file(2, 20);
        settle(CONFIG);
    };
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 1);
    EXPECT_EQ(rig.sleeps, 1) << "one wait showed the same state as before it";
    EXPECT_TRUE(watcher.pass());
    EXPECT_EQ(rig.loads, 1) << "the state seen while settling is the one reloaded";
}

TEST(ConfigWatcher, RealFilesReloadTheEditedConfiguration) {
    TempFolder folder;
    const auto config = folder / "config.toml";
    write_file(config, "schema_version = 1\n");
    auto channel = make_config_channel();
    WatcherSeams seams = WatcherSeams::process();
    seams.config_path = config;
    // Replaces the real wait, so that settling would not slow the test.
    seams.sleep = [](std::chrono::milliseconds) {};
    std::vector<std::string> out;
    seams.inform = [&](std::string_view s) { out.emplace_back(s); };
    seams.load = [&](const Overrides& o, std::function<void(const std::filesystem::path&)> settle) {
        auto ctx = LoadContext::process();
        // The loader must read the same file that the watcher examines.
        ctx.config_path = config;
        ctx.settle = std::move(settle);
        return LoadedConfig::load(o, ctx);
    };
    ConfigWatcher watcher({}, {}, std::move(channel.sender), {}, std::move(seams));
    // The file grows from 19 to 44 bytes, so the change is seen even if both writes get the same
    // time stamp.
    write_file(config, "schema_version = 1\n[typing]\nmethod = \"viqr\"\n");
    EXPECT_TRUE(watcher.pass());
    const auto loaded = channel.receiver.try_next();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.typing.method, Method::Viqr);
    EXPECT_EQ(loaded->path, config);
    EXPECT_EQ(out, std::vector<std::string>{"Đã nạp lại cấu hình."});
}

}  // namespace
}  // namespace mirtel
