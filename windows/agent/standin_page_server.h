// Stands in for the loopback bridge until it is wired in: it hands out real
// tokens and remembers them, but serves nothing, holds no stream and drops events.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "bridge/page_server.h"

namespace mirtel {

class StandInPageServer final : public bridge::PageServer {
  public:
    std::uint16_t port() const override { return 0; }
    std::string issue_token(std::string_view label) override;
    void revoke_token(std::string_view token) override;
    void emit(std::string_view, std::string_view, std::string_view) override {}
    void emit_all(std::string_view, std::string_view) override {}
    bool has_stream(std::string_view) const override { return false; }

    std::size_t live_tokens() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> tokens_;
};

}  // namespace mirtel
