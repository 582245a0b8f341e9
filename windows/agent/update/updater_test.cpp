// The update flow under Wine against tools/fake_server.py: a manifest signed by a
// key the test makes, a stand-in installer that records its command line, https to
// localhost with the fixture's test CA.
#include "windows/agent/update/updater.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/updates_folder.h"
#include "update/crypto.h"
#include "update/test_signer.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace mirtel::update {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TrustTestCa : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::string der = read_file(env("MIRTEL_FIXTURE_CA"));
        ASSERT_FALSE(der.empty()) << "run through tools/fake_server.py";
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        ASSERT_NE(store, nullptr);
        CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        CertCloseStore(store, 0);
    }
};
const auto* const trust = ::testing::AddGlobalTestEnvironment(new TrustTestCa);

// The test key: `.pub` its public half, `.sign` a signature as hex.
struct KeyView {
    const testing::TestSigner& signer = testing::test_signer();
    const Bytes32& pub = signer.public_key();
    std::string sign(std::string_view text) const { return signer.sign(text); }
};
const KeyView& key() {
    static const KeyView k;
    return k;
}

std::string sha_of(std::string_view bytes) { return testing::sha256_hex(bytes); }

std::string base_url() { return "https://localhost:" + env("MIRTEL_FIXTURE_HTTPS") + "/files/"; }

struct UpdateFlow : ::testing::Test {
    std::string files = env("MIRTEL_FIXTURE_FILES");
    std::wstring folder;
    std::string stub_out;
    std::string installer;
    std::vector<UpdateStatus> shown;
    bool exited = false;
    std::string url_setting;
    std::function<void(const std::wstring&)> before_launch;

    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"mirtel-update-test\\updates";
        char out[MAX_PATH];
        GetTempPathA(MAX_PATH, out);
        stub_out = std::string(out) + "mirtel-stub-out.txt";
        DeleteFileA(stub_out.c_str());
        SetEnvironmentVariableA("MIRTEL_STUB_OUT", stub_out.c_str());
        installer = read_file(env("MIRTEL_STUB"));
        ASSERT_FALSE(installer.empty());
        url_setting = base_url() + "stable.json";
    }
    void TearDown() override { remove_tree_no_follow(folder); }

    // A manifest for `served` (the installer bytes the server hands out) that
    // announces `announced`.
    void publish(std::string version, const std::string& announced, const std::string& served,
                 std::string args = "/S --x") {
        write_file(files + "/setup.exe", served);
        Manifest m{std::move(version),
                   base_url() + "setup.exe",
                   announced.size(),
                   sha_of(announced),
                   std::move(args),
                   "",
                   ""};
        m.signature = key().sign(signed_text(m));
        write_file(files + "/stable.json", nlohmann::json{{"version", m.version},
                                                          {"url", m.url},
                                                          {"size", m.size},
                                                          {"sha256", m.sha256},
                                                          {"args", m.args},
                                                          {"signature", m.signature}}
                                               .dump());
    }

    WindowsUpdateHost host() {
        UpdateSeams s;
        s.key = [] { return std::optional(key().pub); };
        s.update_url = [this] { return url_setting; };
        s.show = [this](const UpdateStatus& st) { shown.push_back(st); };
        s.exit_for_installer = [this] { exited = true; };
        s.ask = [](const std::string&) { return true; };
        s.folder = folder;
        s.before_launch = before_launch;
        return WindowsUpdateHost(std::move(s));
    }

    bool wait_for_stub() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (GetFileAttributesA(stub_out.c_str()) != INVALID_FILE_ATTRIBUTES &&
                !read_file(stub_out).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool part_left() const {
        WIN32_FIND_DATAW e;
        HANDLE f = FindFirstFileW((folder + L"\\*.part").c_str(), &e);
        if (f == INVALID_HANDLE_VALUE) return false;
        FindClose(f);
        return true;
    }
};

TEST_F(UpdateFlow, AGoodUpdateIsCheckedHeldAndStarted) {
    publish("0.2.0", installer, installer);
    // While held, another program can neither write, delete nor rename the installer.
    std::vector<bool> tampering;
    before_launch = [&](const std::wstring& exe) {
        HANDLE w = CreateFileW(exe.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        tampering.push_back(w != INVALID_HANDLE_VALUE);
        if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
        tampering.push_back(DeleteFileW(exe.c_str()) != 0);
        tampering.push_back(
            MoveFileExW(exe.c_str(), (exe + L".moved").c_str(), MOVEFILE_REPLACE_EXISTING) != 0);
    };
    auto h = host();
    Updates updates;
    ASSERT_EQ(check_for_update(updates, h), UpdateStatus::available("0.2.0", ""));
    auto installed = download_and_install(updates, h);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(tampering, (std::vector<bool>{false, false, false}));
    ASSERT_TRUE(wait_for_stub());
    const std::string line = read_file(stub_out);
    std::string ascii;
    for (std::size_t i = 0; i < line.size(); i += 2) ascii += line[i];
    EXPECT_NE(ascii.find("mirtel-setup-0.2.0.exe"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("/S --x"), std::string::npos) << ascii;
    EXPECT_TRUE(exited);
    EXPECT_EQ(updates.status()->kind, UpdateStatus::Kind::Downloading);
    EXPECT_FALSE(part_left());
}

TEST_F(UpdateFlow, RefusalsEndInTheirTexts) {
    struct Row {
        const char* name;
        std::function<void(UpdateFlow&)> publish;
        std::string check;    // the check's failure, or empty when it finds the update
        std::string install;  // the install's failure
    };
    const std::string mismatch = "Không cài: file tải về không khớp (hỏng hoặc bị sửa).";
    const Row rows[] = {
        {"bad signature",
         [](UpdateFlow& f) {
             f.publish("0.2.0", f.installer, f.installer);
             std::string m = read_file(f.files + "/stable.json");
             m.replace(m.find("0.2.0"), 5, "0.2.1");
             write_file(f.files + "/stable.json", m);
         },
         "Bỏ qua bản mới: chữ ký bản mới không đúng.", ""},
        {"one byte short",
         [](UpdateFlow& f) { f.publish("0.2.0", f.installer, f.installer.substr(1)); }, "",
         mismatch},
        {"one byte over", [](UpdateFlow& f) { f.publish("0.2.0", f.installer, f.installer + "x"); },
         "", "Tải bản mới không được: dữ liệu tải về quá lớn."},
        {"other bytes",
         [](UpdateFlow& f) {
             std::string other = f.installer;
             other[100] ^= 1;
             f.publish("0.2.0", f.installer, other);
         },
         "", mismatch},
        {"older version", [](UpdateFlow& f) { f.publish("0.1.2", f.installer, f.installer); },
         "up-to-date", ""},
        {"an http address",
         [](UpdateFlow& f) {
             f.publish("0.2.0", f.installer, f.installer);
             f.url_setting =
                 "http://localhost:" + env("MIRTEL_FIXTURE_HTTP") + "/files/stable.json";
         },
         "Không kiểm tra được bản mới: chỉ nhận địa chỉ https.", ""},
        {"65537 bytes",
         [](UpdateFlow& f) { write_file(f.files + "/stable.json", std::string(65537, ' ')); },
         "Không kiểm tra được bản mới: dữ liệu tải về quá lớn.", ""},
        {"nothing stored", [](UpdateFlow& f) { DeleteFileA((f.files + "/stable.json").c_str()); },
         "Không kiểm tra được bản mới: máy chủ trả mã 404.", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        url_setting = base_url() + "stable.json";
        row.publish(*this);
        auto h = host();
        Updates updates;
        const UpdateStatus checked = check_for_update(updates, h);
        if (row.check == "up-to-date") {
            EXPECT_EQ(checked, UpdateStatus::up_to_date());
            continue;
        }
        if (!row.check.empty()) {
            EXPECT_EQ(checked, UpdateStatus::failed(row.check));
            continue;
        }
        ASSERT_EQ(checked.kind, UpdateStatus::Kind::Available);
        auto installed = download_and_install(updates, h);
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), row.install);
        EXPECT_FALSE(part_left());
        EXPECT_FALSE(exited);
        EXPECT_EQ(GetFileAttributesA(stub_out.c_str()), INVALID_FILE_ATTRIBUTES)
            << "nothing was started";
    }
}

}  // namespace
}  // namespace mirtel::update
