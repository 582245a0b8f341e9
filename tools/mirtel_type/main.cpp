// mirtel-type: types text through the engine the way the settings page's preview
// does and prints what the application's screen would show. Each argument, or each
// line of standard input when there is none, is one run; "<" stands for Backspace.
// With --charset the screen holds that character set; legacy bytes print as the
// characters U+0000 to U+00FF.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/charset.h"
#include "core/macros.h"
#include "core/unicode.h"
#include "platform/process.h"
#include "screen.h"

namespace {

constexpr const char* USAGE =
    "Cách dùng: mirtel-type [--vni | --viqr | --telex-simple] [--telex-ext] [--old | --new]\n"
    "                       [--macros FILE] [--charset "
    "unicode|unicode-composite|tcvn3|vni-windows] [VĂN_BẢN ...]\n";

// The global macros of a macros text file, or the reason there are none.
std::variant<std::shared_ptr<const mirtel::MacroMap>, std::string> load_macros(
    const std::string& path) {
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file) return "Không đọc được file gõ tắt " + path + ".";
    std::string_view text = bytes.view();
    // Editors on Windows put a byte-order mark first; it is no part of the text.
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = mirtel::MacroTable::parse(text);
    if (auto* error = std::get_if<mirtel::MacroParseError>(&parsed))
        return path + ": " + error->fmt();
    return std::make_shared<const mirtel::MacroMap>(
        std::move(std::get<mirtel::MacroTable>(parsed).global));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mirtel;
    prepare_console();
    // The configuration's defaults: Telex, old tone style, English restore on.
    EngineOptions options{
        .tone_style = ToneStyle::Old, .telex_ext = 0, .auto_restore = 1, .method = Method::Telex};
    Charset charset = Charset::Unicode;
    std::shared_ptr<const MacroMap> macros;
    std::vector<std::string> texts;
    bool options_done = false;
    const std::vector<std::string> args = utf8_arguments(argc, argv);
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "mirtel-type: %s\n", message.c_str());
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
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
        } else if (arg == "--macros" && has_value) {
            auto loaded = load_macros(args[++i]);
            if (auto* error = std::get_if<std::string>(&loaded)) return fail(*error);
            macros = std::get<std::shared_ptr<const MacroMap>>(loaded);
        } else if (arg == "--charset" && has_value) {
            const auto parsed = parse_charset(args[++i]);
            if (!parsed) return fail("Không biết bảng mã «" + args[i] + "».\n" + USAGE);
            charset = *parsed;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else {
            return fail("Tham số lạ hoặc thiếu giá trị: " + arg + "\n" + USAGE);
        }
    }
    auto run = [&](const std::string& text) {
        const auto decoded = unicode::decode_utf8(text);
        if (!decoded) return false;
        Engine engine;
        engine.options = options;
        engine.macros = macros;
        std::cout << unicode::encode_utf8(type_text(engine, *decoded, charset)) << '\n';
        return true;
    };
    int status = 0;
    auto run_or_report = [&](const std::string& text) {
        if (!run(text)) {
            std::fprintf(stderr, "mirtel-type: Văn bản không phải UTF-8.\n");
            status = 2;
        }
    };
    if (!texts.empty()) {
        for (const std::string& text : texts) run_or_report(text);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            run_or_report(line);
        }
    }
    std::cout.flush();
    if (!std::cout) return 1;
    return status;
}
