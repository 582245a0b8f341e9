// mirtel-type: types text through the engine the way the settings page's preview
// does and prints what the application's screen would show. Each argument, or each
// line of standard input when there is none, is one run; "<" stands for Backspace.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform.h"
#include "screen.h"
#include "utf8.h"

namespace {

constexpr const char* USAGE =
    "usage: mirtel-type [--vni | --viqr | --telex-simple] [--telex-ext] [--old | --new] [TEXT ...]\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace mirtel;
    prepare_console();
    // The configuration's defaults: Telex, old tone style, English restore on.
    EngineOptions options{.tone_style = ToneStyle::Old, .telex_ext = 0, .auto_restore = 1, .method = Method::Telex};
    std::vector<std::string> texts;
    bool options_done = false;
    for (const std::string& arg : utf8_arguments(argc, argv)) {
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (options_done || arg.empty() || arg[0] != '-' || arg.size() == 1) {
            texts.push_back(arg);
        } else if (arg == "--vni") {
            options.method = Method::Vni;
        } else if (arg == "--viqr") {
            options.method = Method::Viqr;
        } else if (arg == "--telex-simple") {
            options.method = Method::TelexSimple;
        } else if (arg == "--telex-ext") {
            options.telex_ext = 1;
        } else if (arg == "--old") {
            options.tone_style = ToneStyle::Old;
        } else if (arg == "--new") {
            options.tone_style = ToneStyle::New;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "mirtel-type: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }
    auto run = [&](const std::string& text) {
        Engine engine;
        engine.options = options;
        std::cout << utf8_encode(type_text(engine, utf8_decode(text))) << '\n';
    };
    if (!texts.empty()) {
        for (const std::string& text : texts) run(text);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run(line);
        }
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
