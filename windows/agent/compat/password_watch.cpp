/*
 * Registers a COM handler for focus changes and then parks the thread, so that the handler's calls
 * do the rest. Each call reads the focused element's process and password flag, reduces them to
 * one id through password_pid_for and stores that in PASSWORD_PID. The watching thread comes back
 * only when the setup fails, and password_watch_thread then reports a warning.
 */
#include "agent/compat/password_watch.h"

#include <cstdio>
#include <string>

#include "agent/selection.h"
#include "agent/win_error.h"
#include "config/loaded.h"
#include "hookcore/selection_plan.h"
#include "hookcore/state.h"

namespace mirtel {

// Process 4242 with both readings good and the flag set gives 4242; one failed reading, a clear
// flag or an id of 0 or below gives 0.
std::uint32_t password_pid_for(bool pid_read, int pid, bool password_read, BOOL password) {
    if (!pid_read || !password_read || !password || pid <= 0) return 0;
    return static_cast<std::uint32_t>(pid);
}

PasswordFocusHandler* PasswordFocusHandler::create() {
    // COM objects free themselves on their last Release.
    return new PasswordFocusHandler();
}

HRESULT STDMETHODCALLTYPE PasswordFocusHandler::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    // IAgileObject is a marker without methods of its own, so the same pointer can answer for it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, uia::IID_IAgileObject) ||
        IsEqualIID(iid, uia::IID_IUIAutomationFocusChangedEventHandler)) {
        *out = static_cast<uia::IUIAutomationFocusChangedEventHandler*>(this);
        // By COM's rules the pointer handed out carries its own reference, which the caller
        // releases.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PasswordFocusHandler::AddRef() { return references_.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE PasswordFocusHandler::Release() {
    // The count is taken from the atomic subtraction itself: when two threads release together,
    // only one sees 0 and deletes. The local copy is also what can still be returned once the
    // object is gone.
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE
PasswordFocusHandler::HandleFocusChangedEvent(uia::IUIAutomationElement* sender) {
    try {
        if (sender == nullptr) return S_OK;
        int pid = 0;
        BOOL password = FALSE;
        const bool pid_read = SUCCEEDED(sender->get_CurrentProcessId(&pid));
        const bool password_read = SUCCEEDED(sender->get_CurrentIsPassword(&password));
        const std::uint32_t now = password_pid_for(pid_read, pid, password_read, password);
        // One exchange both publishes the new id and yields the old one, so no other callback can
        // slip in between the read and the write.
        const std::uint32_t before = PASSWORD_PID.exchange(now);
        // Only a crossing between zero and non-zero prints: 0 to 100 does, 100 to 200 does not.
        if (STATS_ENABLED.load() && (before == 0) != (now == 0)) {
            const std::string line = password_stats_line(now != 0) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
    } catch (...) {
        // Never into UI Automation's thread.
    }
    return S_OK;
}

namespace {

// Registers the handler; returns only on failure (COM, the automation object, the
// registration), having released what it obtained.
WinError watch_focus() {
    // The multithreaded apartment needs no message loop here, which matters because this thread
    // only sleeps later. A failed call must not be balanced with CoUninitialize, so it returns
    // directly.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com)) return {com};
    uia::IUIAutomation* automation = nullptr;
    HRESULT hr = CoCreateInstance(uia::CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER,
                                  uia::IID_IUIAutomation, reinterpret_cast<void**>(&automation));
    if (SUCCEEDED(hr) && automation == nullptr) hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        CoUninitialize();
        return {hr};
    }
    PasswordFocusHandler* handler = PasswordFocusHandler::create();
    hr = automation->AddFocusChangedEventHandler(nullptr, handler);
    handler->Release();  // UI Automation keeps its own reference when registered
    if (FAILED(hr)) {
        // The interface has to be released while COM is still initialised on this thread.
        automation->Release();
        CoUninitialize();
        return {hr};
    }
    // The automation object and the registration live as long as the process.
    for (;;) Sleep(INFINITE);
}

}  // namespace

void password_watch_thread() {
    try {
        const WinError error = watch_focus();
        report_warning("Không theo dõi được ô mật khẩu: " + error.text());
    } catch (...) {
        report_warning("Không theo dõi được ô mật khẩu: lỗi không rõ");
    }
}

}  // namespace mirtel
