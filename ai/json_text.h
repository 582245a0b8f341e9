// How the AI core writes JSON: compactly, and with every invalid UTF-8 sequence
// replaced, so that a stray byte in a selection never throws. Generic values
// (nlohmann::json) keep their keys in ascending byte order; records are built as
// nlohmann::ordered_json to keep their field order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace mirtel {

template <class Json>
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace mirtel
