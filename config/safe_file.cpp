// The parts of the append-only file owner that both platforms share; opening and
// closing are in the platform variants.
#include "config/safe_file.h"

namespace mirtel {

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() { close(); }

}  // namespace mirtel
