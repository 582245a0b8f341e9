// One owner per Windows handle: a move-only holder with a traits type per kind
// that knows the kind's empty values and how to release it.
#pragma once

#include <windows.h>

#include <utility>

namespace mirtel {

template <class Traits>
class Unique {
  public:
    using Handle = typename Traits::Handle;

    Unique() = default;
    explicit Unique(Handle h) : handle_(h) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : handle_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return Traits::valid(handle_); }
    Handle release() { return std::exchange(handle_, Traits::empty()); }
    void reset(Handle h = Traits::empty()) {
        if (Traits::valid(handle_)) Traits::close(handle_);
        handle_ = h;
    }

  private:
    Handle handle_ = Traits::empty();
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

}  // namespace mirtel
