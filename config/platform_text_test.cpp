// The pure text of the registry-backed services.
#include <gtest/gtest.h>

#include "config/run_value.h"
#include "config/version_text.h"

namespace mirtel {
namespace {

TEST(WindowsVersionText, NameReleaseAndBuild) {
    struct Row {
        std::optional<std::uint32_t> ubr;
        const char* build;
        const char* display;
        const char* text;
    };
    // Build 22000 is where the name changes to Windows 11; 21999 is still Windows 10. A missing
    // revision leaves out the dot, but a revision of 0 is printed, as in 19045.0. A build that is
    // not a number, or exceeds 4294967295, gives the bare "Windows" and drops the display version.
    const Row rows[] = {
        {4169, "22631", "23H2", "Windows 11 23H2 (build 22631.4169)"},
        {std::nullopt, "22000", "", "Windows 11 (build 22000)"},
        {std::nullopt, "21999", "", "Windows 10 (build 21999)"},
        {0, " +19045 ", "  22H2 ", "Windows 10 22H2 (build 19045.0)"},
        {1, "-22000", "24H2", "Windows"},
        {1, "22000a", "24H2", "Windows"},
        {1, "", "24H2", "Windows"},
        {1, "4294967296", "", "Windows"},
        {1, "4294967295", "", "Windows 11 (build 4294967295.1)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(windows_version_text(row.ubr, row.build, row.display), row.text)
            << "build «" << row.build << "» display «" << row.display << "»";
    }
}

TEST(RunValue, QuotedPathAndBackgroundTest) {
    // The quotes keep a path with a space in it together as one argument.
    EXPECT_EQ(run_value_text("C:\\Program Files\\Mirtel\\mirtel.exe"),
              "\"C:\\Program Files\\Mirtel\\mirtel.exe\" --background");
    struct Row {
        const char* value;
        bool has_background;
    };
    // The flag must stand as a whole piece between white space, U+3000 included, in exact case.
    // Directly after the closing quote it is part of the path's piece.
    const Row rows[] = {
        {"\"C:\\m.exe\" --background", true},      {"\"C:\\m.exe\"\t--background  ", true},
        {"\"C:\\m.exe\"\u3000--background", true}, {"\"C:\\m.exe\"", false},
        {"\"C:\\m.exe\"--background", false},      {"\"C:\\m.exe\" --Background", false},
        {"\"C:\\m.exe\" --background-now", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(run_value_has_background(row.value), row.has_background) << row.value;
}

}  // namespace
}  // namespace mirtel
