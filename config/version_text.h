// The one-line description of the running Windows release, from the three registry
// values that describe it; the registry reading itself is Windows-only.
//   22631, "23H2", UBR 4169  ->  "Windows 11 23H2 (build 22631.4169)"
//   19045, "",     no UBR    ->  "Windows 10 (build 19045)"
//   unreadable build         ->  "Windows"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirtel {

// Decimal, white space trimmed, an optional leading '+'; nothing on anything else,
// an empty text or a value above 32 bits.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

std::string windows_version_text(std::optional<std::uint32_t> ubr, std::string_view current_build,
                                 std::string_view display_version);

}  // namespace mirtel
