// One owner per system handle: a move-only holder with a traits type per kind that
// knows the kind's empty value, which values are live and how to release one.
//   struct Traits { using Handle = ...; static Handle empty(); static bool valid(Handle);
//                   static void close(Handle); };
// Portable: the traits of each platform's kinds live beside that platform's code
// (FileTraits below for files, unique_win.h for the Windows desktop's).
#pragma once

#include <cstdint>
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

// An open file of this platform: a descriptor on POSIX, a file HANDLE on Windows,
// carried as an integer so that this header stays portable. -1 is empty on both;
// valid() and close() are in the platform's files_*.cpp.
struct FileTraits {
    using Handle = std::intptr_t;
    static Handle empty() { return -1; }
    static bool valid(Handle h);
    static void close(Handle h);
};
using UniqueFile = Unique<FileTraits>;

}  // namespace mirtel
