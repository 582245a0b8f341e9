/*
 * Keeps secrets as generic credentials of the Windows Credential Manager. Reading, writing and
 * deleting build the stored name through the same helper, so they meet on the same entry. A read
 * checks the blob and copies it out before the system's buffer is freed; a write returns text only
 * when it fails.
 */
#include "windows/agent/online/credentials.h"

#include "windows/agent/wide.h"

// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <cstdio>

#include "core/unicode.h"
#include "windows/agent/win_error.h"

namespace mirtel::online {

namespace {

// "token" becomes "Mirtel/token". The units are copied one by one, which loses nothing as both
// string types hold 16-bit units on Windows.
std::wstring target(std::string_view name) {
    const std::u16string units = utf8_to_utf16("Mirtel/" + std::string(name));
    return std::wstring(units.begin(), units.end());
}

// CredReadW allocates the structure and its strings as one block, which must go back through
// CredFree and not delete.
struct CredentialFree {
    void operator()(CREDENTIALW* c) const { CredFree(c); }
};

}  // namespace

std::optional<StoredSecret> credential_read(std::string_view name) {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target(name).c_str(), CRED_TYPE_GENERIC, 0, &raw) || raw == nullptr)
        return std::nullopt;
    // Owned before the first check, so the early returns below free it too.
    std::unique_ptr<CREDENTIALW, CredentialFree> cred(raw);
    if (cred->CredentialBlobSize == 0 || cred->CredentialBlob == nullptr) return std::nullopt;
    // The blob is counted bytes with no promised NUL, so its size has to be passed.
    std::string value(reinterpret_cast<const char*>(cred->CredentialBlob),
                      cred->CredentialBlobSize);
    if (!unicode::is_utf8(value)) return std::nullopt;
    StoredSecret secret{std::move(value), {}};
    if (cred->Comment) {
        const std::wstring_view comment(cred->Comment);
        secret.comment = utf16_to_utf8_lossy(
            std::u16string_view(reinterpret_cast<const char16_t*>(comment.data()), comment.size()));
    }
    return secret;
}

std::optional<std::string> credential_write(std::string_view name, std::string_view value,
                                            std::string_view comment) {
    // CREDENTIALW holds plain non-const pointers; these named strings keep the text alive until
    // CredWriteW returns.
    std::wstring target_name = target(name);
    std::wstring user = L"Mirtel";
    std::wstring comment_text = wide(comment);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target_name.data();
    cred.UserName = user.data();
    // An empty comment rather than none: some stores keep the old one when given none.
    cred.Comment = comment_text.data();
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.CredentialBlobSize = static_cast<DWORD>(value.size());
    // The cast only satisfies the field's type: CredWriteW does not change the blob.
    cred.CredentialBlob = reinterpret_cast<BYTE*>(const_cast<char*>(value.data()));
    // An existing credential of the same name and type is replaced.
    if (CredWriteW(&cred, 0)) return std::nullopt;
    return "Không lưu được khóa vào Windows: " + WinError::last().with_code();
}

void credential_delete(std::string_view name) {
    CredDeleteW(target(name).c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace mirtel::online
