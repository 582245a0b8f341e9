/*
 * Tests the diagnostics log from its pure text functions up to writer threads that fill a real
 * file. The process-wide switch, sender slot and version source outlive a single test, so the
 * ProcessLog fixture sets them up and resets them. Tests that read the whole output first drop the
 * last sending end, because that is what ends the reader's loop. Threads are joined before their
 * results are checked.
 */
#include "config/diag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "config/test_folder.h"
#include "config/version.h"

namespace mirtel::diag {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(UtcTimeText, CivilDateInUtc) {
    struct Row {
        std::uint64_t seconds;
        const char* text;
    };
    // The rows cover the epoch, the leap day of a century year, the last second of a leap day, two
    // starts of a year and the last year with four digits.
    const Row rows[] = {
        {0, "1970-01-01 00:00:00 UTC"},          {951782400, "2000-02-29 00:00:00 UTC"},
        {1709251199, "2024-02-29 23:59:59 UTC"}, {1735689600, "2025-01-01 00:00:00 UTC"},
        {4102444800, "2100-01-01 00:00:00 UTC"}, {253402300799, "9999-12-31 23:59:59 UTC"},
    };
    for (const auto& row : rows) EXPECT_EQ(utc_time_text(row.seconds), row.text) << row.seconds;
}

TEST(CleanMessage, BreaksBecomeSpacesAndProfileIsMasked) {
    struct Row {
        const char* message;
        std::optional<std::string_view> profile;
        const char* cleaned;
    };
    // The rows cover matching without regard to case, also beyond ASCII, profiles too short to be
    // masked, repeated matches that must not overlap, and a malformed byte that has to survive
    // unchanged beside a match.
    const Row rows[] = {
        {"hai\r\ndòng", std::nullopt, "hai  dòng"},
        {"a\nb\rc", std::nullopt, "a b c"},
        {"File C:\\USERS\\an\\AppData\\x.toml lỗi", "C:\\Users\\An",
         "File %USERPROFILE%\\AppData\\x.toml lỗi"},
        {"c:\\users\\an và C:\\Users\\AN\\b", "C:\\Users\\An", "%USERPROFILE% và %USERPROFILE%\\b"},
        {"C:\\Users\\ĐỨC\\a", "C:\\Users\\Đức", "%USERPROFILE%\\a"},
        {"C:\\x", "C:\\", "C:\\x"},
        {"C:\\x", "", "C:\\x"},
        {"aaaa", "aaa", "aaaa"},
        {"aaaaaaaa", "aaaa", "%USERPROFILE%%USERPROFILE%"},
        {"aaaaaaa", "aaaa", "%USERPROFILE%aaa"},
        {"x\xFF/home/an/y", "/home/an", "x\xFF%USERPROFILE%/y"},
    };
    for (const auto& row : rows) {
        // The failure text shows "(none)" for an absent profile, which keeps it apart from an
        // empty one.
        EXPECT_EQ(clean_message(row.message, row.profile), row.cleaned)
            << "message «" << row.message << "» profile «" << row.profile.value_or("(none)") << "»";
    }
}

TEST(FormatLogLine, TimeSpaceText) {
    EXPECT_EQ(format_log_line(1735689600, "Đã nạp\nlại", std::nullopt),
              "2025-01-01 00:00:00 UTC Đã nạp lại");
}

TEST(AppendLogLine, RotatesAboveTheLimit) {
    TempFolder folder;
    const auto logs = folder / "logs";
    append_log_line(logs, "một");
    EXPECT_EQ(read_file(logs / "agent.log"), "một\n");

    // Exactly at the limit: no rotation; one byte more: rotation before the next line.
    write_file(logs / "agent.log", std::string(ROTATE_ABOVE, 'a'));
    append_log_line(logs, "b");
    EXPECT_FALSE(std::filesystem::exists(logs / "agent.old.log"));
    // "b" and its line break brought the file to 262146 bytes, above the limit of 262144, so this
    // call moves it aside first.
    append_log_line(logs, "c");
    EXPECT_EQ(read_file(logs / "agent.log"), "c\n");
    EXPECT_EQ(read_file(logs / "agent.old.log"), std::string(ROTATE_ABOVE, 'a') + "b\n");

    // A second rotation replaces the previous old file.
    write_file(logs / "agent.log", std::string(ROTATE_ABOVE + 1, 'z'));
    append_log_line(logs, "d");
    EXPECT_EQ(read_file(logs / "agent.old.log"), std::string(ROTATE_ABOVE + 1, 'z'));
    EXPECT_EQ(read_file(logs / "agent.log"), "d\n");
}

TEST(AppendLogLine, BlockedFolderDropsTheLine) {
    TempFolder folder;
    write_file(folder / "logs", "a file in the way");
    // The function reports nothing to its caller, so the untouched file and the absence of an
    // exception are all there is to check.
    append_log_line(folder / "logs", "dropped");
    EXPECT_EQ(read_file(folder / "logs"), "a file in the way");
}

TEST(LogChannel, BoundedQueueDropsWhenFullAndClosesWithItsEnds) {
    auto channel = make_log_channel(2);
    EXPECT_TRUE(channel.sender.send("1"));
    EXPECT_TRUE(channel.sender.send("2"));
    // A full queue refuses the line at once and does not wait for the reader.
    EXPECT_FALSE(channel.sender.send("3"));
    EXPECT_EQ(channel.receiver.next(), "1");
    // Taking out "1" freed one place; the refused "3" is not kept and never appears later.
    EXPECT_TRUE(channel.sender.send("4"));
    EXPECT_EQ(channel.receiver.next(), "2");
    EXPECT_EQ(channel.receiver.next(), "4");
    { LogSender gone = std::move(channel.sender); }
    // The end shows only after the queued lines have been read, so closing the channel loses none
    // of them.
    EXPECT_EQ(channel.receiver.next(), std::nullopt);

    auto second = make_log_channel();
    { LogReceiver gone = std::move(second.receiver); }
    EXPECT_FALSE(second.sender.send("nobody reads"));
}

// The process-wide log, fed into a channel the test reads.
class ProcessLog : public ::testing::Test {
  protected:
    void SetUp() override {
        auto channel = make_log_channel();
        install_sender(std::move(channel.sender));
        receiver_.emplace(std::move(channel.receiver));
        // A fixed version text makes the opening line predictable on any machine.
        set_windows_version_source([] { return std::string("Windows 11 24H2 (build 26100.1)"); });
    }
    void TearDown() override {
        // The switch is shared by the whole process, so it must be off again before the next test,
        // which may rely on starting that way.
        set_enabled(false);
        install_sender(LogSender{});
        set_windows_version_source({});
    }
    // The texts of the lines sent so far, without their time.
    std::vector<std::string> lines() {
        // Lines logged after this point no longer reach receiver_, so a test calls lines() once,
        // at its end.
        install_sender(LogSender{});  // closes the channel so the reader sees the end
        std::vector<std::string> out;
        // The time has a fixed width of 24 characters, with its trailing space, for years up to
        // 9999, so any sample time gives the right length to cut.
        while (auto line = receiver_->next())
            out.push_back(line->substr(std::string("2025-01-01 00:00:00 UTC ").size()));
        return out;
    }
    // Optional because the receiver exists only once SetUp has made the channel.
    std::optional<LogReceiver> receiver_;
};

TEST_F(ProcessLog, OpeningLineOnlyWhenSwitchedOn) {
    log("before");
    set_enabled(true);
    log("một");
    set_enabled(true);
    set_enabled(false);
    log("while off");
    set_enabled(true);
    const std::string opening = "Mirtel " + std::string(MIRTEL_VERSION) +
                                " bắt đầu ghi nhật ký · Windows 11 24H2 (build 26100.1)";
    // The second switch-on changes nothing and adds no line, the line sent while off is lost, and
    // switching on after an off writes the opening again.
    EXPECT_EQ(lines(), (std::vector<std::string>{opening, "một", opening}));
}

void set_profile(const char* value) {
#ifdef _WIN32
    // Widening byte by byte is right for ASCII alone, which is all these tests pass.
    const std::string text(value);
    ::_wputenv_s(L"USERPROFILE", std::wstring(text.begin(), text.end()).c_str());
#else
    ::setenv("USERPROFILE", value, 1);
#endif
}

TEST_F(ProcessLog, ProfileIsReadAtEachCall) {
    set_enabled(true);
    set_profile("C:\\Users\\An");
    log("mở C:\\users\\AN\\x.txt");
    // Three bytes are below the masking minimum, so the same message must now come through
    // unmasked.
    set_profile("C:\\");
    log("mở C:\\users\\AN\\x.txt");
    const auto got = lines();
    // The opening line is got[0], which puts the two messages at 1 and 2.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "mở %USERPROFILE%\\x.txt");
    EXPECT_EQ(got[2], "mở C:\\users\\AN\\x.txt");
}

TEST(LogWriter, WritesLinesFromManyThreadsUntilTheChannelCloses) {
    TempFolder folder;
    auto channel = make_log_channel();
    // The receiver is handed over as a thread argument, so the thread owns the reading end.
    std::thread writer(
        [&folder](LogReceiver receiver) { log_writer(std::move(receiver), folder / "logs"); },
        std::move(channel.receiver));
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        // The threads share one sender by reference, while t is copied because the loop goes on
        // changing it.
        senders.emplace_back([&channel, t] {
            for (int i = 0; i < 50; ++i) {
                // Built by appending: GCC 12 warns falsely (-Wrestrict) on chained + at -O2.
                std::string line = "t";
                line += std::to_string(t);
                line += ' ';
                line += std::to_string(i);
                channel.sender.send(std::move(line));
            }
        });
    }
    // The senders have to finish before the channel's sender is moved away, since they still use
    // it.
    for (auto& s : senders) s.join();
    { LogSender last = std::move(channel.sender); }
    // The writer returns only after the channel has closed; with a sending end still alive this
    // join would never finish.
    writer.join();
    const std::string text = read_file(folder / "logs" / "agent.log");
    // 4 threads with 50 lines each make 200, far below the default capacity of 4096, so no line
    // can be dropped even if the writer lags.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
    // Lines of one thread keep their order.
    EXPECT_LT(text.find("t2 10\n"), text.find("t2 11\n"));
}

TEST_F(ProcessLog, OffLogWritesNothingAndOnLogWritesTheFile) {
    // The process-wide log feeds a writer this test owns and joins.
    TempFolder folder;
    auto channel = make_log_channel();
    // Replaces the sender from SetUp, so receiver_ gets nothing in this test.
    install_sender(std::move(channel.sender));
    std::thread writer(
        [&folder](LogReceiver receiver) { log_writer(std::move(receiver), folder / "logs"); },
        std::move(channel.receiver));
    ASSERT_FALSE(enabled());
    log("never written");
    set_enabled(true);
    log("written");
    set_enabled(false);
    log("never written either");
    install_sender(LogSender{});  // the last sending end: the writer ends
    writer.join();
    const std::string text = read_file(folder / "logs" / "agent.log");
    // The two lines are the opening line and "written".
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // The leading space is the one behind the time, so the message has to be the whole text of its
    // line.
    EXPECT_NE(text.find(" written\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("never"), std::string::npos) << text;
}

TEST(LogWriter, AThrowingWriteIsReportedAndTheNextLinesAreWritten) {
    auto channel = make_log_channel();
    // All lines are queued and the channel is closed before the writer starts, so the outcome does
    // not depend on timing.
    for (const char* line : {"1", "2", "3"}) ASSERT_TRUE(channel.sender.send(line));
    { LogSender last = std::move(channel.sender); }
    // Filled by the writer thread and read only after the join, so it needs no lock.
    std::vector<std::string> written;
    ::testing::internal::CaptureStderr();
    std::thread writer(
        [&written](LogReceiver receiver) {
            log_writer(std::move(receiver), [&written](std::string_view line) {
                if (line == "2") throw std::runtime_error("disk gone");
                written.emplace_back(line);
            });
        },
        std::move(channel.receiver));
    writer.join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, (std::vector<std::string>{"1", "3"}));
    // One failing line gives exactly one report, and "3" is still written after it.
    EXPECT_EQ(err, "Lỗi trong ghi nhật ký; tiếp tục.\n");
}

}  // namespace
}  // namespace mirtel::diag
