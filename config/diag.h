// The diagnostics log: logs/agent.log beside config.toml, one line per report, for
// support. Off until the setting turns it on; a call while it is off is one atomic
// load. While on, the caller formats the line and queues it; one writer thread does
// all file work, so no caller ever waits for the disk.
//
// Lines: "YYYY-MM-DD hh:mm:ss UTC <text>", line breaks in the text turned into
// spaces and the user's profile folder written as %USERPROFILE%.
// The queue is bounded: when the writer falls behind, new lines are dropped.
// Callers never pass secrets (keys, tokens, passwords, selected text) to the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/channel.h"

namespace mirtel::diag {

inline constexpr std::uint64_t ROTATE_ABOVE = 262144;  // bytes of agent.log before it moves aside
inline constexpr std::size_t QUEUE_LINES = 4096;       // lines waiting for the writer at most

// The log's line queue: bounded; it closes for the reader when every sending end
// is gone, and for senders when the reader is gone.
using LogSender = Sender<std::string>;
using LogReceiver = Receiver<std::string>;
using LogChannel = ChannelEnds<std::string>;
LogChannel make_log_channel(std::size_t capacity = QUEUE_LINES);

// Writes one line when logging is on; never fails, never blocks on the file.
void log(std::string_view message);

// Switches logging; only the change from off to on writes the opening line
// "Mirtel <version> bắt đầu ghi nhật ký · <Windows version>", the version being
// the project's (0.1.3 today).
void set_enabled(bool on);
bool enabled();

// Where the opening line's Windows version text comes from; asked each time the
// log is switched on. Without a source the text is "Windows".
void set_windows_version_source(std::function<std::string()> source);

// Fills the sender slot, dropping an earlier sending end.
void install_sender(LogSender sender);

// Writes one line of the log; the writer thread calls it for each line in turn.
using LogWrite = std::function<void(std::string_view line)>;

// The writer thread's body: appends each line to agent.log in `logs_dir` until the
// channel closes.
void log_writer(LogReceiver receiver, std::filesystem::path logs_dir);
// The same with its write replaceable. A line whose write throws is dropped and
// "Lỗi trong ghi nhật ký; tiếp tục." goes to standard error (never to the log it
// failed to write); a failure of the channel itself ends the loop the same way.
void log_writer(LogReceiver receiver, const LogWrite& write);

// Creates the channel, installs its sender and starts the writer thread
// ("mirtel-log"), which lives as long as the process. False when the thread could
// not be started.
bool start_log_writer(const std::filesystem::path& logs_dir);

// The pieces, pure, for the writer and the tests.
std::string format_log_line(std::uint64_t unix_seconds, std::string_view message,
                            std::optional<std::string_view> profile);
std::string utc_time_text(std::uint64_t unix_seconds);
// The message with CR and LF as spaces and the profile path masked (case-insensitively,
// left to right); a profile of 3 bytes or fewer is never masked.
std::string clean_message(std::string_view message, std::optional<std::string_view> profile);
// One line appended to agent.log, rotating first when the file is above the limit.
void append_log_line(const std::filesystem::path& logs_dir, std::string_view line);

}  // namespace mirtel::diag
