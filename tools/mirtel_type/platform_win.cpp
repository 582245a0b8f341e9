// windows.h first: shellapi.h builds on its declarations.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include "config/utf16.h"
#include "platform.h"

namespace mirtel {

// argv holds the arguments in the ANSI code page, which loses Vietnamese letters;
// the wide command line keeps them.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(wide[i])));
    }
    LocalFree(wide);
    return args;
}

void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace mirtel
