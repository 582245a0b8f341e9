// The AI core's views of the credential store and the account client, over the
// online services' seams.
#pragma once

#include "ai/request.h"
#include "online/account.h"

namespace mirtel {

// Holds a plain pointer to the store without owning it, so the store must outlive the reader.
class StoreCredentialReader final : public CredentialReader {
  public:
    explicit StoreCredentialReader(online::CredentialStore& store) : store_(&store) {}
    std::optional<std::string> read(std::string_view name) const override {
        // A failed lookup becomes nullopt and any reason is dropped; callers see just presence or
        // absence.
        auto secret = store_->read(name);
        if (!secret) return std::nullopt;
        return std::move(secret->value);
    }

  private:
    online::CredentialStore* store_;
};

// Also borrows its services, which must outlive it.
class AccountCloud final : public CloudAccount {
  public:
    explicit AccountCloud(online::AccountServices& services) : services_(&services) {}
    Result<CloudTarget, std::string> cloud_account() const override {
        auto account = online::cloud_account(*services_);
        // Unlike the credential reader, this passes the error on to the caller.
        if (!account) return fail(std::move(account).error());
        return CloudTarget{std::move(account->endpoint), std::move(account->token)};
    }

  private:
    online::AccountServices* services_;
};

}  // namespace mirtel
