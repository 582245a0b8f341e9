/*
 * Turns downloaded manifest text into a Manifest whose signature has been checked, and checks a
 * downloaded installer against a size and digest. parse_manifest drives the first half:
 * ManifestReader collects the fields from the JSON events, signed_text rebuilds the signed bytes
 * from them, and the limits on single fields are tested only after the signature holds.
 * verify_download is a separate, later step that streams the file through SHA-256. parse_version
 * stands apart too: parse_manifest leaves the version as text. State lives in locals or in one
 * reader per parse, so the functions share nothing between calls.
 */
#include "update/manifest.h"

#include <bitset>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/unicode.h"
#include "jsonread/reader.h"
#include "update/crypto.h"

#ifndef MIRTEL_UPDATE_PUBLIC_KEY
#define MIRTEL_UPDATE_PUBLIC_KEY ""
#endif

namespace mirtel::update {

std::string_view display_text(ManifestError error) {
    switch (error) {
        case ManifestError::Unreadable:
            return "thông tin bản mới không đọc được";
        case ManifestError::BadSignature:
            return "chữ ký bản mới không đúng";
        case ManifestError::NotHttps:
            return "địa chỉ tải không an toàn (không phải https)";
        case ManifestError::Mismatch:
            return "file tải về không khớp (hỏng hoặc bị sửa)";
    }
    // Reached only by a value outside the enum, which gets the same text as Unreadable.
    return "thông tin bản mới không đọc được";
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 2 * out.size() hex digits of either case, after trimming white space.
bool decode_hex(std::string_view text, std::span<std::uint8_t> out) {
    text = unicode::trim_utf8(text);
    // Checked first, so the loop can index two characters per byte without running past the text.
    if (text.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Shift binds tighter than or: "af" gives 10 << 4 | 15 = 175. On a bad digit further on,
        // the bytes before it have already been written, so callers must drop the output when this
        // returns false.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The manifest's fields in the order of its array form.
enum Field : int { VERSION, URL, SIZE, SHA256, ARGS, NOTES, SIGNATURE, FIELD_COUNT };
constexpr std::string_view FIELD_KEYS[] = {"version", "url",   "size",     "sha256",
                                           "args",    "notes", "signature"};
static_assert(std::size(FIELD_KEYS) == FIELD_COUNT);

// Reads either JSON form into a Manifest without building a document, so a doubled
// key is seen (the document keeps the last) and skipped values of unknown keys are
// never stored.
class ManifestReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    Manifest manifest;

    // The array form needs all seven elements. The object form may leave out args and notes, which
    // then stay empty.
    bool complete() const {
        if (array_form_) return elements_ == FIELD_COUNT;
        return seen_[VERSION] && seen_[URL] && seen_[SIZE] && seen_[SHA256] && seen_[SIGNATURE];
    }

    bool null() override { return scalar(Kind::Other); }
    bool boolean(bool) override { return scalar(Kind::Other); }
    bool number_integer(number_integer_t) override { return scalar(Kind::Other); }
    bool number_unsigned(number_unsigned_t value) override {
        unsigned_ = value;
        return scalar(Kind::Unsigned);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other); }
    bool string(string_t& value) override {
        // Only borrowed from the parser for the length of this call; scalar() moves the text out
        // before returning.
        string_ = &value;
        return scalar(Kind::String);
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        // Keys inside a skipped value don't count: in {"extra":{"url":"x"}} the inner url neither
        // fills the field nor marks it as seen.
        if (depth_ != 1) return true;
        pending_ = SKIP;
        for (int f = 0; f < FIELD_COUNT; ++f) {
            if (name == FIELD_KEYS[f]) {
                // A second use of a known key stops the parse. Unknown keys may repeat.
                if (seen_[f]) return false;
                seen_[f] = true;
                pending_ = f;
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Kind { String, Unsigned, Other };
    static constexpr int SKIP = -1;

    bool open(bool array) {
        // The outermost container decides the form for the whole parse.
        if (depth_ == 0) {
            array_form_ = array;
        } else if (depth_ == 1 && (array_form_ || pending_ != SKIP)) {
            return false;  // a field holding a container
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    bool scalar(Kind kind) {
        if (depth_ == 0) return false;  // the manifest itself must be an object or an array
        // Depth 2 or more is reached only below an unknown key of the object form, since open()
        // refuses the other containers.
        if (depth_ > 1) return true;
        int field = pending_;
        if (array_form_) {
            if (elements_ >= FIELD_COUNT) return false;
            // In the array form the position alone names the field: element 2 is the size.
            field = elements_++;
        }
        if (field == SKIP) return true;
        if (field == SIZE) {
            // A negative number, a fraction such as 5.0 or a quoted "5" arrives as another kind
            // and is refused.
            if (kind != Kind::Unsigned) return false;
            manifest.size = unsigned_;
            return true;
        }
        if (kind != Kind::String) return false;
        // Indexed by Field. The null entry stands at SIZE, which has returned above.
        std::string* const targets[] = {&manifest.version,  &manifest.url,  nullptr,
                                        &manifest.sha256,   &manifest.args, &manifest.notes,
                                        &manifest.signature};
        *targets[field] = std::move(*string_);
        return true;
    }

    int depth_ = 0;
    bool array_form_ = false;
    int pending_ = SKIP;
    int elements_ = 0;
    std::bitset<FIELD_COUNT> seen_;
    std::uint64_t unsigned_ = 0;
    string_t* string_ = nullptr;
};

bool read_manifest(std::string_view text, Manifest& out) {
    // The JSON reader would skip a byte-order mark; a manifest that has one is not JSON.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    ManifestReader reader;
    try {
        if (!sax_read_json(text, reader)) return false;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (!reader.complete()) return false;
    // Written only on success, so a failed read leaves the caller's manifest untouched.
    out = std::move(reader.manifest);
    return true;
}

}  // namespace

std::optional<Bytes32> parse_hex32(std::string_view text) {
    Bytes32 out{};
    if (!decode_hex(text, out)) return std::nullopt;
    return out;
}

std::optional<Bytes32> key_from_text(std::string_view text) { return parse_hex32(text); }

std::optional<Bytes32> update_public_key() { return key_from_text(MIRTEL_UPDATE_PUBLIC_KEY); }

std::string hex_lower(const Bytes32& digest) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        // High digit first, and a leading zero is kept: byte 10 becomes "0a", so the result is 64
        // characters long.
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

// These bytes must equal what the signer signed. Changing the order, a separator or the decimal
// form of the size makes existing signatures fail.
std::string signed_text(const Manifest& m) {
    std::string out = "mirtel-update-v1\n";
    out += m.version;
    out += '\n';
    out += m.url;
    out += '\n';
    out += std::to_string(m.size);
    out += '\n';
    out += m.sha256;
    out += '\n';
    out += m.args;
    out += '\n';
    return out;
}

Result<Manifest, ManifestError> parse_manifest(std::string_view text, const Bytes32& key) {
    if (text.size() > MAX_MANIFEST_BYTES) return fail(ManifestError::Unreadable);
    Manifest m;
    if (!read_manifest(text, m)) return fail(ManifestError::Unreadable);
    if (!ed25519_key_valid(key)) return fail(ManifestError::BadSignature);
    std::array<std::uint8_t, 64> signature{};
    if (!decode_hex(m.signature, signature)) return fail(ManifestError::BadSignature);
    if (!ed25519_verify(key, signature, signed_text(m))) return fail(ManifestError::BadSignature);
    // From here on the values are known to be signed, so an altered address is reported as
    // BadSignature and NotHttps means a signed address of another scheme.
    if (!m.url.starts_with("https://")) return fail(ManifestError::NotHttps);
    if (m.size < 1 || m.size > MAX_INSTALLER_BYTES) return fail(ManifestError::Unreadable);
    // Tests the form only; the decoded bytes are dropped and the text stays as signed.
    if (!parse_hex32(m.sha256)) return fail(ManifestError::Unreadable);
    return m;
}

std::optional<Version> parse_version(std::string_view text) {
    text = unicode::trim_utf8(text);
    std::uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        const std::string_view part = i < 2 ? text.substr(0, dot) : text;
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
        // Digits alone can still overflow 64 bits, which ends here as no version.
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        if (i < 2) text.remove_prefix(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

Status<ManifestError> verify_download(DownloadReader& file, std::uint64_t size,
                                      std::string_view sha256) {
    Sha256 digest;
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        const std::optional<std::size_t> n = file.read(buffer);
        if (!n) return fail(ManifestError::Mismatch);
        if (*n == 0) break;
        total += *n;
        // Tested before hashing, so an oversized file is given up within one buffer of the limit.
        // With size 100000, full reads bring 65536 and then 34464 bytes, and the next read returns
        // 0.
        if (total > size) return fail(ManifestError::Mismatch);
        // Only the bytes just read; after a short read the rest of the buffer is left over from
        // earlier.
        digest.add(std::span(buffer.data(), *n));
    }
    // Catches the file that ended early.
    if (total != size) return fail(ManifestError::Mismatch);
    if (hex_lower(digest.finish()) != sha256) return fail(ManifestError::Mismatch);
    return Done{};
}

}  // namespace mirtel::update
