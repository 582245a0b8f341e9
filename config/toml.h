// toml++ as this project uses it. Include this, never <toml++/toml.h> itself: the
// library's internal checks must behave the same in every translation unit and in
// every build.
//
// toml++ ends the process when one of its internal checks fails (and with NDEBUG
// it carries on past the check into undefined behaviour), and small broken files
// reach such checks ("a=[1,}"). Here a failed check throws TomlCheckFailed
// instead, which the reader reports like any broken file. The checks are kept on
// in optimised builds too: NDEBUG is lifted while the library is read.
#pragma once

#include <cassert>
#include <stdexcept>

namespace mirtel {

// One of toml++'s internal checks failed: the text is one the library cannot read.
struct TomlCheckFailed : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] inline void toml_check_failed(const char* check) { throw TomlCheckFailed(check); }

}  // namespace mirtel

#define MIRTEL_TOML_SETUP 1
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::mirtel::toml_check_failed(#expr))
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")
// The checks above are toml++'s alone: assert follows NDEBUG again.
#include <cassert>
