// The traits of the desktop's Windows handles for the one owner template
// (platform/unique.h), and their owners' names.
#pragma once

#include <windows.h>

#include "platform/unique.h"

namespace mirtel {

struct HandleTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};
using UniqueHandle = Unique<HandleTraits>;

struct HookTraits {
    using Handle = HHOOK;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr && h != reinterpret_cast<HHOOK>(-1); }
    static void close(Handle h) { UnhookWindowsHookEx(h); }
};
using UniqueHook = Unique<HookTraits>;

struct WinEventHookTraits {
    using Handle = HWINEVENTHOOK;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { UnhookWinEvent(h); }
};
using UniqueWinEventHook = Unique<WinEventHookTraits>;

struct WindowTraits {
    using Handle = HWND;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { DestroyWindow(h); }
};
using UniqueWindow = Unique<WindowTraits>;

struct KeyTraits {
    using Handle = HKEY;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
    static void close(Handle h) { RegCloseKey(h); }
};
using UniqueKey = Unique<KeyTraits>;

}  // namespace mirtel
