/*
 * Turns a message into a dated line with the profile folder masked and sends it into a bounded
 * channel, which a detached thread drains into agent.log. The on/off switch is atomic; the sender
 * slot and the version source each have their own mutex. start_log_writer has to install its
 * sender before set_enabled(true) if the opening line is to reach the file.
 */
#include "config/diag.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "config/location.h"
#include "config/version.h"
#include "core/unicode.h"
#include "platform/files.h"
#include "platform/process.h"

namespace mirtel::diag {

LogChannel make_log_channel(std::size_t capacity) { return make_channel<std::string>(capacity); }

namespace {

constexpr std::string_view MASK = "%USERPROFILE%";

std::atomic<bool> g_enabled{false};
std::mutex g_sender_mutex;
LogSender g_sender;  // guarded by g_sender_mutex
std::mutex g_version_mutex;
std::function<std::string()> g_version_source;  // guarded by g_version_mutex

// The profile folder, read afresh; only when set and valid text.
std::optional<std::string> profile_path() {
    const auto value = process_env("USERPROFILE");
    if (!value) return std::nullopt;
    return path_utf8(*value);
}

// One character of a text that may hold malformed bytes: a malformed byte is a unit
// of its own that matches nothing.
struct Unit {
    // Offsets into the original text, so characters outside a match can be copied back byte for
    // byte.
    std::size_t begin = 0;
    std::size_t size = 0;
    std::optional<char32_t> c;
};

std::vector<Unit> split_units(std::string_view text) {
    std::vector<Unit> units;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (const std::size_t len = unicode::decode_utf8_char(text, i, c); len > 0) {
            units.push_back({i, len, c});
            i += len;
        } else {
            units.push_back({i, 1, std::nullopt});
            ++i;
        }
    }
    return units;
}

// The mapping is appended as a view because one character may lower to several code points.
std::u32string lowered(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text) out += unicode::lower_mapping(c).view();
    return out;
}

// The end unit of a match of `needle` (lower-cased) starting at unit `i`, or 0.
std::size_t match_end(const std::vector<Unit>& units, std::size_t i, std::u32string_view needle) {
    // k counts matched code points of the needle while j counts text units; the two drift apart
    // when a mapping is not exactly one code point long.
    std::size_t k = 0;
    for (std::size_t j = i; j < units.size(); ++j) {
        if (!units[j].c) return 0;
        const unicode::CaseMapped lower = unicode::lower_mapping(*units[j].c);
        const std::u32string_view mapped = lower.view();
        // k is below needle.size() here, so substr cannot throw. Near the end it returns fewer
        // code points than `mapped` has, and the comparison fails.
        if (needle.substr(k, mapped.size()) != mapped) return 0;
        k += mapped.size();
        if (k == needle.size()) return j + 1;
    }
    // The text ran out first. Zero is free to mean "no match" because a real match ends at i + 1
    // or later.
    return 0;
}

}  // namespace

std::string utc_time_text(std::uint64_t unix_seconds) {
    const std::int64_t days = static_cast<std::int64_t>(unix_seconds / 86400);
    const std::uint64_t rest = unix_seconds % 86400;
    // Civil date from a day count (proleptic Gregorian), after H. Hinnant's algorithm.
    const std::int64_t z = days + 719468;
    // z is never negative here, as the input is unsigned, so plain division picks the right
    // 400-year era: 730484 gives era 4 and doe 146096.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365: (146096 - 100 + 4 - 1) / 365
    // gives year 399 of the era, and doy becomes 365.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so January and February are 10 and 11 and belong to the next
    // civil year. Here mp is 11, which gives day 29, month 2 and year 399 + 1600 + 1 = 2000.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    std::string out;
    // Pads with zeros but never cuts, so a year above 9999 would make the text longer.
    const auto put = [&out](std::int64_t value, std::size_t width) {
        std::string digits = std::to_string(value);
        if (digits.size() < width) out.append(width - digits.size(), '0');
        out += digits;
    };
    put(year, 4);
    out += '-';
    put(month, 2);
    out += '-';
    put(day, 2);
    out += ' ';
    put(static_cast<std::int64_t>(rest / 3600), 2);
    out += ':';
    put(static_cast<std::int64_t>(rest / 60 % 60), 2);
    out += ':';
    put(static_cast<std::int64_t>(rest % 60), 2);
    out += " UTC";
    return out;
}

std::string clean_message(std::string_view message, std::optional<std::string_view> profile) {
    std::string text(message);
    // A message must stay on one line of the log. CR LF becomes two spaces, since each byte is
    // replaced separately.
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // A path as short as a drive root would match inside a great many unrelated paths.
    if (!profile || profile->size() < 4) return text;
    const auto decoded = unicode::decode_utf8(*profile);
    if (!decoded) return text;
    const std::u32string needle = lowered(*decoded);
    if (needle.empty()) return text;

    const auto units = split_units(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < units.size();) {
        if (const std::size_t end = match_end(units, i, needle)) {
            out += MASK;
            // Continues behind the match, so matches never overlap.
            i = end;
        } else {
            out.append(text, units[i].begin, units[i].size);
            ++i;
        }
    }
    return out;
}

std::string format_log_line(std::uint64_t unix_seconds, std::string_view message,
                            std::optional<std::string_view> profile) {
    std::string line = utc_time_text(unix_seconds);
    line += ' ';
    line += clean_message(message, profile);
    return line;
}

void log(std::string_view message) {
    if (!g_enabled.load()) return;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // Kept in a local because the formatter receives a view into it.
    const auto profile = profile_path();
    std::string line =
        format_log_line(secs < 0 ? 0 : static_cast<std::uint64_t>(secs), message,
                        profile ? std::optional<std::string_view>(*profile) : std::nullopt);
    // Formatting is finished before the lock, so callers contend for the send alone. Two threads
    // may therefore queue their lines in a different order than their times.
    std::lock_guard lock(g_sender_mutex);
    g_sender.send(std::move(line));
}

void set_windows_version_source(std::function<std::string()> source) {
    std::lock_guard lock(g_version_mutex);
    g_version_source = std::move(source);
}

void set_enabled(bool on) {
    // The exchange lets exactly one of several simultaneous callers see the change from off to on.
    // The switch is already on when the opening line is logged, as log would otherwise drop it, so
    // another thread's line can come first.
    const bool was_on = g_enabled.exchange(on);
    if (!on || was_on) return;
    std::string version = "Windows";
    {
        // The source runs while this mutex is held, so it must not call
        // set_windows_version_source, which would lock it again.
        std::lock_guard lock(g_version_mutex);
        if (g_version_source) version = g_version_source();
    }
    std::string opening = "Mirtel ";
    opening += MIRTEL_VERSION;
    opening += " bắt đầu ghi nhật ký · ";
    opening += version;
    log(opening);
}

bool enabled() { return g_enabled.load(); }

void install_sender(LogSender sender) {
    LogSender old;
    {
        std::lock_guard lock(g_sender_mutex);
        old = std::exchange(g_sender, std::move(sender));
    }
    // `old` closes its end outside the lock.
}

void append_log_line(const std::filesystem::path& logs_dir, std::string_view line) {
    if (create_plain_directories(logs_dir)) return;
    const auto current = logs_dir / "agent.log";
    std::error_code ec;
    // symlink_status does not follow links, so a link at agent.log is never rotated.
    const auto status = std::filesystem::symlink_status(current, ec);
    if (!ec && std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(current, ec);
        // The size is checked before the write, so the file can pass the limit by the last line
        // written.
        if (!ec && size > ROTATE_ABOVE) replace_file(current, logs_dir / "agent.old.log");
    }
    // Opened anew for each line, so no handle from an earlier line is still open when the file is
    // moved aside.
    auto file = AppendFile::open(current, ec);
    if (!file.is_open()) return;
    std::string bytes(line);
    bytes += '\n';
    file.write(bytes);
}

namespace {

constexpr std::string_view WRITER_FAILED = "Lỗi trong ghi nhật ký; tiếp tục.";

// Uses C stdio, which does not throw. fputs needs a terminating zero; WRITER_FAILED has one
// because it spans a whole literal.
void report_writer_failure() noexcept {
    std::fputs(WRITER_FAILED.data(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace

void log_writer(LogReceiver receiver, const LogWrite& write) {
    // An exception leaving a thread body ends the process: catch every one here.
    try {
        while (auto line = receiver.next()) {
            // The inner try costs one line and keeps the loop going; the outer one ends the loop.
            try {
                write(*line);
            } catch (...) {
                report_writer_failure();
            }
        }
    } catch (...) {
        report_writer_failure();
    }
}

void log_writer(LogReceiver receiver, std::filesystem::path logs_dir) {
    log_writer(std::move(receiver),
               [&logs_dir](std::string_view line) { append_log_line(logs_dir, line); });
}

bool start_log_writer(const std::filesystem::path& logs_dir) {
    auto channel = make_log_channel();
    // Installed before the thread starts, so lines logged in between wait in the queue.
    install_sender(std::move(channel.sender));
    try {
        // The thread owns the receiver and its copy of the path; mutable allows both to be moved
        // on. If the thread cannot start, the receiver is destroyed with the lambda and the
        // channel closes for senders.
        std::thread writer([receiver = std::move(channel.receiver), logs_dir]() mutable {
            set_thread_name("mirtel-log");
            log_writer(std::move(receiver), std::move(logs_dir));
        });
        // Destroying a std::thread that is still joinable would end the process.
        writer.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace mirtel::diag
