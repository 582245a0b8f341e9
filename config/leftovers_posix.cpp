// The POSIX side of remove_plain_file: unlink never follows a link, so a link
// that replaces the file between the check and the removal is itself removed.
#include <sys/stat.h>
#include <unistd.h>

#include "config/leftovers.h"

namespace mirtel {

bool remove_plain_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace mirtel
