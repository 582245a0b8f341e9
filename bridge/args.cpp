/*
 * Turns a call's body into a payload and reads typed arguments out of it, with every failure
 * returned as a finished text. read_payload runs first and yields either bytes or JSON; an Args
 * then refers to that payload, which must outlive it. The typed readers go through lookup,
 * directly for optional arguments and by way of required for the others, then check the JSON type
 * strictly before converting. The number readers do the range checks for the number template in
 * the header.
 */
#include "bridge/args.h"

#include <cmath>

#include "jsonread/reader.h"

namespace mirtel::bridge {

std::string unexpected_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            // The replace handler substitutes invalid UTF-8; the default one would throw while an
            // error text is being built.
            return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "unknown value";
    }
}

Read<Payload> read_payload(std::string_view command, bool json, std::string body) {
    if (!json) return Payload(Bytes{std::move(body)});
    // An empty body becomes JSON null, which lookup later treats as an object without keys.
    if (body.empty()) return Payload(Json(nullptr));
    // The argument object itself is one level; each value under it may have the rest.
    auto read = read_json<Json>(body, MAX_JSON_DEPTH + 1);
    if (read) return Payload(std::move(read).value());
    const JsonRefusal& refusal = read.error();
    const std::string reason =
        refusal.fault == JsonFault::TooDeep
            ? "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels"
            : std::string("the arguments are not JSON");
    // Only a depth refusal that happened under a member can name a key; a body such as a deeply
    // nested top-level array has none, and the text then leaves the key out.
    const std::string key = refusal.fault == JsonFault::TooDeep && refusal.member
                                ? " `" + *refusal.member + "`"
                                : std::string();
    return fail("invalid args" + key + " for command `" + std::string(command) + "`: " + reason);
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(reason);
}

std::string Args::mismatch(std::string_view key, const Json& value,
                           std::string_view expected) const {
    return invalid(
        key, "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected));
}

// Gives a pointer rather than a copy: either into the payload, so valid only while that lives, or
// to one shared null. Callers can therefore dereference any successful result without a pointer
// check.
Read<const Json*> Args::lookup(std::string_view key) const {
    // Static because its address is returned and must stay valid after the call.
    static const Json none;
    if (std::holds_alternative<Bytes>(payload_)) {
        return fail(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                     std::string(key) + " but the IPC call used a bytes payload"));
    }
    const Json& args = std::get<Json>(payload_);
    if (args.is_null()) return &none;
    if (!args.is_object()) return fail(mismatch(key, args, "a map"));
    const auto it = args.find(key);
    if (it == args.end()) return &none;
    return &*it;
}

Read<Json> Args::object() const {
    if (std::holds_alternative<Bytes>(payload_)) {
        // No single key is at fault here, so the text is built without one instead of through
        // invalid.
        return fail("invalid args for command `" + std::string(command_) +
                    "`: the IPC call used a bytes payload");
    }
    const Json& args = std::get<Json>(payload_);
    if (args.is_null()) return Json::object();
    if (!args.is_object()) return fail(mismatch("", args, "a map"));
    return args;
}

// Lookup answers null both for a missing key and for a key holding null, so a null result is
// examined again to tell them apart. A present null is passed on as a success, and the typed
// reader then rejects it, for example with "invalid type: null, expected a string".
Read<const Json*> Args::required(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return found;
    if ((*found)->is_null()) {
        // A required key whose value is null is a type mismatch, as for any other
        // value; only a missing key is "missing".
        const Json& args = std::get<Json>(payload_);
        // The payload can be null itself when the call had no body; that counts as a missing key
        // too. Bytes cannot get this far, since lookup has already refused them, so the get above
        // does not throw.
        if (!args.is_object() || !args.contains(key)) {
            return fail(invalid(key, "command " + std::string(command_) + " missing required key " +
                                         std::string(key)));
        }
    }
    return found;
}

Read<std::string> Args::text(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    if (!(*found)->is_string()) return fail(mismatch(key, **found, "a string"));
    return (*found)->get<std::string>();
}

Read<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return fail(std::move(found).error());
    // This test must come before the type check, or an absent argument would be refused as a
    // non-string.
    if ((*found)->is_null()) return std::optional<std::string>();
    if (!(*found)->is_string()) return fail(mismatch(key, **found, "a string"));
    return std::optional<std::string>((*found)->get<std::string>());
}

Read<bool> Args::flag(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    // There is no coercion: 1 and "true" are both refused.
    if (!(*found)->is_boolean()) return fail(mismatch(key, **found, "a boolean"));
    return (*found)->get<bool>();
}

Read<std::optional<bool>> Args::optional_flag(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return fail(std::move(found).error());
    if ((*found)->is_null()) return std::optional<bool>();
    if (!(*found)->is_boolean()) return fail(mismatch(key, **found, "a boolean"));
    return std::optional<bool>((*found)->get<bool>());
}

Read<std::vector<std::string>> Args::texts(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    const Json& v = **found;
    if (!v.is_array()) return fail(mismatch(key, v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        // One wrong item fails the whole list, and the text names the list's key and the item's
        // value but not its position.
        if (!item.is_string()) return fail(mismatch(key, item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Read<std::vector<bool>> Args::flags(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    const Json& v = **found;
    if (!v.is_array()) return fail(mismatch(key, v, "a sequence"));
    std::vector<bool> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        if (!item.is_boolean()) return fail(mismatch(key, item, "a boolean"));
        out.push_back(item.get<bool>());
    }
    return out;
}

Read<std::vector<MacroRow>> Args::macro_rows(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    const Json& v = **found;
    if (!v.is_array()) return fail(mismatch(key, v, "a sequence"));
    std::vector<MacroRow> out;
    out.reserve(v.size());
    for (const auto& row : v) {
        if (!row.is_array()) return fail(mismatch(key, row, "a tuple of size 3"));
        // The length is checked before indexing, so row[0] to row[2] below exist. A row of two
        // strings gives "invalid length 2, expected a tuple of size 3".
        if (row.size() != 3) {
            return fail(invalid(key, "invalid length " + std::to_string(row.size()) +
                                         ", expected a tuple of size 3"));
        }
        MacroRow parsed;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!row[i].is_string()) return fail(mismatch(key, row[i], "a string"));
            parsed[i] = row[i].get<std::string>();
        }
        out.push_back(std::move(parsed));
    }
    return out;
}

Read<Json> Args::value(std::string_view key) const {
    auto found = required(key);
    if (!found) return fail(std::move(found).error());
    // Copies the value out. A key that holds null succeeds here with a JSON null, whereas
    // optional_value reports the same input as absent.
    return **found;
}

Read<std::optional<Json>> Args::optional_value(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return fail(std::move(found).error());
    if ((*found)->is_null()) return std::optional<Json>();
    return std::optional<Json>(**found);
}

Read<std::int64_t> Args::signed_number(std::string_view key, const Json& v, std::int64_t min,
                                       std::int64_t max, std::string_view type) const {
    const auto out_of_range = [&] {
        return invalid(key,
                       "invalid value: integer `" + v.dump() + "`, expected " + std::string(type));
    };
    // The unsigned form has to be tested first, because is_number_integer is true for it as well.
    // Read as int64, 18446744073709551615 would turn into -1 and pass the range check. An unsigned
    // value needs no check against min, which is zero or less for the signed types number passes
    // in. With a max of 127, 200 is refused and 127 is returned.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(max)) return fail(out_of_range());
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < min || n > max) return fail(out_of_range());
        return n;
    }
    return fail(mismatch(key, v, type));
}

Read<std::uint64_t> Args::unsigned_number(std::string_view key, const Json& v, std::uint64_t max,
                                          std::string_view type) const {
    const auto out_of_range = [&] {
        return invalid(key,
                       "invalid value: integer `" + v.dump() + "`, expected " + std::string(type));
    };
    // A non-negative number may also be stored in signed form, so both are accepted; the sign test
    // makes the conversion to uint64 lossless.
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        const auto n = v.get<std::uint64_t>();
        if (n > max) return fail(out_of_range());
        return n;
    }
    // A negative integer has the right kind but the wrong range, so -1 is reported as an invalid
    // value, while 1.5 or "1" falls through to the type mismatch.
    if (v.is_number_integer()) return fail(out_of_range());  // a negative integer
    return fail(mismatch(key, v, type));
}

Read<double> Args::float_number(std::string_view key, const Json& v, std::string_view type) const {
    // Integers count as numbers here, so 5 reads as 5.0.
    if (!v.is_number()) return fail(mismatch(key, v, type));
    const double d = v.get<double>();
    // An infinity or NaN is reported as a type mismatch, so callers only receive finite doubles.
    if (!std::isfinite(d)) return fail(mismatch(key, v, type));
    return d;
}

}  // namespace mirtel::bridge
