/*
 * Checks Ed25519 keys and signatures and computes SHA-256 digests on top of libgcrypt.
 * Verification first puts the key through the point check and S through a range check, and only
 * then builds the three S-expressions that gcry_pk_verify takes. The point check works on plain
 * big integers modulo p. Hashing keeps one digest handle in the State object, opened by the
 * constructor and closed by the destructor. Both paths run the one-time library set-up before
 * their first libgcrypt call.
 */
#include "update/crypto.h"

#define GCRYPT_NO_MPI_MACROS
#include <gcrypt.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace mirtel::update {

namespace {

struct SexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using UniqueSexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

struct MpiDeleter {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using UniqueMpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiDeleter>;

UniqueMpi mpi_from_hex(const char* hex) {
    gcry_mpi_t m = nullptr;
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_HEX, hex, 0, nullptr) != 0) throw std::runtime_error("mpi");
    return UniqueMpi(m);
}

// Reverses the bytes first, because GCRYMPI_FMT_USG reads big-endian: 01 02 becomes 02 01, the
// number 0x0201. The buffer limits the input to 64 bytes; the callers here pass 32.
UniqueMpi mpi_from_le(std::span<const std::uint8_t> le) {
    std::uint8_t be[64];
    for (std::size_t i = 0; i < le.size(); ++i) be[i] = le[le.size() - 1 - i];
    gcry_mpi_t m = nullptr;
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be, le.size(), nullptr) != 0)
        throw std::runtime_error("mpi");
    return UniqueMpi(m);
}

UniqueMpi mpi_new() { return UniqueMpi(gcry_mpi_new(0)); }

// p = 2^255 - 19, d = -121665/121666, L = 2^252 + 27742317777372353535851937790883648493.
constexpr const char* P_HEX = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED";
constexpr const char* D_HEX = "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3";
constexpr const char* L_HEX = "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";

}  // namespace

void crypto_init() {
    // The version check has to be the first libgcrypt call and INITIALIZATION_FINISHED the last of
    // the set-up. A second thread arriving meanwhile waits in call_once until all three are done.
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

bool ed25519_key_valid(std::span<const std::uint8_t, 32> key) {
    crypto_init();
    std::uint8_t y_le[32];
    std::memcpy(y_le, key.data(), 32);
    // The top bit of the last byte is the sign of x and the other 255 bits are y, so the bit is
    // saved and then cleared before y is read.
    const bool x_odd = (y_le[31] & 0x80) != 0;
    y_le[31] &= 0x7F;
    bool high_zero = true;
    // Bytes 24 to 31 are the top 64 bits of y, so all of them zero means y < 2^192. Testing after
    // the sign bit is cleared keeps that bit from hiding such a key.
    for (int i = 24; i < 32; ++i) high_zero = high_zero && y_le[i] == 0;
    if (high_zero) return false;

    auto p = mpi_from_hex(P_HEX);
    auto d = mpi_from_hex(D_HEX);
    auto y = mpi_from_le(y_le);
    if (gcry_mpi_cmp(y.get(), p.get()) >= 0) return false;

    // x^2 = (y^2 - 1) / (d y^2 + 1); a point exists when that is a square mod p.
    auto one = UniqueMpi(gcry_mpi_set_ui(nullptr, 1));
    auto y2 = mpi_new();
    gcry_mpi_mulm(y2.get(), y.get(), y.get(), p.get());
    auto u = mpi_new();
    gcry_mpi_subm(u.get(), y2.get(), one.get(), p.get());
    auto v = mpi_new();
    gcry_mpi_mulm(v.get(), d.get(), y2.get(), p.get());
    gcry_mpi_addm(v.get(), v.get(), one.get(), p.get());
    auto v_inv = mpi_new();
    if (!gcry_mpi_invm(v_inv.get(), v.get(), p.get())) return false;
    auto x2 = mpi_new();
    gcry_mpi_mulm(x2.get(), u.get(), v_inv.get(), p.get());
    // x2 is zero only for y = 1 or y = p - 1. The first was already refused as a small y, so this
    // decides p - 1: accepted with the sign bit clear, refused with it set.
    if (gcry_mpi_cmp_ui(x2.get(), 0) == 0) return !x_odd;  // x = 0 has no odd form

    // Euler's criterion: x2^((p-1)/2) == 1.
    auto e = mpi_new();
    gcry_mpi_sub_ui(e.get(), p.get(), 1);
    gcry_mpi_rshift(e.get(), e.get(), 1);
    auto r = mpi_new();
    gcry_mpi_powm(r.get(), x2.get(), e.get(), p.get());
    return gcry_mpi_cmp_ui(r.get(), 1) == 0;
}

bool ed25519_verify(std::span<const std::uint8_t, 32> key,
                    std::span<const std::uint8_t, 64> signature, std::string_view message) {
    crypto_init();
    if (!ed25519_key_valid(key)) return false;
    auto s = mpi_from_le(signature.subspan<32, 32>());
    auto l = mpi_from_hex(L_HEX);
    if (gcry_mpi_cmp(s.get(), l.get()) >= 0) return false;

    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        32, key.data()) != 0)
        return false;
    // raw is reused for each build, so its expression gets an owner before the next call
    // overwrites the pointer. An early return then releases those already built.
    UniqueSexp pub(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    UniqueSexp sig(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    UniqueSexp data(raw);
    return gcry_pk_verify(sig.get(), data.get(), pub.get()) == 0;
}

struct Sha256::State {
    gcry_md_hd_t hd = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    crypto_init();
    if (gcry_md_open(&state_->hd, GCRY_MD_SHA256, 0) != 0) throw std::runtime_error("sha256");
}

Sha256::~Sha256() { gcry_md_close(state_->hd); }

void Sha256::add(std::span<const std::uint8_t> bytes) {
    gcry_md_write(state_->hd, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    // gcry_md_read finalises the digest and returns a buffer that belongs to the handle, hence the
    // copy. Add all the data before calling this.
    std::memcpy(out.data(), gcry_md_read(state_->hd, GCRY_MD_SHA256), out.size());
    return out;
}

}  // namespace mirtel::update
