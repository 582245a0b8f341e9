/*
 * Checks the password, full-screen and file name decisions with fixed inputs, pairing accepted
 * cases with near misses that differ in one condition.
 */
#include "hookcore/checks.h"

#include <gtest/gtest.h>

namespace mirtel {
namespace {

TEST(Checks, PasswordControlNeedsTheStyleAndAnEditClass) {
    EXPECT_TRUE(is_password_control(STYLE_PASSWORD, "Edit"));
    // Neither a further style bit nor an upper-case, longer class name may prevent the match.
    EXPECT_TRUE(is_password_control(STYLE_PASSWORD | 0x1000, "RICHEDIT50W"));
    EXPECT_FALSE(is_password_control(STYLE_PASSWORD, "Button"));
    EXPECT_FALSE(is_password_control(0, "Edit"));
}

TEST(Checks, FullScreenCoversTheMonitorWithoutACaption) {
    const Rect monitor{0, 0, 1920, 1080};
    EXPECT_TRUE(covers_monitor({0, 0, 1920, 1080}, monitor, 0x80000000));    // borderless popup
    // Edges beyond the monitor still cover it, and one of the two caption bits is not a caption.
    EXPECT_TRUE(covers_monitor({-8, -8, 1928, 1088}, monitor, 0x00800000));  // border only
    EXPECT_FALSE(
        covers_monitor({-8, -8, 1928, 1088}, monitor, STYLE_CAPTION));  // maximised with title bar
    EXPECT_FALSE(covers_monitor({0, 0, 1920, 1040}, monitor, 0));       // leaves the taskbar
    EXPECT_TRUE(is_shell_class("Progman"));
    EXPECT_TRUE(is_shell_class("WorkerW"));
    EXPECT_TRUE(is_shell_class("Shell_TrayWnd"));
    // Shell class names are compared with their case, unlike the edit class.
    EXPECT_FALSE(is_shell_class("progman"));
}

TEST(Checks, ExecutableNameIsTheLowerCasedFileName) {
    EXPECT_EQ(exe_file_name("C:\\Apps\\Zalo\\Zalo.exe"), "zalo.exe");
    EXPECT_EQ(exe_file_name("/usr/bin/WINE.EXE"), "wine.exe");
    // Lower-casing must reach past ASCII here.
    EXPECT_EQ(exe_file_name("TIẾNG.EXE"), "tiếng.exe");
    EXPECT_EQ(exe_file_name(""), "");
}

}  // namespace
}  // namespace mirtel
