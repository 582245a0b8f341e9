/*
 * Turns a Config into JSON text by walking the same field lists that describe the file.
 * config_json_text adds the parts in output order, object_of builds each section or rule, and
 * value_of converts single values.
 */
#include "config/json_form.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "config/fields.h"

namespace mirtel {

namespace {

using Json = nlohmann::ordered_json;

// A choice is written as its word; a code outside the word list becomes an empty text, as word_of
// returns.
template <class F, class T>
Json value_of(const F& field, const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return std::string(word_of(field.words, value));
    } else {
        return value;
    }
}

template <class Fields, class Record>
Json object_of(const Fields& list, const Record& record) {
    Json object = Json::object();
    fields::for_each(list, [&](const auto& field) {
        const auto& member = record.*field.member;
        if constexpr (fields::is_optional<typename std::decay_t<decltype(field)>::Member>) {
            // Tests whether the field is set, not its value, so a rule with enabled = false still
            // writes "enabled":false.
            if (member) object[std::string(field.key)] = value_of(field, *member);
        } else {
            object[std::string(field.key)] = value_of(field, member);
        }
    });
    return object;
}

}  // namespace

std::string config_json_text(const Config& config) {
    // ordered_json keeps insertion order, so the order of these statements is the order of the
    // output.
    Json root = Json::object();
    root["schema_version"] = config.schema_version;
    fields::for_each(CONFIG_SECTIONS, [&](const auto& s) {
        root[std::string(s.key)] = object_of(s.fields, config.*s.member);
    });
    Json apps = Json::object();
    for (const auto& [name, rule] : config.apps) apps[name] = object_of(RULE_FIELDS, rule);
    root["apps"] = std::move(apps);
    // The default error handler would throw on invalid UTF-8.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mirtel
