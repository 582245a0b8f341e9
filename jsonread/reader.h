// Reading JSON that comes from outside: a page's call, a server's reply, a file
// another program may have written. Every such text is read here, with a bound on
// its nesting that is checked as the text is read, before anything deeper is built.
//
// The library's own reader keeps its state on the heap, but what is done with a
// value afterwards does not: copying, comparing, dumping or converting it recurses
// once per level, and an ordered object copies its members whenever it grows. A
// few kilobytes of brackets are enough to overflow a thread's stack that way; a
// value read here is at most MAX_JSON_DEPTH levels deep, so all of that is bounded.
//
//   read_json<J>(text)            the value, or why not (not JSON, or too deep and
//                                 under which member of the top object)
//   parse_json<J>(text)           the value, or a discarded one, where a caller
//                                 only asks "is it JSON?"
//   sax_read_json(text, handler)  the events to a reader of one's own, with the same
//                                 bound in front of it
//
// Levels count arrays and objects: `1` has none, `[1]` one, `{"a":[1]}` two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirtel {

// Nothing the agent reads from a page, a server or its own files comes near this.
inline constexpr std::size_t MAX_JSON_DEPTH = 32;

enum class JsonFault : std::uint8_t { NotJson, TooDeep };

struct JsonRefusal {
    JsonFault fault = JsonFault::NotJson;
    // The key of the top object under which the reader stopped; none when the top
    // is not an object or the fault is outside every member.
    std::optional<std::string> member;
};

namespace jsonread_detail {

// Passes every event on to `Inner` and refuses the container that would open one
// level too many; the parser then stops at once.
template <class Inner>
class DepthLimit {
  public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    DepthLimit(Inner& inner, std::size_t max_depth) : inner_(inner), max_depth_(max_depth) {}

    bool null() { return inner_.null(); }
    bool boolean(bool value) { return inner_.boolean(value); }
    bool number_integer(number_integer_t value) { return inner_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return inner_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return inner_.number_float(value, text);
    }
    bool string(string_t& value) { return inner_.string(value); }
    bool binary(binary_t& value) { return inner_.binary(value); }
    bool start_object(std::size_t size) { return enter() && inner_.start_object(size); }
    bool key(string_t& name) {
        if (depth_ == 1) member_ = name;
        return inner_.key(name);
    }
    bool end_object() {
        leave();
        return inner_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && inner_.start_array(size); }
    bool end_array() {
        leave();
        return inner_.end_array();
    }
    bool parse_error(std::size_t at, const std::string& token,
                     const nlohmann::detail::exception& error) {
        return inner_.parse_error(at, token, error);
    }

    bool too_deep() const { return too_deep_; }
    // The top object's member being read, when the reader is inside one.
    std::optional<std::string> member() const {
        if (depth_ < 2 || !member_) return std::nullopt;
        return member_;
    }

  private:
    bool enter() {
        if (depth_ >= max_depth_) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }
    void leave() {
        if (depth_ > 0) --depth_;
    }

    Inner& inner_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::optional<std::string> member_;
};

// One strict read of the whole text; a throw of the library counts as not JSON.
template <class Inner>
bool run(std::string_view text, DepthLimit<Inner>& limited) {
    try {
        return nlohmann::json::sax_parse(text, &limited, nlohmann::json::input_format_t::json,
                                         true);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace jsonread_detail

// The text's events to `handler` (the library's SAX interface: null, boolean, ...,
// parse_error), stopped at the first container past `max_depth` levels. True when
// the whole text was JSON, within the bound, and the handler took every event.
template <class Handler>
bool sax_read_json(std::string_view text, Handler& handler,
                   std::size_t max_depth = MAX_JSON_DEPTH) {
    jsonread_detail::DepthLimit<Handler> limited(handler, max_depth);
    return jsonread_detail::run(text, limited);
}

// The whole text as one value (nlohmann::json or nlohmann::ordered_json), at most
// `max_depth` levels deep.
template <class J>
Result<J, JsonRefusal> read_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// The same where the reason does not matter: a discarded value (is_discarded())
// for a text that is not JSON or is too deep.
template <class J = nlohmann::json>
J parse_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH) {
    auto read = read_json<J>(text, max_depth);
    if (!read) return J(J::value_t::discarded);
    return std::move(read).value();
}

extern template Result<nlohmann::json, JsonRefusal> read_json<nlohmann::json>(std::string_view,
                                                                              std::size_t);
extern template Result<nlohmann::ordered_json, JsonRefusal> read_json<nlohmann::ordered_json>(
    std::string_view, std::size_t);

}  // namespace mirtel
