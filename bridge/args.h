// Reading a call's arguments by name. Each reader looks its key up exactly
// (case-sensitive) in the JSON object the page sent and converts the value; a
// failure is the page's rejection text:
//   invalid args `<key>` for command `<command>`: <reason>
// with the reason "command <command> missing required key <key>", the JSON
// reader's description of a type mismatch (serde's wording: "invalid type: string
// "x", expected a boolean"), or, for a call that carried bytes instead of JSON,
// "command <command> expected a value for key <key> but the IPC call used a bytes
// payload". An optional argument that is missing or null reads as absent.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.h"
#include "platform/result.h"

namespace mirtel::bridge {

// One macro row as the pages carry it: short form, full text, application.
using MacroRow = std::array<std::string, 3>;

template <class T>
using Read = Result<T, std::string>;

// The JSON numbers a command reads: integers (not bool) and floating types.
template <class T>
concept Number = (std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T>;

class Args {
  public:
    Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

    std::string_view command() const { return command_; }

    Read<std::string> text(std::string_view key) const;
    Read<std::optional<std::string>> optional_text(std::string_view key) const;
    Read<bool> flag(std::string_view key) const;
    Read<std::optional<bool>> optional_flag(std::string_view key) const;
    Read<std::vector<std::string>> texts(std::string_view key) const;
    Read<std::vector<bool>> flags(std::string_view key) const;
    Read<std::vector<MacroRow>> macro_rows(std::string_view key) const;
    Read<Json> value(std::string_view key) const;
    // The whole argument object (none sent counts as one without keys), for bodies
    // that read their arguments themselves.
    Read<Json> object() const;
    Read<std::optional<Json>> optional_value(std::string_view key) const;

    // A number read as the integer or floating type the command names; an
    // integer out of the type's range is refused like a type mismatch.
    template <Number T>
    Read<T> number(std::string_view key) const;

  private:
    // The value under the key: null when missing or null; a failure for bytes or a
    // payload that is not an object.
    Read<const Json*> lookup(std::string_view key) const;
    Read<const Json*> required(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view reason) const;
    std::string mismatch(std::string_view key, const Json& value, std::string_view expected) const;
    Read<std::int64_t> signed_number(std::string_view key, const Json& value, std::int64_t min,
                                     std::int64_t max, std::string_view type) const;
    Read<std::uint64_t> unsigned_number(std::string_view key, const Json& value, std::uint64_t max,
                                        std::string_view type) const;
    Read<double> float_number(std::string_view key, const Json& value, std::string_view type) const;

    std::string_view command_;
    const Payload& payload_;
};

// A call's body as its arguments: JSON when the content type says so (an empty body
// is a call without arguments), else the bytes. A body that is not JSON, or holds a
// value nested deeper than MAX_JSON_DEPTH levels under one of its keys, is refused
// here, before anything is built from it, with the invalid-args text naming the key.
Read<Payload> read_payload(std::string_view command, bool json, std::string body);

// serde's name of a JSON value in a mismatch: `string "x"`, `integer `5``, `map`...
std::string unexpected_text(const Json& value);

// serde's name of a number type in a mismatch: "u32", "f64"...
template <class T>
constexpr std::string_view number_type_name() {
    if constexpr (std::floating_point<T>) {
        return sizeof(T) == sizeof(float) ? "f32" : "f64";
    } else {
        constexpr bool is_signed = std::is_signed_v<T>;
        switch (sizeof(T)) {
            case 1:
                return is_signed ? "i8" : "u8";
            case 2:
                return is_signed ? "i16" : "u16";
            case 4:
                return is_signed ? "i32" : "u32";
            default:
                return is_signed ? "i64" : "u64";
        }
    }
}

template <Number T>
Read<T> Args::number(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    const Json& v = **found;
    constexpr auto type = number_type_name<T>();
    if constexpr (std::floating_point<T>) {
        auto r = float_number(key, v, type);
        if (!r) return fail(std::move(r).error());
        return static_cast<T>(*r);
    } else if constexpr (std::is_signed_v<T>) {
        auto r = signed_number(key, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                               type);
        if (!r) return fail(std::move(r).error());
        return static_cast<T>(*r);
    } else {
        auto r = unsigned_number(key, v, std::numeric_limits<T>::max(), type);
        if (!r) return fail(std::move(r).error());
        return static_cast<T>(*r);
    }
}

}  // namespace mirtel::bridge
