#include "agent/standin_page_server.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <array>

namespace mirtel {

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

std::string StandInPageServer::issue_token(std::string_view) {
    std::string token = random_token();
    std::lock_guard lock(mutex_);
    if (!token.empty()) tokens_.insert(token);
    return token;
}

void StandInPageServer::revoke_token(std::string_view token) {
    std::lock_guard lock(mutex_);
    if (const auto it = tokens_.find(token); it != tokens_.end()) tokens_.erase(it);
}

std::size_t StandInPageServer::live_tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_.size();
}

}  // namespace mirtel
