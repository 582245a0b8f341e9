/*
 * Checks the Run value functions against the live registry of the current user. The RunKey tests
 * work under a scratch key that SetUp() creates and TearDown() deletes, passing it to the _at
 * functions. The last test calls the fixed-key functions and so changes the real Run key, which is
 * why it notes the old value first and puts it back at the end.
 */
#include "agent/autostart.h"

#include <gtest/gtest.h>

#include "config/run_value.h"
#include "core/unicode.h"

namespace mirtel {
namespace {

constexpr const wchar_t* TEST_RUN_KEY = L"Software\\MirtelTests\\Run";
constexpr const wchar_t* NAME = L"Mirtel";

class RunKey : public ::testing::Test {
  protected:
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, TEST_RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    // Deletes the parent of the scratch key with everything below it, so no value carries over to
    // the next test.
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\MirtelTests"); }
};

TEST_F(RunKey, OnWritesTheQuotedPathAndOffDeletesTwice) {
    const std::wstring exe = L"C:\\Program Files\\Mirtel Tiếng Việt\\mirtel.exe";
    ASSERT_TRUE(write_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME, true, exe).ok());
    EXPECT_TRUE(run_value_exists_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME));
    EXPECT_EQ(read_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME),
              "\"C:\\Program Files\\Mirtel Tiếng Việt\\mirtel.exe\" --background");

    // Off ignores the path, so an empty one will do. The second delete below finds nothing and
    // must still succeed.
    EXPECT_TRUE(write_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME, false, {}).ok());
    EXPECT_FALSE(run_value_exists_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME));
    EXPECT_TRUE(write_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME, false, {}).ok());
    EXPECT_FALSE(read_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME));
}

TEST_F(RunKey, OffWithoutTheKeySucceedsAndOnReportsTheError) {
    constexpr const wchar_t* absent = L"Software\\MirtelTests\\NoSuchKey";
    EXPECT_TRUE(write_run_value_at(HKEY_CURRENT_USER, absent, NAME, false, {}).ok());
    // The key is opened, not created, so the error is file-not-found wrapped as an HRESULT,
    // 0x80070002.
    const auto on = write_run_value_at(HKEY_CURRENT_USER, absent, NAME, true, L"C:\\m.exe");
    ASSERT_FALSE(on.ok());
    EXPECT_EQ(on.error().hresult, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(on.error().text().empty());
}

TEST_F(RunKey, LongValueIsReadWhole) {
    // Longer than any fixed buffer a reader might pick.
    const std::wstring exe = L"C:\\" + std::wstring(3000, L'd') + L"\\mirtel.exe";
    // The path is 3 + 3000 + 11 = 3014 units, more than the reader's first 1024, so the read has
    // to go round again with a larger buffer.
    ASSERT_TRUE(write_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME, true, exe).ok());
    const auto value = read_run_value_at(HKEY_CURRENT_USER, TEST_RUN_KEY, NAME);
    ASSERT_TRUE(value);
    // Two quotes, one space and the flag are added to the path. The text is plain ASCII, so UTF-8
    // bytes and UTF-16 units count alike.
    EXPECT_EQ(value->size(), exe.size() + 2 + 1 + BACKGROUND_FLAG.size());
    EXPECT_TRUE(run_value_has_background(*value));
}

TEST(CurrentExecutablePath, IsThisTestProgram) {
    const auto path = current_executable_path();
    ASSERT_TRUE(path.ok());
    const std::string text =
        utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(path->data()), path->size()});
    // Compares the ending only, as the build folder differs between machines.
    EXPECT_TRUE(text.ends_with("agent_services_tests.exe")) << text;
}

TEST(WriteRunValue, RealRunKeyRoundTrip) {
    const auto before = read_run_value();
    ASSERT_TRUE(write_run_value(true).ok());
    const auto written = read_run_value();
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->starts_with("\"")) << *written;
    EXPECT_TRUE(written->ends_with("agent_services_tests.exe\" --background")) << *written;
    EXPECT_TRUE(run_value_exists());
    EXPECT_TRUE(write_run_value(false).ok());
    EXPECT_FALSE(run_value_exists());
    EXPECT_TRUE(write_run_value(false).ok());
    // Leave the prefix as it was.
    if (before) {
        // Written straight to the registry, because write_run_value(true) would store this test
        // program's path instead of the old text.
        const std::u16string text = utf8_to_utf16(*before);
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                            0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            ::RegSetValueExW(key, NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2));
            ::RegCloseKey(key);
        }
    }
}

}  // namespace
}  // namespace mirtel
