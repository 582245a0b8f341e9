// Secrets (the account token, AI keys) in the Windows Credential Manager as generic
// credentials "Mirtel/<name>", user "Mirtel", kept on this computer. The comment
// names the server a token was issued by. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "online/account.h"

namespace mirtel::online {

// The secret, or nothing on any failure, an empty blob or one that is not UTF-8.
std::optional<StoredSecret> credential_read(std::string_view name);
// Nothing, or "Không lưu được khóa vào Windows: {}".
std::optional<std::string> credential_write(std::string_view name, std::string_view value,
                                            std::string_view comment = {});
// Success, a missing credential and a failure are all the same to the caller.
void credential_delete(std::string_view name);

class WindowsCredentials final : public CredentialStore {
  public:
    std::optional<StoredSecret> read(std::string_view name) override {
        return credential_read(name);
    }
    std::optional<std::string> write(std::string_view name, std::string_view value,
                                     std::string_view comment) override {
        return credential_write(name, value, comment);
    }
    void remove(std::string_view name) override { credential_delete(name); }
};

}  // namespace mirtel::online
