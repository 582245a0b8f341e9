// The Windows side of remove_plain_file. DeleteFileW removes a symbolic link itself,
// never its target, and fails on folders and junctions; the attribute check keeps
// it off every reparse point anyway.
#include <windows.h>

#include "config/leftovers.h"

namespace mirtel {

bool remove_plain_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace mirtel
