/*
 * Checks the window filter one condition at a time, then the finished list through running_apps
 * with a fake desktop.
 */
#include "settings/apps.h"

#include <gtest/gtest.h>

#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

constexpr WindowFacts SHOWN{.visible = true, .has_title = true};

AppWindow window(std::string exe, WindowFacts facts = SHOWN) {
    return AppWindow{.facts = facts, .exe = std::move(exe)};
}

TEST(CollectAppWindow, EachFilter) {
    struct Row {
        std::string_view name;
        WindowFacts facts;
        bool kept;
    };
    // Each refused row spoils a single fact of SHOWN, so a failure points at one condition. The
    // style rows show that one bit is tested, not the whole value: 0x88 contains 0x80 and is
    // refused, 0x40008 does not and is kept.
    const Row rows[] = {
        {.name = "plain", .facts = SHOWN, .kept = true},
        {.name = "hidden", .facts = {.visible = false, .has_title = true}, .kept = false},
        {.name = "untitled", .facts = {.visible = true, .has_title = false}, .kept = false},
        {.name = "owned",
         .facts = {.visible = true, .has_title = true, .owned = true},
         .kept = false},
        {.name = "tool window",
         .facts = {.visible = true, .has_title = true, .exstyle = 0x80 | 0x8},
         .kept = false},
        {.name = "other styles",
         .facts = {.visible = true, .has_title = true, .exstyle = 0x40008},
         .kept = true},
        {.name = "cloaked",
         .facts = {.visible = true, .has_title = true, .cloaked = true},
         .kept = false},
    };
    for (const auto& row : rows) {
        std::vector<std::string> names;
        // True is expected for refused windows too, since false would end the loop in running_apps
        // early.
        EXPECT_TRUE(collect_app_window(window("a.exe", row.facts), names)) << row.name;
        EXPECT_EQ(names.size(), row.kept ? 1u : 0u) << row.name;
    }
}

TEST(RunningApps, ListedOnceSortedWithoutTheAgentAndExplorer) {
    testing::Fixture f;
    f.windows.own = "Mirtel.EXE";
    f.windows.windows = {
        window("zalo.exe"),
        window("Excel.EXE"),
        window("zalo.exe"),
        window("mirtel.exe"),
        window("EXPLORER.EXE"),
        window(""),
        window("notepad.exe", {.visible = false, .has_title = true}),
        window("ÉDITEUR.EXE"),
        window("excel.exe"),
    };
    const auto reply = running_apps(f.context);
    ASSERT_TRUE(reply.ok());
    // The order is by bytes: "é" starts with 0xC3 in UTF-8, above "z" at 0x7A, so that name comes
    // last.
    EXPECT_EQ(reply->dump(), R"(["excel.exe","zalo.exe","éditeur.exe"])");
}

TEST(RunningApps, NothingOnTheDesktopAndNoOwnName) {
    testing::Fixture f;
    f.windows.own = "";
    EXPECT_EQ(running_apps(f.context)->dump(), "[]");
    // An empty own name equals only empty names, which are dropped anyway, so the one program
    // stays.
    f.windows.windows = {window("a.exe")};
    EXPECT_EQ(running_apps(f.context)->dump(), R"(["a.exe"])");
}

}  // namespace
}  // namespace mirtel::settings
