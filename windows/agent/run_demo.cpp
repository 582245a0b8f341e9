// mirtel-demo.exe [keys]: shows what typing with the running agent gives. It waits
// for the agent, opens the recording test window, types the keys as real key
// presses, prints what the window received, and asks the agent to stop (the run
// command ends the agent's process if it does not). MIRTEL_DEMO_LEAVE_AGENT=1 skips
// the request, as when it is lost: the run command's own test uses it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "agent/compat/hook.h"
#include "agent/compat/os.h"
#include "testkit/testkit.h"

namespace {

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

HWND find_agent() {
    const std::u16string cls = mirtel::to_wide(mirtel::AGENT_WINDOW_CLASS);
    return FindWindowExW(HWND_MESSAGE, nullptr, reinterpret_cast<const wchar_t*>(cls.c_str()),
                         nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    const std::string keys =
        argc > 1 ? argv[1] : "Xin chaof cacs banj, tieengs Vieetj ddax gox dduowcj ";
    HWND agent = nullptr;
    if (!mirtel::testkit::wait_until([&] { return (agent = find_agent()) != nullptr; },
                                     mirtel::testkit::Millis{30000})) {
        print("Không thấy Mirtel đang chạy.\n");
        return 1;
    }
    DWORD_PTR answer = 0;
    // The hooks are in place once it answers.
    if (SendMessageTimeoutW(agent, WM_NULL, 0, 0, SMTO_BLOCK, 30000, &answer) == 0) {
        print("Mirtel không trả lời.\n");
        return 1;
    }

    int status = 0;
    {
        mirtel::testkit::TestWindow window;
        if (!window.open()) {
            print("Không mở được cửa sổ thử.\n");
            status = 1;
        } else if (!mirtel::testkit::type_text(keys)) {
            print("Không gõ được phím.\n");
            status = 1;
        } else {
            // The text is complete once it has stopped changing for a moment.
            std::wstring last;
            int still = 0;
            mirtel::testkit::wait_until([&] {
                const std::wstring now = window.text();
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 300;
            });
            print("Phím gõ:       " + keys + "\n");
            print("Cửa sổ nhận:   " + mirtel::testkit::to_utf8(last) + "\n");
        }
    }
    wchar_t leave[2] = {};
    if (GetEnvironmentVariableW(L"MIRTEL_DEMO_LEAVE_AGENT", leave, 2) != 1 || leave[0] != L'1')
        PostThreadMessageW(GetWindowThreadProcessId(agent, nullptr), WM_QUIT, 0, 0);
    return status;
}
