// The POSIX side of process.h.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/unicode.h"
#include "platform/process.h"

namespace mirtel {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::filesystem::path> process_env(std::string_view name) {
    // A string_view need not end in a zero byte; the temporary string supplies one and lasts until
    // getenv has returned.
    const char* value = std::getenv(std::string(name).c_str());
    // Only an unset variable gives nothing; one set to an empty text gives an empty path.
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
    // POSIX paths are plain bytes in no fixed encoding, so they are checked before being passed on
    // as text.
    std::string text = path.native();
    if (!unicode::is_utf8(text)) return std::nullopt;
    return text;
}

void set_thread_name(const char* name) {
#ifdef __linux__
    ::pthread_setname_np(::pthread_self(), name);
#else
    (void)name;
#endif
}

std::string system_message(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

std::string error_text(const std::error_code& error) {
    // On POSIX both categories carry errno values, so strerror can explain either.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return system_message(static_cast<std::uint32_t>(error.value()));
    return error.message();
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void prepare_console() {}

}  // namespace mirtel
