// The text of config.toml, written from the model in the file's own layout:
// sections in declared order, keys in declared order, double-quoted strings,
// lists of more than one element one per line, rules last.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace mirtel {

// The whole file text, ending with a line feed. Fails only on text that is not
// UTF-8 (a configuration that came from the reader never holds any).
Result<std::string, std::string> write_config_text(const Config& config);

// A TOML basic string: double quotes, with escapes for the quote, the backslash
// and control characters.
std::string toml_quoted(std::string_view text);

// A key as TOML allows it: bare when made only of ASCII letters, digits, - and _,
// quoted otherwise (the empty name included).
std::string toml_key(std::string_view key);

}  // namespace mirtel
