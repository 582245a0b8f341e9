/*
 * Drives the start decision and the elevated wait through a fake StartupOs. A test sets the fake's
 * answers, makes one call, then reads the counters and recorded messages to see which steps ran
 * and how often. Time is part of the fake, so the full ten-second wait can be counted poll by
 * poll.
 */
#include "shellcore/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirtel {
namespace {

// Answers as told and records what start-up did. The clock moves only when
// start-up sleeps, so the elevated wait runs in no time.
struct FakeOs : StartupOs {
    bool elevated = false;
    std::optional<std::uint32_t> task_exit;  // nothing: schtasks could not run
    bool first_instance = true;
    int notify_succeeds_at = -1;  // the attempt (from 0) that reaches the agent; -1 never
    bool console = true;

    int task_runs = 0;
    int mutex_claims = 0;
    int notify_calls = 0;
    // Starts away from zero so that the wait has to measure from its own start: taken as time
    // already passed, 5000 would halve the wait to 50 polls.
    std::chrono::milliseconds clock{5000};
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<std::string> reports;
    std::vector<std::string> boxes;

    bool is_elevated() override { return elevated; }
    std::optional<std::uint32_t> run_scheduled_task() override {
        ++task_runs;
        return task_exit;
    }
    bool claim_single_instance() override {
        ++mutex_claims;
        return first_instance;
    }
    // Compares the attempt number first and counts it afterwards, so 2 means that the third call
    // succeeds. The match is exact: a later call would fail again.
    bool notify_running_agent() override { return notify_calls++ == notify_succeeds_at; }
    std::chrono::milliseconds now() override { return clock; }
    void sleep(std::chrono::milliseconds t) override {
        sleeps.push_back(t);
        // The only place where the clock moves. Without it a wait that gets no answer would never
        // reach its limit and would loop for ever.
        clock += t;
    }
    bool has_console() override { return console; }
    void report(std::string_view m) override { reports.emplace_back(m); }
    void show_message(std::string_view m) override { boxes.emplace_back(m); }
};

// The parser takes a span over args, and the result keeps its own strings, so it stays valid after
// args is gone.
CommandLine line_of(std::vector<std::string> args) { return parse_command_line(args); }

// The fields from elevated to notify_succeeds_at set up the fake; those from exit on are the
// expected outcome. An exit of nullopt means that the process goes on to run the agent.
struct DecisionRow {
    std::string name;
    std::vector<std::string> args;
    bool elevated;
    std::optional<std::uint32_t> task_exit;
    bool first_instance;
    int notify_succeeds_at;
    std::optional<int> exit;
    int task_runs;
    int notify_calls;
    std::vector<std::string> reports;
};

TEST(StartDecision, FollowsTheTable) {
    const std::string running = "Mirtel đang chạy rồi.";
    // Rows that must not start the task still give it exit code 0, so a wrong call would change
    // the decision as well as the counter. A task exit of 1 and no exit code at all lead to the
    // same result: the start goes on to the mutex.
    const DecisionRow rows[] = {
        {"elevated first instance runs", {}, true, 0u, true, -1, std::nullopt, 0, 0, {}},
        {"from-task never runs schtasks",
         {"--from-task"},
         false,
         0u,
         true,
         -1,
         std::nullopt,
         0,
         0,
         {}},
        {"no task: goes on unelevated", {}, false, 1u, true, -1, std::nullopt, 1, 0, {}},
        {"schtasks cannot start", {}, false, std::nullopt, true, -1, std::nullopt, 1, 0, {}},
        {"handed over with background: no wait",
         {"--background"},
         false,
         0u,
         true,
         -1,
         0,
         1,
         0,
         {}},
        {"handed over, agent answers third poll", {}, false, 0u, true, 2, 0, 1, 3, {}},
        {"second instance wakes the first", {}, true, 0u, false, 0, 0, 0, 1, {}},
        {"second instance cannot reach the first", {}, true, 0u, false, -1, 1, 0, 1, {running}},
        {"second background instance is quiet", {"--background"}, true, 0u, false, -1, 0, 0, 0, {}},
        {"background with settings wakes",
         {"--background", "--settings"},
         true,
         0u,
         false,
         0,
         0,
         0,
         1,
         {}},
        {"failed hand-over then second instance", {}, false, 1u, false, 0, 0, 1, 1, {}},
    };
    for (const DecisionRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeOs os;
        os.elevated = row.elevated;
        os.task_exit = row.task_exit;
        os.first_instance = row.first_instance;
        os.notify_succeeds_at = row.notify_succeeds_at;
        EXPECT_EQ(decide_start(line_of(row.args), os), row.exit);
        EXPECT_EQ(os.task_runs, row.task_runs);
        EXPECT_EQ(os.notify_calls, row.notify_calls);
        EXPECT_EQ(os.reports, row.reports);
        // The fake has a console unless told otherwise, so no row here may show a box.
        EXPECT_TRUE(os.boxes.empty());
    }
}

// The task succeeds and the first poll is answered, so the process ends with 0 before it reaches
// the single-instance step.
TEST(StartDecision, HandOverNeverTakesTheMutex) {
    FakeOs os;
    os.task_exit = 0u;
    os.notify_succeeds_at = 0;
    EXPECT_EQ(decide_start(line_of({}), os), 0);
    EXPECT_EQ(os.mutex_claims, 0);
}

TEST(ElevatedWait, GivesUpAfterTenSecondsPollingEvery100ms) {
    FakeOs os;
    wait_for_elevated_agent(os, false);
    // Polls fall at 0, 100, ... 9900 ms after the start. The round at 10000 ms gives up before it
    // polls, which leaves 100 polls with a sleep after each.
    EXPECT_EQ(os.notify_calls, 100);
    ASSERT_EQ(os.sleeps.size(), 100u);
    for (const auto s : os.sleeps) EXPECT_EQ(s, std::chrono::milliseconds(100));
    EXPECT_EQ(os.reports,
              std::vector<std::string>{
                  "Mirtel quyền quản trị chưa sẵn sàng; mở Cài đặt từ biểu tượng khay."});
    EXPECT_TRUE(os.boxes.empty());
}

// An agent that is ready at once costs no sleep, and nothing is said even though a box would be
// allowed.
TEST(ElevatedWait, StopsAtTheFirstAnswer) {
    FakeOs os;
    os.notify_succeeds_at = 0;
    wait_for_elevated_agent(os, true);
    EXPECT_EQ(os.notify_calls, 1);
    EXPECT_TRUE(os.sleeps.empty());
    EXPECT_TRUE(os.reports.empty());
    EXPECT_TRUE(os.boxes.empty());
}

// Standard error reaches nobody from the desktop: the time-out shows a box then.
TEST(ElevatedWait, TimeOutIsShownOnTheDesktopOnlyWithoutConsoleOrBackground) {
    // Each row wants the settings, so each one goes through the wait. A box needs both no console
    // and no --background; the third row has --settings to get it waiting and --background to keep
    // the box away.
    const struct {
        std::vector<std::string> args;
        bool console;
        bool box;
    } rows[] = {
        {{}, false, true},
        {{}, true, false},
        {{"--background", "--settings"}, false, false},
        {{"--settings"}, false, true},
    };
    for (const auto& row : rows) {
        FakeOs os;
        // notify_succeeds_at stays at -1, so the hand-over works but the agent never answers and
        // every row times out.
        os.task_exit = 0u;
        os.console = row.console;
        EXPECT_EQ(decide_start(line_of(row.args), os), 0);
        // The report is made in every row, and the box only comes on top of it. The exit code
        // stays 0 because the hand-over itself succeeded.
        EXPECT_EQ(os.reports.size(), 1u);
        EXPECT_EQ(os.boxes.size(), row.box ? 1u : 0u) << row.console << " " << row.args.size();
    }
}

}  // namespace
}  // namespace mirtel
