// What differs between the targets: the command line as UTF-8 and a console that
// shows UTF-8.
#pragma once

#include <string>
#include <vector>

namespace mirtel {

std::vector<std::string> utf8_arguments(int argc, char** argv);
void prepare_console();

}  // namespace mirtel
