#include <windows.h>
#include <shellapi.h>

#include "platform.h"
#include "utf8.h"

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
        std::u32string text;
        for (const wchar_t* p = wide[i]; *p != 0; ++p) {
            char32_t c = static_cast<char16_t>(*p);
            if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(p[1]) - 0xDC00);
                ++p;
            }
            text.push_back(c);
        }
        args.push_back(utf8_encode(text));
    }
    LocalFree(wide);
    return args;
}

void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace mirtel
