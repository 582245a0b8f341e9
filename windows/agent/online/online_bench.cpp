// The network road's figures under Wine, against tools/fake_server.py: the delay
// from the server writing a piece to `http_send`'s callback (plain http), an https
// download through `http_download` against a bare WinHTTP read of the same body, and
// the check of the downloaded bytes (`verify_download`). It prints its figures and
// fails only when a transfer fails, never on time.
//
//   online_bench [--megabytes=N] [--pieces=N]    (defaults 100 and 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/online/http.h"
#include "core/unicode.h"
#include "update/crypto.h"
#include "update/manifest.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

namespace {

using namespace mirtel;
using Clock = std::chrono::steady_clock;

// Gives 0 for an unset variable or text that is not a number.
std::uint16_t port(const char* name) {
    const char* v = std::getenv(name);
    return v ? static_cast<std::uint16_t>(std::atoi(v)) : 0;
}

// Failures here are silent; without the certificate the https transfers fail and `main` reports
// them.
void trust_test_ca() {
    const char* path = std::getenv("MIRTEL_FIXTURE_CA");
    if (!path) return;
    std::ifstream in(path, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), {});
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return;
    CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
}

// Wall-clock time, because the stamps compared with it are written by another process, whose
// steady clock could have a different origin.
std::int64_t now_unix_ns() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100 ns ticks from 1601, and the constant is the ticks up to 1970. A value
    // 10000000 ticks past it gives 1000000000 ns, one second.
    return static_cast<std::int64_t>((ticks - 116444736000000000ull) * 100);
}

// Takes a copy so that sorting leaves the caller's samples in order. With 50 samples, 0.5 picks
// index 25 and 0.99 picks 49; the clamp keeps 1.0 from reaching index 50.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The same body read with nothing of ours around WinHTTP: the floor to compare with.
double bare_read_seconds(const std::wstring& host, std::uint16_t p, const std::wstring& path,
                         std::uint64_t& bytes) {
    // The clock starts before the session is opened, so connecting and the TLS handshake count
    // here as they do in the `http_download` timing.
    const auto start = Clock::now();
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = session ? WinHttpConnect(session, host.c_str(), p, 0) : nullptr;
    HINTERNET request =
        connection
            ? WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
            : nullptr;
    bytes = 0;
    // Any failed step skips the loop and leaves `bytes` at 0; a read that breaks off leaves it
    // short. The caller detects both by comparing with the expected size.
    if (request &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) &&
        WinHttpReceiveResponse(request, nullptr)) {
        std::vector<char> buffer(65536);
        for (;;) {
            DWORD available = 0;
            // Zero bytes available marks the end of the body.
            if (!WinHttpQueryDataAvailable(request, &available) || available == 0) break;
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, 65536),
                                 &read) ||
                read == 0)
                break;
            bytes += read;
        }
    }
    // Children are closed before their parents, and handles that were never opened are skipped.
    for (HINTERNET h : {request, connection, session})
        if (h) WinHttpCloseHandle(h);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class MemoryReader final : public update::DownloadReader {
  public:
    explicit MemoryReader(const std::string& bytes) : bytes_(bytes) {}
    // Copies what fits and moves on, returning 0 once all is read: ten bytes through a span of
    // four give 4, 4, 2, then 0. The string is held by reference and must outlive the reader.
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        const std::size_t n = std::min(into.size(), bytes_.size() - at_);
        std::memcpy(into.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

  private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t megabytes = 100;
    int pieces = 50;
    for (int i = 1; i < argc; ++i) {
        // The 12 and the 9 below are the lengths of the option prefixes, so renaming an option
        // means changing both uses of its number.
        if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::strtoull(argv[i] + 12, nullptr, 10);
        if (std::strncmp(argv[i], "--pieces=", 9) == 0) pieces = std::atoi(argv[i] + 9);
    }
    trust_test_ca();
    int status = 0;

    // 1. Piece to callback over plain http loopback.
    HttpRequest stamped;
    stamped.host = "127.0.0.1";
    stamped.path = "/stamped?n=" + std::to_string(pieces) + "&pause_ms=10";
    stamped.port = port("MIRTEL_FIXTURE_HTTP");
    stamped.https = false;
    std::vector<double> delays_ms;
    std::string pending;
    auto sent = online::http_send(
        "GET", stamped, CancelToken{}, [&](std::uint32_t, std::string_view piece) {
            // Read first, so that the copying and parsing below do not count as delay.
            const std::int64_t arrived = now_unix_ns();
            pending.append(piece);
            // Stamps are 20 characters each, but pieces need not end on that boundary. After 50
            // bytes two stamps are parsed and 10 bytes wait in `pending` for the next call.
            while (pending.size() >= 20) {
                const std::int64_t written =
                    std::strtoll(pending.substr(0, 20).c_str(), nullptr, 10);
                delays_ms.push_back(static_cast<double>(arrived - written) / 1e6);
                pending.erase(0, 20);
            }
        });
    if (!sent.ok()) {
        std::printf("piece delay: %s\n", sent.error().text.c_str());
        // Recorded rather than returned, so the download figures are still measured.
        status = 1;
    } else {
        std::printf("piece to callback over %zu pieces: median %.2f ms, p99 %.2f ms\n",
                    delays_ms.size(), percentile(delays_ms, 0.5), percentile(delays_ms, 0.99));
    }

    // 2. An https download through http_download against a bare read, then its check.
    const std::uint64_t size = megabytes * 1048576;
    const std::string https_port = std::to_string(port("MIRTEL_FIXTURE_HTTPS"));
    const std::string path = "/bytes/" + std::to_string(size);
    std::uint64_t bare_bytes = 0;
    const double bare = bare_read_seconds(L"localhost", port("MIRTEL_FIXTURE_HTTPS"),
                                          std::wstring(path.begin(), path.end()), bare_bytes);
    std::string body;
    // Reserved before the clock starts, so growing the string is not charged to `http_download`.
    body.reserve(size);
    const auto start = Clock::now();
    // The cap equals the body size, the largest body that is still accepted.
    auto got = online::http_download("https://localhost:" + https_port + path, size,
                                     [&](std::string_view piece) -> std::optional<std::string> {
                                         body.append(piece);
                                         return std::nullopt;
                                     });
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    // Both transfers must be complete, or the ratio would compare different amounts of work.
    if (!got.ok() || bare_bytes != size) {
        std::printf("download: %s (bare read %llu bytes)\n", got.ok() ? "ok" : got.error().c_str(),
                    static_cast<unsigned long long>(bare_bytes));
        return 1;
    }
    // Speeds use decimal megabytes while the size is in MiB: 100 MiB is 104.8576 MB. The
    // percentage is bare time over ours, so 1.0 s against 1.25 s prints 80.
    const double mb = static_cast<double>(size) / 1e6;
    std::printf(
        "https download of %llu MiB: http_download %.1f MB/s, bare WinHTTP %.1f MB/s (%.0f %%)\n",
        static_cast<unsigned long long>(megabytes), mb / ours, mb / bare, 100.0 * bare / ours);

    // The expected digest comes from the downloaded bytes themselves and is computed before the
    // clock starts, so only `verify_download` is timed.
    update::Sha256 digest;
    digest.add(std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    const std::string sha = update::hex_lower(digest.finish());
    MemoryReader reader(body);
    const auto check_start = Clock::now();
    const bool verified = update::verify_download(reader, size, sha).ok();
    const double check = std::chrono::duration<double>(Clock::now() - check_start).count();
    std::printf("verify_download: %.0f MB/s%s\n", mb / check, verified ? "" : " (did not match)");
    // A failed first part still sets the exit code, even when the download checks out.
    return verified ? status : 1;
}
