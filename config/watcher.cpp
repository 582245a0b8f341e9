/*
 * Polls the watched files and turns a change into one reload. WatchList keeps the last state seen
 * per file, and ConfigWatcher::pass compares, loads, calls the shell's callback, sends the result
 * and wakes the hook thread, in that order. All contact with files, time and output goes through
 * WatcherSeams, so tests can drive a pass without waiting. The loop ends when a send finds the
 * channel closed.
 */
#include "config/watcher.h"

#include <iostream>
#include <thread>

#include "config/location.h"

namespace mirtel {

ConfigChannel make_config_channel() { return make_channel<LoadedConfig>(); }

FileState examine_file(const std::filesystem::path& path) {
    // With an error code these calls report failure without throwing; a file that vanishes between
    // the two counts as missing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    return FileState{.exists = true, .write_time = time.time_since_epoch().count(), .size = size};
}

WatchList::WatchList(std::vector<std::filesystem::path> paths, const ExamineFile& examine) {
    for (auto& path : paths) {
        // The state is taken before the path is moved into the entry.
        const FileState state = examine(path);
        entries_.push_back({std::move(path), state});
    }
}

bool WatchList::pass(const ExamineFile& examine) {
    bool changed = false;
    // No early exit: every entry must take its new state, or a second changed file would cause
    // another reload on the next pass.
    for (auto& entry : entries_) {
        const FileState now = examine(entry.path);
        if (!now.exists) {
            changed = changed || entry.state.exists;
        } else {
            changed = changed || !entry.state.exists || now.write_time != entry.state.write_time ||
                      now.size != entry.state.size;
        }
        // A missing file is stored with time and size zero, whatever the examination returned.
        entry.state = now.exists ? now : FileState{};
    }
    return changed;
}

void WatchList::record(const std::filesystem::path& path, const FileState& state) {
    for (auto& entry : entries_) {
        if (entry.path == path) entry.state = state;
    }
}

WatcherSeams WatcherSeams::process() {
    return WatcherSeams{
        .config_path = mirtel::config_path(),
        .examine = examine_file,
        .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        .load =
            [](const Overrides& overrides,
               std::function<void(const std::filesystem::path&)> settle) {
                auto context = LoadContext::process();
                context.settle = std::move(settle);
                return LoadedConfig::load(overrides, context);
            },
        .inform =
            [](std::string_view line) {
                std::cout << line << '\n' << std::flush;
                // Clears a failed write, so that later lines are still tried.
                std::cout.clear();
            },
        .report = [](std::string_view message) { mirtel::report_warning(message); },
    };
}

namespace {

std::vector<std::filesystem::path> watched_paths(
    const Overrides& overrides, const std::optional<std::filesystem::path>& config) {
    // Worked out once, when the watcher is built; later reloads do not change which files are
    // watched.
    std::vector<std::filesystem::path> paths;
    if (config) paths.push_back(*config);
    if (auto macros = macros_path_from(overrides, config)) paths.push_back(*macros);
    return paths;
}

}  // namespace

// list_ reads overrides_ and seams_, not the moved-from parameters, so it must stay declared after
// both in the class.
ConfigWatcher::ConfigWatcher(Overrides overrides, ReloadCallback on_reload, ConfigSender sender,
                             HookNotifier notify, WatcherSeams seams)
    : overrides_(std::move(overrides)),
      on_reload_(std::move(on_reload)),
      sender_(std::move(sender)),
      notify_(std::move(notify)),
      seams_(std::move(seams)),
      list_(watched_paths(overrides_, seams_.config_path), seams_.examine) {}

void ConfigWatcher::settle(const std::filesystem::path& path) {
    FileState before = seams_.examine(path);
    // Waits at most 20 * 250 ms = 5 s; a file still changing then is loaded as it is.
    for (int i = 0; i < SETTLE_TRIES; ++i) {
        seams_.sleep(SETTLE_INTERVAL);
        const FileState now = seams_.examine(path);
        if (now == before) break;
        before = now;
    }
    // The state read next is the one this reload stands for.
    list_.record(path, before);
}

bool ConfigWatcher::pass() {
    bool channel_open = true;
    try {
        // The new states are already recorded when the load begins, which is why a failure is not
        // repeated every second.
        if (!list_.pass(seams_.examine)) return true;
        LoadedConfig loaded =
            seams_.load(overrides_, [this](const std::filesystem::path& p) { settle(p); });
        seams_.inform("Đã nạp lại cấu hình.");
        if (on_reload_) on_reload_(loaded);
        // The callback comes first because the send moves `loaded` away. The wake-up follows the
        // send, so the hook thread finds the configuration waiting.
        channel_open = sender_.send(std::move(loaded));
        if (channel_open && notify_) notify_();
    } catch (...) {
        // A failed reload is not retried until the next change.
        seams_.report("Lỗi trong nạp lại cấu hình; tiếp tục.");
    }
    // Still true after a caught failure that came before the send returned, so the watcher goes
    // on.
    return channel_open;
}

void ConfigWatcher::run() {
    for (;;) {
        seams_.sleep(WATCH_INTERVAL);
        if (!pass()) return;
    }
}

void config_watcher(Overrides overrides, ReloadCallback on_reload, ConfigSender sender,
                    HookNotifier notify) {
    // A pass catches its own failures; this catch only keeps a failure outside the
    // passes (building the watcher) from ending the process: the thread ends instead.
    try {
        ConfigWatcher(std::move(overrides), std::move(on_reload), std::move(sender),
                      std::move(notify))
            .run();
    } catch (...) {
        // Reporting may throw too, and an exception leaving a thread's body would end the process.
        try {
            report_warning("Lỗi trong nạp lại cấu hình; tiếp tục.");
        } catch (...) {
        }
    }
}

}  // namespace mirtel
