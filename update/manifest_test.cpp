/*
 * Checks the manifest reader, signature rules, version parsing, hex helpers and download check
 * with a signer made for tests. Most manifest tests start from base, a validly signed manifest.
 * They either edit its JSON and keep the old signature, which shows what the signature covers, or
 * edit the fields and sign again, which reaches the checks behind it. Tables pair a named input
 * with the expected error, or none when it must be accepted, and the name is printed on failure.
 * Download tests read from a string through a small DownloadReader that can split or fail its
 * reads.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "update/crypto.h"
#include "update/test_signer.h"

namespace mirtel::update {
namespace {

using testing::hex_of;
using testing::TestSigner;

std::string hex(const std::uint8_t* p, std::size_t n) { return hex_of(p, n); }

// Takes two digits at a time; the bound i + 1 < s.size() drops a lone last digit. std::stoi throws
// when a pair has no leading hex digit, so it is meant for the constants written in these tests.
std::vector<std::uint8_t> unhex(std::string_view s) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

const TestSigner& signer() { return testing::test_signer(); }

// The signature is set last because signed_text reads the fields before it. A test that changes
// one of those fields afterwards holds a stale signature until it calls resigned.
Manifest base() {
    Manifest m;
    m.version = "0.2.0";
    m.url = "https://updates.example/mirtel-setup-0.2.0.exe";
    m.size = 1024;
    m.sha256 = std::string(64, 'a');
    m.args = "/S";
    m.notes = "Sửa lỗi gõ tắt";
    m.signature = signer().sign(signed_text(m));
    return m;
}

// Works on its own copy and signs the values as they now stand, so the signature check passes and
// a later check gives the verdict.
Manifest resigned(Manifest m) {
    m.signature = signer().sign(signed_text(m));
    return m;
}

// The ordered type dumps the keys in the order written here, which lets tests edit the dumped text
// at a known place.
nlohmann::ordered_json object_form(const Manifest& m) {
    return {{"version", m.version},    {"url", m.url},   {"size", m.size},
            {"sha256", m.sha256},      {"args", m.args}, {"notes", m.notes},
            {"signature", m.signature}};
}

std::string object_text(const Manifest& m) { return object_form(m).dump(); }

// The elements must follow the order of Field in the reader, because the array form has no names
// to match.
std::string array_text(const Manifest& m) {
    return nlohmann::json::array({m.version, m.url, m.size, m.sha256, m.args, m.notes, m.signature})
        .dump();
}

struct Row {
    // Shown with each failed expectation, since all rows share the same assertion lines.
    const char* name;
    // A function rather than a string, so each row builds its text when its turn comes. The
    // lambdas capture locals by reference and must not outlive the test that owns them.
    std::function<std::string()> text;
    std::optional<ManifestError> expected;  // none: accepted
};

// Apart from the rows that alter the signature itself, base's signature is kept while the text
// around it changes. BadSignature then shows that a field is covered, acceptance that it is not,
// and Unreadable that the reader refused the text before the signature was looked at.
TEST(Manifest, EditsOfASignedManifest) {
    const Manifest b = base();
    // Builds a fresh object for each call, so one row's edit cannot leak into the next.
    auto object_with = [&](std::function<void(nlohmann::ordered_json&)> edit) {
        auto j = object_form(b);
        edit(j);
        return j.dump();
    };
    const Row rows[] = {
        {"object form", [&] { return object_text(b); }, std::nullopt},
        {"array form", [&] { return array_text(b); }, std::nullopt},
        {"white space around", [&] { return " \r\n\t" + object_text(b) + "\n "; }, std::nullopt},
        {"array of six",
         [&] {
             // With notes left out, the signature lands in the notes slot and the count stops at
             // 6, so the reader is not complete.
             return nlohmann::json::array({b.version, b.url, b.size, b.sha256, b.args, b.signature})
                 .dump();
         },
         ManifestError::Unreadable},
        {"array of eight",
         [&] {
             // The first seven elements are a valid manifest; the extra one is refused as it
             // arrives.
             return nlohmann::json::array(
                        {b.version, b.url, b.size, b.sha256, b.args, b.notes, b.signature, ""})
                 .dump();
         },
         ManifestError::Unreadable},
        {"notes changed", [&] { return object_with([](auto& j) { j["notes"] = "khác"; }); },
         std::nullopt},
        {"version changed", [&] { return object_with([](auto& j) { j["version"] = "0.2.1"; }); },
         ManifestError::BadSignature},
        {"url with a trailing space",
         [&] { return object_with([&](auto& j) { j["url"] = b.url + " "; }); },
         ManifestError::BadSignature},
        {"size changed", [&] { return object_with([](auto& j) { j["size"] = 1025; }); },
         ManifestError::BadSignature},
        {"sha256 changed",
         [&] { return object_with([](auto& j) { j["sha256"] = std::string(64, 'b'); }); },
         ManifestError::BadSignature},
        {"args changed", [&] { return object_with([](auto& j) { j["args"] = "/S /D=C:\\"; }); },
         ManifestError::BadSignature},
        {"signature in spaces and line breaks",
         [&] {
             // Only the ends are padded. Trimming leaves the 128 digits that a 64-byte signature
             // needs, while white space between digits would not be removed.
             return object_with([&](auto& j) { j["signature"] = "  \n" + b.signature + "\r\n "; });
         },
         std::nullopt},
        {"signature in upper case",
         [&] {
             // Hex digits are accepted in either case, and the signature is not part of the signed
             // text, so the same bytes are verified.
             std::string s = b.signature;
             for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return object_with([&](auto& j) { j["signature"] = s; });
         },
         std::nullopt},
        {"signature of 126",
         [&] { return object_with([&](auto& j) { j["signature"] = b.signature.substr(0, 126); }); },
         ManifestError::BadSignature},
        {"signature of 130",
         [&] { return object_with([&](auto& j) { j["signature"] = b.signature + "00"; }); },
         ManifestError::BadSignature},
        {"signature not hex",
         [&] {
             // Two characters replace two, so the length is still 128 and the digit check is what
             // fails.
             return object_with([&](auto& j) { j["signature"] = "zz" + b.signature.substr(2); });
         },
         ManifestError::BadSignature},
        {"url twice",
         [&] {
             // Position 1 is just after the opening brace, so the foreign address comes first and
             // the signed one second. A reader that kept the last value would accept this text.
             std::string t = object_text(b);
             return t.insert(1, R"("url":"https://x/",)");
         },
         ManifestError::Unreadable},
        {"size as a string", [&] { return object_with([](auto& j) { j["size"] = "1024"; }); },
         ManifestError::Unreadable},
        {"size as a fraction",
         [&] {
             // Edited as text, to control exactly how the number is written. The first "1024" in
             // the dump is the size, as the version and address before it do not contain those
             // digits. Written as 1024.0 it arrives as a float and is refused despite the equal
             // value.
             std::string t = object_text(b);
             return t.replace(t.find("1024"), 4, "1024.0");
         },
         ManifestError::Unreadable},
        {"size negative", [&] { return object_with([](auto& j) { j["size"] = -1; }); },
         ManifestError::Unreadable},
        {"notes null", [&] { return object_with([](auto& j) { j["notes"] = nullptr; }); },
         ManifestError::Unreadable},
        {"signature missing", [&] { return object_with([](auto& j) { j.erase("signature"); }); },
         ManifestError::Unreadable},
        {"unknown keys skipped with their values",
         [&] {
             // Nested containers must bring the depth back to 1 when they close, or the manifest's
             // own fields would no longer be recognised.
             return object_with([](auto& j) { j["extra"] = {{"a", {1, 2, {{"b", nullptr}}}}}; });
         },
         std::nullopt},
        {"a field holding an object",
         [&] { return object_with([](auto& j) { j["args"] = nlohmann::json::object(); }); },
         ManifestError::Unreadable},
        {"byte-order mark", [&] { return "\xEF\xBB\xBF" + object_text(b); },
         ManifestError::Unreadable},
        {"text after the value", [&] { return object_text(b) + " x"; }, ManifestError::Unreadable},
        {"not an object or array", [&] { return std::string("\"0.2.0\""); },
         ManifestError::Unreadable},
        {"65536 bytes",
         [&] {
             // Spaces after the value are valid JSON, so this row and the next differ only in
             // length: 65536 is the largest size accepted, and one byte more is refused before
             // parsing.
             std::string t = object_text(b);
             return t + std::string(65536 - t.size(), ' ');
         },
         std::nullopt},
        {"65537 bytes",
         [&] {
             std::string t = object_text(b);
             return t + std::string(65537 - t.size(), ' ');
         },
         ManifestError::Unreadable},
    };
    for (const Row& row : rows) {
        const auto got = parse_manifest(row.text(), signer().public_key());
        if (row.expected) {
            // An assertion rather than an expectation, because the next line reads the error and
            // needs a failed result.
            ASSERT_FALSE(got.ok()) << row.name;
            EXPECT_EQ(got.error(), *row.expected) << row.name;
        } else {
            EXPECT_TRUE(got.ok()) << row.name << ": "
                                  << (got.ok() ? "" : display_text(got.error()));
        }
    }
}

// Each case is signed after its edit, so the signature holds and the verdict comes from the
// address, size or digest check.
TEST(Manifest, ChecksAfterTheSignatureInOrder) {
    struct Case {
        const char* name;
        std::function<void(Manifest&)> edit;
        std::optional<ManifestError> expected;
    };
    const Case cases[] = {
        {"http address", [](Manifest& m) { m.url = "http://updates.example/x.exe"; },
         ManifestError::NotHttps},
        {"upper-case scheme", [](Manifest& m) { m.url = "HTTPS://updates.example/x.exe"; },
         ManifestError::NotHttps},
        {"leading space", [](Manifest& m) { m.url = " https://updates.example/x.exe"; },
         ManifestError::NotHttps},
        {"size 0", [](Manifest& m) { m.size = 0; }, ManifestError::Unreadable},
        {"one byte over 200 MiB", [](Manifest& m) { m.size = 209715201; },
         ManifestError::Unreadable},
        {"exactly 200 MiB", [](Manifest& m) { m.size = 209715200; }, std::nullopt},
        {"digest not hex", [](Manifest& m) { m.sha256 = std::string(63, 'a') + "g"; },
         ManifestError::Unreadable},
        {"digest in upper case with spaces",
         [](Manifest& m) { m.sha256 = " " + std::string(64, 'A') + " "; }, std::nullopt},
        {"http and size 0 together",
         [](Manifest& m) {
             // Two faults at once pin the order: the address is judged before the size, so
             // NotHttps is reported and not Unreadable.
             m.url = "http://x";
             m.size = 0;
         },
         ManifestError::NotHttps},
    };
    for (const Case& c : cases) {
        // A new manifest for each case keeps the edits apart.
        Manifest m = base();
        c.edit(m);
        const auto got = parse_manifest(object_text(resigned(m)), signer().public_key());
        if (c.expected) {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_EQ(got.error(), *c.expected) << c.name;
        } else {
            ASSERT_TRUE(got.ok()) << c.name;
            EXPECT_EQ(got->sha256, m.sha256) << c.name << ": fields are kept as read";
        }
    }
    // An unsigned manifest reports its signature whatever else is wrong with it.
    Manifest m = base();
    // Not signed again, so the signature still covers the https address. The same edit with a new
    // signature gives NotHttps in the table above.
    m.url = "http://x";
    const auto got = parse_manifest(object_text(m), signer().public_key());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), ManifestError::BadSignature);
}

// Absent args and notes must read the same as empty ones, and both JSON forms must give equal
// manifests.
TEST(Manifest, FieldsAndSignedTextAsRead) {
    Manifest m = base();
    m.args.clear();
    m.notes.clear();
    // Needed because args is signed; clearing notes alone would have left the old signature valid.
    m = resigned(m);
    auto j = object_form(m);
    // The signature was made over an empty args, so it verifies only if the missing key is read as
    // an empty string.
    j.erase("args");
    j.erase("notes");
    const auto got = parse_manifest(j.dump(), signer().public_key());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, m);
    // An empty args still adds its own line break, hence the two at the end.
    EXPECT_EQ(signed_text(*got),
              "mirtel-update-v1\n0.2.0\nhttps://updates.example/mirtel-setup-0.2.0.exe\n1024\n" +
                  std::string(64, 'a') + "\n\n");
    const auto from_array = parse_manifest(array_text(base()), signer().public_key());
    ASSERT_TRUE(from_array.ok());
    // base is built twice, and its signatures are compared too. They match because Ed25519 is
    // deterministic: the same key and text give the same signature.
    EXPECT_EQ(*from_array, base());
}

TEST(Manifest, UnusableKeysAndMalleableSignaturesAreRefusedWithoutACrash) {
    const Manifest b = base();
    Bytes32 small_y{};
    small_y[0] = 1;  // the neutral element: libgcrypt would end the process on it
    Bytes32 high_y{};
    high_y.fill(0xFF);  // y >= p
    // The manifest is correctly signed for the test key, so its text is not at fault. Each refusal
    // must come back as an ordinary BadSignature result.
    for (const Bytes32& key : {small_y, high_y, Bytes32{}}) {
        const auto got = parse_manifest(object_text(b), key);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), ManifestError::BadSignature);
    }
    // Guards the loop above, which would also pass if ed25519_key_valid refused every key.
    EXPECT_TRUE(ed25519_key_valid(signer().public_key()));

    // S + L verifies in libgcrypt 1.10; it must not here.
    auto sig = signer().sign_bytes(signed_text(b));
    // L with its lowest byte first, the order in which Ed25519 stores S, so both can be added from
    // index 0 upwards.
    const auto l = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // S is the second half of the signature, bytes 32 to 63. Each step keeps the low eight
        // bits and carries the rest: 0xF0 + 0xED = 0x1DD stores 0xDD and carries 1. A valid S is
        // below L, which is a little over 2^252, so the sum fits in 32 bytes and no carry is lost
        // at the end.
        const unsigned sum = sig[32 + i] + l[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    Manifest malleable = b;
    malleable.signature = hex(sig.data(), sig.size());
    const auto got = parse_manifest(object_text(malleable), signer().public_key());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), ManifestError::BadSignature);
}

// Uses fixed values from outside the test signer, so a mistake shared by signing and verifying
// cannot go unnoticed.
TEST(Manifest, Rfc8032FirstTestVector) {
    const auto key = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto sig = unhex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
        "f9b46bd25bf5f0595bbe24655141438e7a100b");
    // These spans have a fixed extent and do not own their bytes: the vectors must hold at least
    // 32 and 64 bytes and outlive them.
    std::span<const std::uint8_t, 32> k(key.data(), 32);
    std::span<const std::uint8_t, 64> s(sig.data(), 64);
    EXPECT_TRUE(ed25519_verify(k, s, ""));
    // Changes only the message, to show that the success above depends on it.
    EXPECT_FALSE(ed25519_verify(k, s, "x"));
}

TEST(Manifest, PublicKeyText) {
    const std::string good = hex(signer().public_key().data(), 32);
    EXPECT_EQ(key_from_text("  " + good + "\n"), signer().public_key());
    EXPECT_FALSE(key_from_text(""));
    // Drops one byte's digits, leaving 62, so the length check refuses it.
    EXPECT_FALSE(key_from_text(good.substr(2)));
    EXPECT_FALSE(update_public_key()) << "a development build has no update key";
}

TEST(Version, ParseAndCompare) {
    const std::pair<const char*, std::optional<Version>> rows[] = {
        {"0.1.3", Version{0, 1, 3}},
        {" 0.1.3 ", Version{0, 1, 3}},
        {"18446744073709551615.0.0", Version{18446744073709551615ull, 0, 0}},
        {"0.1", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"0.1.3-rc1", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"1..3", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
        {"", std::nullopt},
        {"+1.2.3", std::nullopt},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(parse_version(text), expected) << '"' << text << '"';
    // Dereferences without a check, so it may be given only text that parses.
    auto v = [](const char* t) { return *parse_version(t); };
    EXPECT_TRUE(is_newer(v("0.2.0"), v("0.1.3")));
    // Parts compare as numbers: 10 is above 9, although "10" sorts before "9" as text.
    EXPECT_TRUE(is_newer(v("0.1.10"), v("0.1.9")));
    EXPECT_TRUE(is_newer(v("0.10.0"), v("0.9.9")));
    // The comparison is strict, so an equal version does not count as newer.
    EXPECT_FALSE(is_newer(v("0.1.3"), v("0.1.3")));
    EXPECT_FALSE(is_newer(v("1.0.0"), v("1.0.1")));
}

TEST(Hex, LowerAndParse) {
    EXPECT_EQ(hex_lower(Bytes32{}), std::string(64, '0'));
    Bytes32 b{};
    // Small first and large last: 0x0A shows that a leading zero digit is kept, and using both
    // ends shows the byte order.
    b[0] = 0x0A;
    b[31] = 0xFF;
    EXPECT_EQ(hex_lower(b), "0a" + std::string(60, '0') + "ff");
    EXPECT_EQ(parse_hex32(" 0A" + std::string(60, '0') + "Ff\t"), b);
    // One digit short and then one too many, around the 64 that 32 bytes need.
    EXPECT_FALSE(parse_hex32(std::string(63, '0')));
    EXPECT_FALSE(parse_hex32(std::string(65, '0')));
    // As written this has the right 64 bytes, but the last is not a hex digit.
    EXPECT_FALSE(parse_hex32(std::string(62, '0') + "0\xC3"));
}

// Hands out a string in pieces of at most chunk bytes. When fail_at is set, a read that starts at
// or beyond that offset reports an error.
class StringReader : public DownloadReader {
  public:
    StringReader(std::string bytes, std::size_t chunk = 65536,
                 std::optional<std::size_t> fail_at = std::nullopt)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        ++reads;
        // Looks at where the read starts, so an earlier read may run past the mark. With fail_at
        // 70000 and 4096-byte pieces, the read at 69632 succeeds and the one at 73728 fails.
        if (fail_at_ && pos_ >= *fail_at_) return std::nullopt;
        // pos_ never passes the end, so the subtraction cannot wrap. At the end it gives 0, which
        // is how a reader signals that the file is finished.
        const std::size_t n = std::min({into.size(), chunk_, bytes_.size() - pos_});
        std::copy_n(bytes_.data() + pos_, n, into.data());
        pos_ += n;
        return n;
    }
    // Counts every call, including failed and empty ones, so a test can tell how soon the loop
    // stopped.
    int reads = 0;

  private:
    std::string bytes_;
    std::size_t chunk_;
    std::optional<std::size_t> fail_at_;
    std::size_t pos_ = 0;
};

using testing::sha256_hex;

TEST(VerifyDownload, SizeAndDigest) {
    // Longer than one read: in 4096-byte pieces it takes 48 full reads and one of 3392 bytes, so
    // the digest has to be built across calls.
    const std::string file(200000, 'x');
    const std::string digest = sha256_hex(file);
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string bytes;
        std::string sha;
        // Byte offset handed to StringReader; none means that no read fails.
        std::optional<std::size_t> fail_at;
        bool ok;
    };
    const Case cases[] = {
        {"the right file", file, digest, std::nullopt, true},
        {"one byte short", file.substr(1), digest, std::nullopt, false},
        {"one byte long", file + "x", digest, std::nullopt, false},
        {"other digest", file, sha256_hex("y"), std::nullopt, false},
        {"digest in upper case", file, upper, std::nullopt, false},
        {"read error", file, digest, 70000, false},
    };
    for (const Case& c : cases) {
        // The small pieces also show that a read shorter than the buffer is not taken for the end
        // of the file.
        StringReader r(c.bytes, 4096, c.fail_at);
        // The announced size is always that of the right file, so the short and long cases differ
        // from it by one byte.
        const auto got = verify_download(r, file.size(), c.sha);
        EXPECT_EQ(got.ok(), c.ok) << c.name;
        if (!got.ok()) {
            EXPECT_EQ(got.error(), ManifestError::Mismatch) << c.name;
        }
    }
    // A known digest checks sha256_hex itself, which supplied the expected values above.
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(VerifyDownload, StopsAtTheFirstReadPastTheAnnouncedSize) {
    // Ten full buffers: the default piece of 65536 bytes equals the buffer in verify_download.
    StringReader r(std::string(10 * 65536, 'x'));
    EXPECT_FALSE(verify_download(r, 65536, std::string(64, '0')).ok());
    // The first read brings the total to 65536, which is not yet over the size; the second makes
    // it 131072 and ends the check. Reading to the end would have taken eleven calls.
    EXPECT_EQ(r.reads, 2);
}

}  // namespace
}  // namespace mirtel::update
