#include "aibar/bar_check.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace mirtel {
namespace {

using A = BarSelection;
using S = SelectionStop;

// One check's world; records the questions asked, in order.
struct Row {
    const char* name;
    std::optional<std::uint32_t> foreground = 40;  // our own process is 7
    bool app = true;
    bool allowed = true;
    std::optional<int> notification = 5;  // accepts notifications
    std::uint32_t password = 0;
    A answer = A::Yes;
    bool ibeam = false;
    // Expected:
    S stop = S::Decided;
    bool show = true;
    const char* asked = "pid own app exe allowed quns password selection";
};

class TableProbe final : public SelectionProbe {
  public:
    explicit TableProbe(const Row& r) : r_(r) {}
    std::optional<std::uint32_t> foreground_pid() override { return note("pid", r_.foreground); }
    std::uint32_t own_pid() override { return note("own", 7u); }
    bool app_stored() override { return note("app", r_.app); }
    std::string foreground_exe() override { return note("exe", std::string("notepad.exe")); }
    bool bar_allowed(std::string_view exe) override {
        EXPECT_EQ(exe, "notepad.exe");
        return note("allowed", r_.allowed);
    }
    std::optional<int> notification_state() override { return note("quns", r_.notification); }
    std::uint32_t password_pid() override { return note("password", r_.password); }
    BarSelection selection() override { return note("selection", r_.answer); }

    std::string asked;

  private:
    template <class T>
    T note(const char* what, T value) {
        if (!asked.empty()) asked += ' ';
        asked += what;
        return value;
    }
    const Row& r_;
};

const Row ROWS[] = {
    {.name = "selection yes shows"},
    {.name = "selection no hides", .answer = A::No, .show = false},
    {.name = "unknown with the I-beam shows", .answer = A::Unknown, .ibeam = true},
    {.name = "unknown without the I-beam hides", .answer = A::Unknown, .show = false},
    {.name = "no with the I-beam still hides", .answer = A::No, .ibeam = true, .show = false},
    {.name = "no foreground window",
     .foreground = std::nullopt,
     .stop = S::NoForeground,
     .show = false,
     .asked = "pid"},
    {.name = "our own window",
     .foreground = 7,
     .stop = S::OwnWindow,
     .show = false,
     .asked = "pid own"},
    {.name = "pid 0 is another process",
     .foreground = 0,
     .asked = "pid app exe allowed quns selection"},
    {.name = "no application handle",
     .app = false,
     .stop = S::NoApp,
     .show = false,
     .asked = "pid own app"},
    {.name = "bar not allowed for the executable",
     .allowed = false,
     .stop = S::NotAllowed,
     .show = false,
     .asked = "pid own app exe allowed"},
    {.name = "busy state",
     .notification = 2,
     .stop = S::QuietState,
     .show = false,
     .asked = "pid own app exe allowed quns"},
    {.name = "full-screen Direct3D",
     .notification = 3,
     .stop = S::QuietState,
     .show = false,
     .asked = "pid own app exe allowed quns"},
    {.name = "presentation mode",
     .notification = 4,
     .stop = S::QuietState,
     .show = false,
     .asked = "pid own app exe allowed quns"},
    {.name = "not present goes on", .notification = 1},
    {.name = "quiet time goes on", .notification = 6},
    {.name = "a failed state query goes on", .notification = std::nullopt},
    {.name = "password field in the foreground process",
     .password = 40,
     .stop = S::PasswordField,
     .show = false,
     .asked = "pid own app exe allowed quns password"},
    {.name = "password field elsewhere", .password = 41},
    {.name = "pid 0 never matches an empty password pid",
     .foreground = 0,
     .password = 0,
     .asked = "pid app exe allowed quns selection"},
};

TEST(BarSelectionCheck, StepsStopAtTheFirstFailure) {
    for (const Row& r : ROWS) {
        SCOPED_TRACE(r.name);
        TableProbe probe(r);
        const SelectionVerdict v = check_selection(probe, r.ibeam);
        EXPECT_EQ(v.stop, r.stop);
        EXPECT_EQ(v.show, r.show);
        EXPECT_EQ(probe.asked, r.asked);
    }
}

TEST(BarSelectionCheck, StatsLineOnlyWhenDecided) {
    const SelectionVerdict shown{
        .stop = S::Decided, .show = true, .exe = "winword.exe", .answer = A::Unknown};
    EXPECT_EQ(selection_stats_line(shown, true),
              "Thanh AI: winword.exe chọn=unknown con trỏ chữ=true → hiện");
    const SelectionVerdict hidden{
        .stop = S::Decided, .show = false, .exe = "notepad.exe", .answer = A::No};
    EXPECT_EQ(selection_stats_line(hidden, false),
              "Thanh AI: notepad.exe chọn=no con trỏ chữ=false → không");
    const SelectionVerdict stopped{
        .stop = S::NotAllowed, .show = false, .exe = "cmd.exe", .answer = A::Unknown};
    EXPECT_EQ(selection_stats_line(stopped, true), std::nullopt);
}

// Each range's "are the two ends equal" answer: true, false, or failed (none).
TEST(BarSelectionCheck, RangesGiveTheAnswer) {
    struct R {
        const char* name;
        int count;
        std::vector<std::optional<bool>> empty;
        A expected;
        int asked;
    };
    const R rows[] = {
        {"no range", 0, {}, A::No, 0},
        {"one empty range", 1, {true}, A::No, 1},
        {"only empty ranges", 3, {true, true, true}, A::No, 3},
        {"first range selects", 2, {false, true}, A::Yes, 1},
        {"a later range selects", 3, {true, true, false}, A::Yes, 3},
        {"a failed compare", 2, {true, std::nullopt}, A::Unknown, 2},
        {"a selection before a failure", 2, {false, std::nullopt}, A::Yes, 1},
        {"a failed length", -1, {}, A::Unknown, 0},
    };
    for (const R& r : rows) {
        SCOPED_TRACE(r.name);
        int asked = 0;
        const A got = selection_of_ranges(r.count, [&](int i) {
            ++asked;
            return r.empty.at(static_cast<std::size_t>(i));
        });
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(asked, r.asked);
    }
}

}  // namespace
}  // namespace mirtel
