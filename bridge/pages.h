// The page files under ui/, embedded at build time and served from memory. Each is
// looked up by its path on the bridge ("/index.html").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mirtel::bridge {

struct PageFile {
    std::string_view path;          // "/index.html"
    std::string_view content_type;  // "text/html; charset=utf-8"
    std::span<const std::uint8_t> bytes;
};

// Every embedded file, in the order of ui/ listed by name.
std::span<const PageFile> page_files();

// The file served at that path; nullptr for any other path.
const PageFile* find_page(std::string_view path);

// The content type served for a file name, by its extension.
constexpr std::string_view content_type_for(std::string_view name) {
    struct Row {
        std::string_view extension;
        std::string_view type;
    };
    constexpr Row TYPES[] = {
        {.extension = ".html", .type = "text/html; charset=utf-8"},
        {.extension = ".js", .type = "text/javascript; charset=utf-8"},
        {.extension = ".css", .type = "text/css; charset=utf-8"},
        {.extension = ".svg", .type = "image/svg+xml"},
    };
    for (const auto& row : TYPES) {
        if (name.ends_with(row.extension)) return row.type;
    }
    return "application/octet-stream";
}

}  // namespace mirtel::bridge
