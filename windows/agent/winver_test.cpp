/*
 * Checks the version text twice: against keys under HKCU with chosen values, where the whole text
 * is known, and against the running system, where only its form is. The fixture rebuilds its key
 * for each row and deletes it after the test, so no values carry over.
 */
#include "agent/winver.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace mirtel {
namespace {

constexpr const wchar_t* TEST_KEY = L"Software\\MirtelTests\\CurrentVersion";

// A key of our own under HKCU holding the three values, removed afterwards.
class VersionKey : public ::testing::Test {
  protected:
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MirtelTests"); }

    // An absent ubr or a null string leaves that value out of the key. The old key goes first,
    // otherwise a row without DisplayVersion would still see the one of the row before.
    void set(std::optional<DWORD> ubr, const wchar_t* build, const wchar_t* display) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MirtelTests");
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, TEST_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (ubr)
            ::RegSetValueExW(key, L"UBR", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*ubr),
                             sizeof(DWORD));
        const auto put = [&](const wchar_t* name, const wchar_t* text) {
            if (text == nullptr) return;
            // REG_SZ data is counted in bytes with its terminating null: five characters make 12
            // bytes.
            const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
            ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
        };
        put(L"CurrentBuild", build);
        put(L"DisplayVersion", display);
        ::RegCloseKey(key);
    }
};

TEST_F(VersionKey, RegistryValuesMakeTheText) {
    struct Row {
        std::optional<DWORD> ubr;
        const wchar_t* build;
        const wchar_t* display;
        std::string expected;
    };
    const std::wstring too_long(80, L'1');
    // Build 21999 lies just under 22000, where the name changes to Windows 11, and its display
    // text loses its spaces. A signed, missing or overlong build (80 units against a buffer of 64)
    // leaves the bare name, whatever the other values hold.
    const Row rows[] = {
        {.ubr = 4169,
         .build = L"22631",
         .display = L"23H2",
         .expected = "Windows 11 23H2 (build 22631.4169)"},
        {.ubr = std::nullopt,
         .build = L"19045",
         .display = nullptr,
         .expected = "Windows 10 (build 19045)"},
        {.ubr = 1,
         .build = L"21999",
         .display = L" 21H2 ",
         .expected = "Windows 10 21H2 (build 21999.1)"},
        {.ubr = 5, .build = L"-22000", .display = L"24H2", .expected = "Windows"},
        {.ubr = 5, .build = nullptr, .display = L"24H2", .expected = "Windows"},
        {.ubr = 5, .build = too_long.c_str(), .display = L"24H2", .expected = "Windows"},
    };
    for (const auto& row : rows) {
        set(row.ubr, row.build, row.display);
        EXPECT_EQ(windows_version_at(HKEY_CURRENT_USER, TEST_KEY), row.expected)
            << "build " << (row.build ? std::wstring(row.build).size() : 0) << " units";
    }
}

TEST(WindowsVersion, ReadsTheRunningSystem) {
    // Every supported system has a build number, so the bare fallback is a failure.
    const std::string text = windows_version();
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(Windows 1[01]( \S+)? \(build [0-9]+(\.[0-9]+)?\))")))
        << text;
}

}  // namespace
}  // namespace mirtel
