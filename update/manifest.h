// The update manifest: what the maker signs, the checks a downloaded description
// must pass before anything in it is used, the version rule, and the check of a
// downloaded installer against the size and digest it announces.
//
// Pure functions of their arguments; nothing here touches the network, shows or
// logs anything. The update flow builds its sentences from `display_text`.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirtel::update {

enum class ManifestError : std::uint8_t {
    Unreadable = 0,
    BadSignature = 1,
    NotHttps = 2,
    Mismatch = 3,
};

// A lower-case fragment without final punctuation, for the caller's sentence.
std::string_view display_text(ManifestError error);

struct Manifest {
    std::string version;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    std::string args;
    std::string notes;
    std::string signature;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

using Bytes32 = std::array<std::uint8_t, 32>;

// Largest manifest read, and largest installer accepted (200 MiB).
inline constexpr std::size_t MAX_MANIFEST_BYTES = 65536;
inline constexpr std::uint64_t MAX_INSTALLER_BYTES = 200ull * 1048576;

// The built-in key (a build setting; empty in a development build, which turns
// updates off): none when its text does not decode.
std::optional<Bytes32> update_public_key();
// The same rule for any key text.
std::optional<Bytes32> key_from_text(std::string_view text);

Result<Manifest, ManifestError> parse_manifest(std::string_view text, const Bytes32& key);

// "mirtel-update-v1\n{version}\n{url}\n{size}\n{sha256}\n{args}\n", values as read.
std::string signed_text(const Manifest& manifest);

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend auto operator<=>(const Version&, const Version&) = default;
};

std::optional<Version> parse_version(std::string_view text);
inline bool is_newer(const Version& a, const Version& b) { return a > b; }

std::string hex_lower(const Bytes32& digest);
std::optional<Bytes32> parse_hex32(std::string_view text);

// Where `verify_download` reads the installer from: the caller opened it (the
// agent reads through the handle it keeps until the installer has started).
class DownloadReader {
  public:
    virtual ~DownloadReader() = default;
    // Bytes read into `into` (0 at the end of the file), or none on a read error.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

// Success when the file has exactly `size` bytes whose SHA-256, in lower-case hex,
// equals `sha256` byte for byte; otherwise Mismatch. Stops reading as soon as the
// file runs past `size`.
Status<ManifestError> verify_download(DownloadReader& file, std::uint64_t size,
                                      std::string_view sha256);

}  // namespace mirtel::update
