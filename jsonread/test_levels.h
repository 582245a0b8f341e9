// An event reader for the tests: counts what it is given and how deep the text
// went, refuses nothing, and has no bound of its own (the library's event reader
// keeps its state on the heap, so this is safe at any depth).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace mirtel::testing {

struct Levels {
    std::size_t values = 0;   // scalars
    std::size_t opened = 0;   // arrays and objects
    std::size_t depth = 0;    // now
    std::size_t deepest = 0;  // so far

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(std::int64_t) { return value(); }
    bool number_unsigned(std::uint64_t) { return value(); }
    bool number_float(double, const std::string&) { return value(); }
    bool string(std::string&) { return value(); }
    bool binary(nlohmann::json::binary_t&) { return value(); }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    bool value() {
        ++values;
        return true;
    }
    bool open() {
        ++opened;
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool close() {
        --depth;
        return true;
    }
};

}  // namespace mirtel::testing
