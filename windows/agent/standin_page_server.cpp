/*
 * Issues and revokes page tokens in a set guarded by one mutex.
 */
#include "agent/standin_page_server.h"

#include "bridge/random.h"

namespace mirtel {

std::string StandInPageServer::issue_token(std::string_view) {
    std::string token = bridge::random_token();
    std::lock_guard lock(mutex_);
    // An empty token still goes back to the caller but is not counted as live.
    if (!token.empty()) tokens_.insert(token);
    return token;
}

void StandInPageServer::revoke_token(std::string_view token) {
    std::lock_guard lock(mutex_);
    // Revoking an unknown token, or the same one twice, changes nothing.
    if (const auto it = tokens_.find(token); it != tokens_.end()) tokens_.erase(it);
}

std::size_t StandInPageServer::live_tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_.size();
}

}  // namespace mirtel
