// Per-application rules: the names of the apps table are lower-cased executable
// names; lookups lower-case the name they are given.
#pragma once

#include <map>
#include <string>

#include "config/config.h"

namespace mirtel {

// Full Unicode lower-casing of an executable name, as every lookup and every
// read or edit of the apps table applies it.
std::string lowercase_name(std::string_view name);

// Lower-cases every name of the table and rebuilds it in byte order of the new
// names. When names collide, the rule whose name as written was greatest in
// byte order wins (it comes last in the table's order).
void lowercase_app_names(std::map<std::string, AppRule>& apps);

// The executables over which the AI bar stays hidden unless a rule says otherwise.
bool is_terminal_program(std::string_view lowered_name);

}  // namespace mirtel
