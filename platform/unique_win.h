// The traits of the desktop's Windows handles for the one owner template
// (platform/unique.h), and their owners' names: the agent and its desktop test kit
// both take them from here. Windows only.
#pragma once

#include <windows.h>

#include "platform/unique.h"

namespace mirtel {

// The empty value and the liveness test of every kind whose only empty value is
// null; a kind adds its close().
template <class H>
struct NullableTraits {
    using Handle = H;
    static Handle empty() { return nullptr; }
    static bool valid(Handle h) { return h != nullptr; }
};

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

struct WinEventHookTraits : NullableTraits<HWINEVENTHOOK> {
    static void close(Handle h) { UnhookWinEvent(h); }
};
using UniqueWinEventHook = Unique<WinEventHookTraits>;

struct WindowTraits : NullableTraits<HWND> {
    static void close(Handle h) { DestroyWindow(h); }
};
using UniqueWindow = Unique<WindowTraits>;

struct KeyTraits : NullableTraits<HKEY> {
    static void close(Handle h) { RegCloseKey(h); }
};
using UniqueKey = Unique<KeyTraits>;

struct IconTraits : NullableTraits<HICON> {
    static void close(Handle h) { DestroyIcon(h); }
};
using UniqueIcon = Unique<IconTraits>;

struct MenuTraits : NullableTraits<HMENU> {
    static void close(Handle h) { DestroyMenu(h); }
};
using UniqueMenu = Unique<MenuTraits>;

// A global block, owned until the clipboard takes it.
struct GlobalTraits : NullableTraits<HGLOBAL> {
    static void close(Handle h) { GlobalFree(h); }
};
using UniqueGlobal = Unique<GlobalTraits>;

// A font, bitmap, pen or brush.
template <class H>
struct GdiObjectTraits : NullableTraits<H> {
    static void close(H h) { DeleteObject(h); }
};
using UniqueFont = Unique<GdiObjectTraits<HFONT>>;
using UniqueBitmap = Unique<GdiObjectTraits<HBITMAP>>;
using UniquePen = Unique<GdiObjectTraits<HPEN>>;
using UniqueBrush = Unique<GdiObjectTraits<HBRUSH>>;

// A memory device context.
struct MemoryDcTraits : NullableTraits<HDC> {
    static void close(Handle h) { DeleteDC(h); }
};
using UniqueMemoryDc = Unique<MemoryDcTraits>;

}  // namespace mirtel
