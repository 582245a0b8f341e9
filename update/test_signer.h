// For tests: an Ed25519 key pair made at run time with libgcrypt (no private key is
// ever stored), signing texts as a maker would sign a manifest.
#pragma once

#define GCRYPT_NO_MPI_MACROS
#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/crypto.h"
#include "update/manifest.h"

namespace mirtel::update::testing {

// Writes the high half of each byte first, so 0xa5 becomes "a5" and a 64-byte signature becomes
// 128 digits. With n = 0 the result is empty.
inline std::string hex_of(const std::uint8_t* p, std::size_t n) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += DIGITS[p[i] >> 4];
        out += DIGITS[p[i] & 15];
    }
    return out;
}

class TestSigner {
  public:
    TestSigner() {
        // libgcrypt wants its set-up done before other calls, so this stays ahead of the first
        // expression built.
        crypto_init();
        gcry_sexp_t parms = nullptr;
        gcry_sexp_build(&parms, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))");
        gcry_pk_genkey(&key_, parms);
        gcry_sexp_release(parms);
        // In the list (q value) element 0 is the name and element 1 the bytes. The data pointer
        // points into q, so the copy has to come before q is released.
        gcry_sexp_t q = gcry_sexp_find_token(key_, "q", 0);
        std::size_t n = 0;
        const char* data = gcry_sexp_nth_data(q, 1, &n);
        if (n == public_.size()) std::copy(data, data + n, public_.begin());
        gcry_sexp_release(q);
    }
    ~TestSigner() { gcry_sexp_release(key_); }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    const Bytes32& public_key() const { return public_; }

    // Returns r in bytes 0 to 31 and s in bytes 32 to 63. A part that is not 32 bytes long leaves
    // its half zero.
    std::array<std::uint8_t, 64> sign_bytes(std::string_view text) const {
        gcry_sexp_t data = nullptr, sig = nullptr;
        // %b takes an int length and then a pointer, so the text may hold zero bytes and needs no
        // terminator.
        gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(text.size()), text.data());
        gcry_sexp_t priv = gcry_sexp_find_token(key_, "private-key", 0);
        gcry_pk_sign(&sig, data, priv);
        std::array<std::uint8_t, 64> out{};
        for (int part = 0; part < 2; ++part) {
            gcry_sexp_t t = gcry_sexp_find_token(sig, part == 0 ? "r" : "s", 0);
            std::size_t n = 0;
            const char* p = gcry_sexp_nth_data(t, 1, &n);
            if (n == 32) std::copy(p, p + 32, out.begin() + 32 * part);
            gcry_sexp_release(t);
        }
        gcry_sexp_release(priv);
        gcry_sexp_release(data);
        gcry_sexp_release(sig);
        return out;
    }
    std::string sign(std::string_view text) const {
        const auto b = sign_bytes(text);
        return hex_of(b.data(), b.size());
    }

  private:
    gcry_sexp_t key_ = nullptr;
    Bytes32 public_{};
};

// One key for the whole test program.
inline const TestSigner& test_signer() {
    // Made on the first call and kept until exit, so signatures from separate calls all match the
    // same public_key().
    static const TestSigner signer;
    return signer;
}

inline std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return hex_lower(digest.finish());
}

}  // namespace mirtel::update::testing
