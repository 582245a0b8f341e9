/*
 * Scans the embedded files in order and returns the first whose path matches exactly, case
 * included.
 */
#include "bridge/pages.h"

namespace mirtel::bridge {

const PageFile* find_page(std::string_view path) {
    for (const auto& file : page_files()) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

}  // namespace mirtel::bridge
