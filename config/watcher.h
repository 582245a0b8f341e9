// The configuration watcher: a thread that looks at config.toml and the macros file
// every second and, after a change, reloads the settings in force and hands them on:
// to the shell's callback, over the channel to the hook thread, and by a wake-up
// message to the hook thread when it is running.
//
// Per watched file, each pass:
//   could not be examined  changed when it existed before; now "missing"
//   examined               changed when it was missing, or its write time or size
//                          differs; the new state is recorded
// One reload per pass in which anything changed, however many files changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "config/channel.h"
#include "config/loaded.h"

namespace mirtel {

// ----- The channel of new configurations to the hook thread -----

// Copies of the sender share the one queue: the watcher and the shell's own saves
// each hold one. A send fails once the hook thread's receiver is gone.
using ConfigSender = Sender<LoadedConfig>;
using ConfigReceiver = Receiver<LoadedConfig>;
using ConfigChannel = ChannelEnds<LoadedConfig>;
ConfigChannel make_config_channel();

// ----- Watching -----

struct FileState {
    bool exists = false;
    std::int64_t write_time = 0;  // the file system's own clock
    std::uint64_t size = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

using ExamineFile = std::function<FileState(const std::filesystem::path&)>;
// The real examination: a file that cannot be examined counts as missing.
FileState examine_file(const std::filesystem::path& path);

class WatchList {
  public:
    struct Entry {
        std::filesystem::path path;
        FileState state;
    };

    // Records the current state of each path; reloads nothing.
    WatchList(std::vector<std::filesystem::path> paths, const ExamineFile& examine);
    // Examines every entry and records its new state; true when any changed.
    bool pass(const ExamineFile& examine);
    // Records a state seen outside a pass (after waiting for a writer to finish).
    void record(const std::filesystem::path& path, const FileState& state);
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// Wakes the hook thread to take the configuration waiting in the channel; does
// nothing while there is no hook thread. On Windows: WM_APP+1 to HOOK_THREAD_ID.
using HookNotifier = std::function<void()>;
// The shell's reaction to a reload; runs on the watcher thread.
using ReloadCallback = std::function<void(const LoadedConfig&)>;

// What the watcher needs from the outside, replaceable in tests.
struct WatcherSeams {
    std::optional<std::filesystem::path> config_path;
    ExamineFile examine;
    std::function<void(std::chrono::milliseconds)> sleep;
    // The loader; given the wait for a file that is still being written.
    std::function<LoadedConfig(const Overrides&,
                               std::function<void(const std::filesystem::path&)> settle)>
        load;
    std::function<void(std::string_view)> inform;  // standard output
    std::function<void(std::string_view)> report;  // standard error and the log

    static WatcherSeams process();
};

inline constexpr std::chrono::milliseconds WATCH_INTERVAL{1000};
// A file is taken as written when its state holds this long; waited for at most
// SETTLE_TRIES times.
inline constexpr std::chrono::milliseconds SETTLE_INTERVAL{250};
inline constexpr int SETTLE_TRIES = 20;

class ConfigWatcher {
  public:
    ConfigWatcher(Overrides overrides, ReloadCallback on_reload, ConfigSender sender,
                  HookNotifier notify, WatcherSeams seams = WatcherSeams::process());

    // One look at the files (the caller sleeps in between); reloads once when
    // anything changed. False when the hook thread's end of the channel is gone and
    // the watcher must stop.
    bool pass();
    // Sleeps and passes until the channel closes; with nothing to watch, sleeps for ever.
    void run();

    const WatchList& watch_list() const { return list_; }

  private:
    void settle(const std::filesystem::path& path);

    Overrides overrides_;
    ReloadCallback on_reload_;
    ConfigSender sender_;
    HookNotifier notify_;
    WatcherSeams seams_;
    WatchList list_;
};

// The thread body the shell starts once; returns only when the channel closes.
void config_watcher(Overrides overrides, ReloadCallback on_reload, ConfigSender sender,
                    HookNotifier notify);

}  // namespace mirtel
