/*
 * Draws 32 random bytes and spells each as two hex digits, high half first, so 0xA7 becomes "a7".
 */
#include "bridge/random.h"

#include <array>

namespace mirtel::bridge {

std::string random_token() {
    std::array<std::uint8_t, 32> bytes{};
    if (!system_random(bytes)) return {};
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        text.push_back(DIGITS[b >> 4]);
        text.push_back(DIGITS[b & 0x0F]);
    }
    return text;
}

}  // namespace mirtel::bridge
