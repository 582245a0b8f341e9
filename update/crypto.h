// Ed25519 verification and SHA-256 through libgcrypt, with the checks that the
// library leaves to its caller done before it sees the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace mirtel::update {

// True when the 32 bytes decode to a point of the curve (RFC 8032 5.1.3). Keys
// whose y is below 2^192 are refused too: libgcrypt 1.10 aborts the process on them,
// and none of them is a key anyone would use (the neutral element is among them).
bool ed25519_key_valid(std::span<const std::uint8_t, 32> key);

// RFC 8032 verification of a 64-byte signature; a non-canonical S (S >= L), which
// libgcrypt 1.10 would accept, is refused first.
bool ed25519_verify(std::span<const std::uint8_t, 32> key,
                    std::span<const std::uint8_t, 64> signature, std::string_view message);

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 32> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// libgcrypt's one-time set-up; every function above calls it.
void crypto_init();

}  // namespace mirtel::update
