#pragma once
// mirtel.exe as a user starts it, for the tests of the executable under Wine: a
// profile of its own (APPDATA and LOCALAPPDATA in a temporary folder, a
// config.toml the test writes), the agent's output in a file, the browser a
// recorder script set as the prefix's WineBrowser (it writes each address it is
// given to a file), and the bridge reached with the token of the settings page
// the agent handed to that browser.
//
//     AgentProfile profile;
//     profile.write_config("schema_version = 1\n[keys]\nchange_case = \"ctrl+alt+k\"\n");
//     RunningAgent agent = profile.start(L"");   // opens the settings page
//     ASSERT_TRUE(agent.wait_ready());
//     auto page = profile.wait_settings_page();   // port and token
//     EXPECT_EQ(page->call("get_view").first, 200u);
//
// MIRTEL_AGENT_EXE names another mirtel.exe to test (the unzipped ready folder);
// else the one beside the test. Everything here blocks and belongs to the test's
// main thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_win.h"

namespace mirtel::testkit {

std::wstring agent_exe();
// The agent's message-only window, null while no agent runs in this prefix.
HWND agent_window();
// Wine's own path conversion, to give Unix programs the files we write.
std::string unix_path(const std::wstring& path);
std::string read_all(const std::wstring& path);
void write_all(const std::wstring& path, std::string_view text);
std::vector<std::string> lines_of(const std::string& text);

// The bridge as a page sees it: its port, and the token of one window.
struct PageAddress {
    std::uint16_t port = 0;
    std::string token;

    // Reads "http://127.0.0.1:<port>/<page>#<token>"; nothing for anything else.
    static std::optional<PageAddress> parse(std::string_view url);
    // One command with this window's token and the bridge's own Host and Origin:
    // the HTTP status (0 when nothing answered) and the body.
    std::pair<std::uint32_t, std::string> call(std::string_view command,
                                               std::string args = "{}") const;
};

// One started agent; ended (killed) by its destructor when it still runs.
class RunningAgent {
  public:
    RunningAgent(UniqueHandle process, std::wstring output)
        : process_(std::move(process)), output_(std::move(output)) {}
    RunningAgent(RunningAgent&&) = default;
    RunningAgent& operator=(RunningAgent&&) = default;
    ~RunningAgent() { kill(); }

    HANDLE process() const { return process_.get(); }
    DWORD pid() const { return process_ ? GetProcessId(process_.get()) : 0; }
    bool running() const;
    // What the agent printed so far (standard output and error together).
    std::string output() const { return read_all(output_); }
    // Waits until the agent's window exists and its hook thread answers messages.
    ::testing::AssertionResult wait_ready() const;
    // Ends it as a crash would: nothing of its own runs.
    void kill();
    // Waits for its end; its exit code, nothing when it did not end in time.
    std::optional<DWORD> wait_exit() const;

  private:
    UniqueHandle process_;
    std::wstring output_;
};

// A temporary profile and the browser recorder; the prefix's browser setting is put
// back by the destructor.
class AgentProfile {
  public:
    AgentProfile();
    ~AgentProfile();
    AgentProfile(const AgentProfile&) = delete;
    AgentProfile& operator=(const AgentProfile&) = delete;

    // False when the profile could not be made (not under Wine).
    bool ready() const { return ready_; }
    const std::wstring& root() const { return root_; }
    const std::wstring& appdata() const { return appdata_; }
    const std::wstring& local() const { return local_; }
    std::wstring config_path() const { return appdata_ + L"\\Mirtel\\config.toml"; }
    void write_config(std::string_view text) const { write_all(config_path(), text); }

    // From now on the agent started is a copy of mirtel.exe and the DLLs beside it,
    // in a folder of the profile's own, with `webview_dll` as its libwebview.dll.
    ::testing::AssertionResult use_copy_with(const std::wstring& webview_dll);

    // Starts the agent with this profile; its output goes to `output_name` in the
    // profile's folder.
    RunningAgent start(const std::wstring& args, const std::wstring& output_name = L"agent.txt");
    // The addresses the agent gave the browser, oldest first.
    std::vector<std::string> urls() const { return lines_of(read_all(urls_)); }
    // Waits until the browser got its `count`-th address and reads that one.
    std::optional<PageAddress> wait_settings_page(std::size_t count = 1) const;

  private:
    std::wstring root_, appdata_, local_, urls_;
    std::wstring exe_ = agent_exe();
    HKEY browser_key_ = nullptr;
    std::optional<std::wstring> old_browsers_;
    bool ready_ = false;
};

}  // namespace mirtel::testkit
