// The password-field watcher: a thread that asks UI Automation to report every
// move of the keyboard focus and keeps PASSWORD_PID as the process of the focused
// element when it is a password field, 0 otherwise. Browsers' and modern
// frameworks' password boxes are seen only this way; classic password edit
// controls the keyboard hook recognises itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "agent/compat/uia.h"

namespace mirtel {

// The focus-changed handler UI Automation calls, on its own threads (multithreaded
// apartment). It touches PASSWORD_PID (one atomic exchange) and reads
// STATS_ENABLED; with --stats it prints "Ô mật khẩu: có/không" when the focus
// moves into or out of password fields. The reference count starts at 1; the last
// Release frees it.
class PasswordFocusHandler final : public uia::IUIAutomationFocusChangedEventHandler {
  public:
    PasswordFocusHandler() = default;
    PasswordFocusHandler(const PasswordFocusHandler&) = delete;
    PasswordFocusHandler& operator=(const PasswordFocusHandler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Always S_OK; nothing thrown inside reaches UI Automation.
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(uia::IUIAutomationElement* sender) override;

    // A new handler holding one reference, for the caller.
    static PasswordFocusHandler* create();

  private:
    ~PasswordFocusHandler() = default;
    std::atomic<ULONG> references_{1};
};

// PASSWORD_PID for a focused element: its process when both readings succeeded and
// it is a password field, else 0 (an element whose process cannot be read is not
// a password field).
std::uint32_t password_pid_for(bool pid_read, int pid, bool password_read, BOOL password);

// Thread body, started once by the agent's setup before the hook thread. Once the
// handler is registered it never returns; when UI Automation is not there it
// prints "Không theo dõi được ô mật khẩu: {}" to standard error and the
// diagnostics log and ends.
void password_watch_thread();

}  // namespace mirtel
