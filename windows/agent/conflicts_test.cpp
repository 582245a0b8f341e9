// The registry reads of the conflict scan against Wine's real registry, on a
// scratch key of the current user removed afterwards.
#include "agent/conflicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirtel {
namespace {

constexpr wchar_t SCRATCH[] = L"Software\\Mirtel-tests\\conflicts";
// The same key in the form the functions under test take; the wide one serves the direct Win32
// calls.
constexpr std::string_view SCRATCH_UTF8 = "Software\\Mirtel-tests\\conflicts";

class ScratchKey : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears what an interrupted run may have left, since the tests count the values exactly.
        RegDeleteTreeW(HKEY_CURRENT_USER, SCRATCH);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, SCRATCH, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // The handle goes first: a key deleted while still open lingers until its last handle is
        // closed.
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, SCRATCH);
    }
    void set_string(const std::wstring& name, const std::wstring& value) {
        // The size is in bytes and includes the closing NUL: L"1" is (1 + 1) * 2 = 4 bytes.
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void set_dword(const std::wstring& name, DWORD value) {
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
    HKEY key_ = nullptr;
};

// Names are looked up rather than compared by position, because the registry promises no order of
// enumeration.
TEST_F(ScratchKey, ValueNamesSkipANameTooLongAndReadOnToTheEnd) {
    set_string(L"042A:0000042A", L"");
    set_string(std::wstring(300, L'x'), L"");  // longer than the 256-unit buffer
    set_string(L"042A:{Vi\u1EC7t}", L"");
    const std::vector<std::string> names = registry_value_names(HKEY_CURRENT_USER, SCRATCH_UTF8);
    EXPECT_NE(std::find(names.begin(), names.end(), "042A:0000042A"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "042A:{Việt}"), names.end());
    // Exactly two of the three: the long name is neither cut short and returned nor taken for the
    // end.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(registry_value_names(HKEY_CURRENT_USER, "Software\\Mirtel-tests\\none").empty());
}

TEST_F(ScratchKey, DwordsAreReadOnlyAsDwords) {
    set_dword(L"one", 1);
    // Zero has its own case because it must not be confused with a missing value.
    set_dword(L"zero", 0);
    // A string that looks like a number must not be converted.
    set_string(L"text", L"1");
    EXPECT_EQ(registry_dword(HKEY_CURRENT_USER, SCRATCH_UTF8, "one"), 1u);
    EXPECT_EQ(registry_dword(HKEY_CURRENT_USER, SCRATCH_UTF8, "zero"), 0u);
    EXPECT_EQ(registry_dword(HKEY_CURRENT_USER, SCRATCH_UTF8, "text"), std::nullopt);
    EXPECT_EQ(registry_dword(HKEY_CURRENT_USER, SCRATCH_UTF8, "missing"), std::nullopt);
}

TEST(RunningProcesses, ListsThisProgram) {
    const std::vector<ProcessEntry> processes = running_processes();
    const DWORD self = GetCurrentProcessId();
    // Found by id, since another process could run under the same file name.
    const auto it = std::find_if(processes.begin(), processes.end(),
                                 [&](const ProcessEntry& p) { return p.pid == self; });
    ASSERT_NE(it, processes.end());
    // Also shows that the name is cut at its NUL and does not carry the rest of the entry's fixed
    // buffer.
    EXPECT_EQ(it->exe, "tray_tests.exe");
}

TEST(EndImeProcess, RefusesAnImageOfAnotherName) {
    // This very process under a known input method's name: the re-read image says no.
    ProcessEntry self{.pid = GetCurrentProcessId(), .exe = "unikey.exe"};
    // The process is its own session mate and can be opened, so the image name is the only check
    // left to refuse. Were it to pass, the test program would end itself here.
    EXPECT_FALSE(end_ime_process(self, "unikey.exe"));
    // An id that should belong to no process, which makes the opening itself fail.
    EXPECT_FALSE(end_ime_process({.pid = 0x7FFFFFF0, .exe = "unikey.exe"}, "unikey.exe"));
}

}  // namespace
}  // namespace mirtel
