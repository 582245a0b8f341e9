// The configuration as JSON, the form the settings page reads: one object with
// schema_version, then every section in file order with every key in file order,
// then "apps", whose rules hold only their set fields. Choices are their words,
// as in the file. Built from the field table (fields.h), like the file itself.
#pragma once

#include <string>

#include "config/config.h"

namespace mirtel {

// Compact JSON text. Text that is not UTF-8 (never in a configuration that came
// from the reader) is replaced, not refused.
std::string config_json_text(const Config& config);

}  // namespace mirtel
