#include "agent/relay.h"

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "hookcore/relay.h"
#include "platform/unique_win.h"

namespace mirtel {

namespace {

std::mutex PROGRAM_MUTEX;
std::u16string PROGRAM;  // guarded by PROGRAM_MUTEX; empty: the own executable

// The own executable's full path; none when it does not fit (a cut path could
// start another program).
std::optional<std::u16string> own_path() {
    std::u16string path(32768, u'\0');
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                       static_cast<DWORD>(path.size()));
    // When the buffer is too small the call returns the buffer size, here 32768, so n equal to the
    // size means a cut path and not a full one.
    if (n == 0 || n >= path.size()) return std::nullopt;
    path.resize(n);
    return path;
}

class WinSpawner final : public RelaySpawner {
  public:
    std::optional<Child> start() override {
        std::optional<std::u16string> program;
        {
            // Held just for the copy, so set_relay_program never waits for a process to start.
            std::lock_guard lock(PROGRAM_MUTEX);
            if (!PROGRAM.empty()) program = PROGRAM;
        }
        if (!program) program = own_path();
        if (!program) return std::nullopt;
        // A named, writable string, because CreateProcessW may modify the command line buffer it
        // is given.
        std::u16string line = relay_command_line(*program, GetCurrentProcessId());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Standard input, output and error connected to nothing.
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(reinterpret_cast<const wchar_t*>(program->c_str()),
                            reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
            return std::nullopt;
        // Ids count up and are not reused after close, so a stale id finds nothing instead of a
        // newer child.
        const Child id = next_++;
        children_.emplace(id, Handles{UniqueHandle(info.hProcess), UniqueHandle(info.hThread)});
        return id;
    }
    Alive alive(Child child) override {
        const auto it = children_.find(child);
        if (it == children_.end()) return Alive::Unknown;
        // A limit of 0 polls: the supervisor is not held up while the child runs.
        switch (WaitForSingleObject(it->second.process.get(), 0)) {
            case WAIT_TIMEOUT:
                return Alive::Running;
            case WAIT_OBJECT_0:
                return Alive::Ended;
            default:
                return Alive::Unknown;
        }
    }
    bool terminate(Child child) override {
        const auto it = children_.find(child);
        // TerminateProcess returns before the process is gone; wait tells when it is.
        return it != children_.end() && TerminateProcess(it->second.process.get(), 1) != 0;
    }
    bool wait(Child child, std::optional<std::chrono::milliseconds> limit) override {
        const auto it = children_.find(child);
        // An unknown or closed child counts as ended, so there is nothing left to wait for.
        if (it == children_.end()) return true;
        const DWORD ms = limit ? static_cast<DWORD>(limit->count()) : INFINITE;
        return WaitForSingleObject(it->second.process.get(), ms) == WAIT_OBJECT_0;
    }
    void close(Child child) override { children_.erase(child); }

  private:
    struct Handles {
        UniqueHandle process;
        UniqueHandle thread;
    };
    std::map<Child, Handles> children_;  // only the supervisor thread touches it
    Child next_ = 1;
};

void relay_supervisor(Channel<bool>* values) {
    WinSpawner spawner;
    RelaySupervisor supervisor(spawner);
    supervisor.run(*values);
}

}  // namespace

Channel<bool>& relay_sender() {
    // Never destroyed: the supervisor thread receives from it until the process ends.
    static Channel<bool>* const channel = [] {
        auto* c = new Channel<bool>();
        std::thread(relay_supervisor, c).detach();
        return c;
    }();
    return *channel;
}

void send_relay_state() {
    DWORD pid = 0;
    // With no window in front pid stays 0, which is sent as false.
    GetWindowThreadProcessId(GetForegroundWindow(), &pid);
    relay_sender().send(pid != 0 && pid == GetCurrentProcessId());
}

void set_relay_program(std::u16string full_path) {
    std::lock_guard lock(PROGRAM_MUTEX);
    // start reads the path anew, so a change applies from the next child on.
    PROGRAM = std::move(full_path);
}

LRESULT CALLBACK relay_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void relay_parent_watch(HANDLE parent) {
    WaitForSingleObject(parent, INFINITE);
    ExitProcess(0);
}

int relay_main(std::uint32_t parent_pid) {
    // The relay has nothing to report to anyone: every way out is 0.
    UniqueHandle parent(OpenProcess(SYNCHRONIZE, FALSE, parent_pid));
    if (!parent) return 0;
    // The watch owns the handle from here: it waits on it until the process ends.
    std::thread(relay_parent_watch, parent.release()).detach();
    // Windows calls a low-level hook through the message loop of the thread that set it, so
    // without the loop below keys would stall until the system's timeout.
    UniqueHook hook(
        SetWindowsHookExW(WH_KEYBOARD_LL, relay_hook_proc, GetModuleHandleW(nullptr), 0));
    if (!hook) return 0;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

}  // namespace mirtel
