// Helpers shared by the readers of the table form (Config::from_table,
// Config::parse, Config::edit). Includes toml++: keep it out of widely used headers.
#pragma once

#include <string>

#include "config/toml.h"

namespace mirtel {

// A value as it would be written in TOML; strings in double quotes.
std::string toml_value_text(const toml::node& node);

}  // namespace mirtel
