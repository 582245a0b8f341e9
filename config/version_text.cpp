/*
 * Builds the Windows description around the build number: without a readable one the other two
 * values are ignored, and an empty release or absent UBR is simply left out.
 */
#include "config/version_text.h"

#include "core/unicode.h"

namespace mirtel {

namespace {
// The first build of Windows 11.
constexpr std::uint32_t FIRST_WINDOWS_11_BUILD = 22000;
}  // namespace

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    text = unicode::trim_utf8(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Tested after the sign is removed, so a lone + is refused as well.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string windows_version_text(std::optional<std::uint32_t> ubr, std::string_view current_build,
                                 std::string_view display_version) {
    const auto build = parse_build_number(current_build);
    if (!build) return "Windows";
    // 21999 still reads as Windows 10, 22000 as Windows 11.
    std::string out = *build >= FIRST_WINDOWS_11_BUILD ? "Windows 11" : "Windows 10";
    const auto release = unicode::trim_utf8(display_version);
    if (!release.empty()) {
        out += ' ';
        out += release;
    }
    out += " (build ";
    out += std::to_string(*build);
    if (ubr) {
        out += '.';
        out += std::to_string(*ubr);
    }
    out += ")";
    return out;
}

}  // namespace mirtel
