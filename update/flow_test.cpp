/*
 * Runs the whole update flow against a host kept in memory. Manifests are signed at run time with
 * a test key, served from a map by address, and the installer's files live in a second map by
 * name. The fake host records statuses, questions and downloads, which the tests compare as
 * complete sequences, along with the files left behind. The Flow fixture pairs one Updates with
 * one host, and its find_newer brings them to the point where an install can begin; the tests
 * driven by a table build a fresh pair for each row.
 */
#include "update/flow.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "update/crypto.h"
#include "update/test_signer.h"

namespace mirtel::update {
namespace {

// A key pair made at run time, as in the manifest tests.
// The test key: `.pub` its public half, `.sign` a signature as hex.
struct KeyView {
    // pub is initialised from signer, and members are initialised in declaration order, so signer
    // has to stay first.
    const testing::TestSigner& signer = testing::test_signer();
    const Bytes32& pub = signer.public_key();
    std::string sign(std::string_view text) const { return signer.sign(text); }
};
const KeyView& test_key() {
    static const KeyView k;
    return k;
}

std::string sha_of(std::string_view bytes) { return testing::sha256_hex(bytes); }

// Builds a signed manifest as a JSON array of seven values. Size and hash are taken from the given
// installer bytes, so serving other bytes later makes the download fail verification. The default
// notes have spaces around them, which shows where the flow trims them (the install question) and
// where it does not (the Available status).
std::string manifest_text(const std::string& version, const std::string& installer,
                          std::string args = "/S", std::string notes = "  Sửa lỗi.  ") {
    Manifest m{
        version, "https://dl.example/setup.exe", installer.size(), sha_of(installer), args, notes,
        ""};
    // signed_text sees the manifest while its signature is still empty; the result is filled in
    // afterwards.
    m.signature = test_key().sign(signed_text(m));
    return nlohmann::json::array({m.version, m.url, m.size, m.sha256, m.args, m.notes, m.signature})
        .dump();
}

// Files, network, questions and the shell, all in memory; each step can be made to fail.
class FakeHost : public UpdateHost {
  public:
    bool has_key = true;
    std::string url_setting;
    std::map<std::string, std::string> served;  // url → body
    std::map<std::string, std::string> files;   // name → bytes
    std::vector<UpdateStatus> shown;
    std::vector<std::string> asked;
    std::vector<std::string> downloads;
    bool answer = true;
    bool launch_ok = true;
    // An empty optional lets the step succeed; a text makes it fail with exactly that error.
    std::optional<std::string> folder_error, write_error;
    std::string launched_args;
    bool exited = false;
    std::string after_rename;  // a stand-in for another program writing over the installer
    // Bytes handed over per callback. The 1000-byte installer arrives in ten pieces, each worth 10
    // percent.
    std::size_t chunk = 100;
    bool throw_in_download = false;

    std::optional<Bytes32> public_key() override {
        return has_key ? std::optional(test_key().pub) : std::nullopt;
    }
    std::string update_url() override { return url_setting; }
    bool automatic_check() override { return true; }
    Result<std::uint64_t, std::string> download(
        std::string_view url, std::uint64_t cap,
        const std::function<std::optional<std::string>(std::string_view)>& on) override {
        // Recorded before anything can fail, so the list counts attempts, including those that end
        // in a 404 or an exception.
        downloads.emplace_back(url);
        if (throw_in_download) throw std::runtime_error("x");
        auto it = served.find(std::string(url));
        if (it == served.end()) return fail(std::string("máy chủ trả mã 404"));
        std::uint64_t total = 0;
        for (std::size_t at = 0; at < it->second.size(); at += chunk) {
            const std::string_view piece = std::string_view(it->second).substr(at, chunk);
            total += piece.size();
            // Checked before the piece is passed on. A body of 65537 bytes against the manifest
            // cap of 65536 fails at its last piece: 655 pieces make 65500, and the remaining 37
            // bring the total to 65537.
            if (total > cap) return fail(std::string("dữ liệu tải về quá lớn"));
            // The callback's text becomes the download's own error, which is how a failed write
            // reaches run_install.
            if (auto refused = on(piece)) return fail(std::move(*refused));
        }
        return total;
    }
    void show_status(const UpdateStatus& s) override { shown.push_back(s); }
    bool ask(const std::string& q) override {
        asked.push_back(q);
        return answer;
    }
    Status<std::string> prepare_folder() override {
        if (folder_error) return fail(*folder_error);
        return Done{};
    }
    Status<std::string> create_part(std::string_view stem) override {
        // Remembers the open file's name for write_part, which has no stem of its own. close_part
        // clears it, so writes belong between the two calls.
        open_ = std::string(stem) + ".part";
        files[open_] = "";
        return Done{};
    }
    Status<std::string> write_part(std::string_view bytes) override {
        if (write_error) return fail(*write_error);
        files[open_] += bytes;
        return Done{};
    }
    void close_part() override { open_.clear(); }
    void delete_part(std::string_view stem) override { files.erase(std::string(stem) + ".part"); }
    Status<std::string> rename_part(std::string_view stem) override {
        // extract takes the entry out of the map, so the .part name is gone once the rename is
        // done. A missing file gives an empty node and the error.
        auto node = files.extract(std::string(stem) + ".part");
        if (node.empty())
            return fail(std::string("The system cannot find the file specified. (os error 2)"));
        node.key() = std::string(stem) + ".exe";
        files.insert(std::move(node));
        return Done{};
    }
    // Holds its own copy of the bytes, as an open handle would keep the file it was opened on.
    // Both reading and launching go through it and not through the files map.
    class Held : public HeldInstaller {
      public:
        Held(FakeHost& host, std::string bytes) : host_(host), bytes_(std::move(bytes)) {}
        std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
            // Copies what fits and moves the position on. After the last byte n is 0, so further
            // reads return 0 and not an empty optional.
            const std::size_t n = std::min(into.size(), bytes_.size() - pos_);
            std::copy_n(bytes_.data() + pos_, n, into.data());
            pos_ += n;
            return n;
        }
        bool launch(std::string_view args) override {
            // The arguments are kept even when the launch is set to be refused.
            host_.launched_args = args;
            return host_.launch_ok;
        }

      private:
        FakeHost& host_;
        std::string bytes_;
        std::size_t pos_ = 0;
    };
    Result<std::unique_ptr<HeldInstaller>, std::string> hold_installer(
        std::string_view stem) override {
        // Looks for the .exe name only, so the flow has to rename the part file before it holds
        // it.
        auto it = files.find(std::string(stem) + ".exe");
        if (it == files.end()) return fail(std::string("missing"));
        std::unique_ptr<HeldInstaller> held = std::make_unique<Held>(*this, it->second);
        // The held copy is what is checked and run; a later write changes only the map.
        if (!after_rename.empty()) it->second = after_rename;
        return held;
    }
    void delete_installer(std::string_view stem) override {
        files.erase(std::string(stem) + ".exe");
    }
    void exit_for_installer() override { exited = true; }

    // Renders the recorded statuses as JSON in the order they were shown, so that one comparison
    // covers content, number and order.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& s : shown) out.push_back(update_status_json(s));
        return out;
    }

  private:
    std::string open_;
};

const std::string INSTALLER(1000, 'I');

struct Flow : ::testing::Test {
    Updates updates;
    FakeHost host;
    // Stored under the built-in address, which is where a check goes as long as url_setting is
    // empty.
    void serve(const std::string& text) { host.served[std::string(BUILT_IN_MANIFEST_URL)] = text; }
    // Leaves a verified 0.2.0 manifest in Updates and the installer ready to download. The
    // recorded statuses are cleared so that a test sees only its own, but downloads keeps its one
    // entry for the manifest, which later counts include.
    void find_newer() {
        serve(manifest_text("0.2.0", INSTALLER));
        host.served["https://dl.example/setup.exe"] = INSTALLER;
        ASSERT_EQ(check_for_update(updates, host).kind, UpdateStatus::Kind::Available);
        host.shown.clear();
    }
};

TEST(UpdateStatusText, JsonAndTrayItem) {
    const std::pair<UpdateStatus, std::pair<const char*, const char*>> rows[] = {
        {UpdateStatus::off(),
         {R"({"state":"off","reason":"Bản build này không có khóa cập nhật (bản phát triển)."})",
          "Kiểm tra cập nhật"}},
        {UpdateStatus::idle(), {R"({"state":"idle"})", "Kiểm tra cập nhật"}},
        {UpdateStatus::checking(), {R"({"state":"checking"})", "Đang kiểm tra cập nhật…"}},
        {UpdateStatus::up_to_date(), {R"({"state":"up-to-date"})", "Kiểm tra cập nhật"}},
        {UpdateStatus::available("0.2.0", " a\"b "),
         {R"({"state":"available","version":"0.2.0","notes":" a\"b "})",
          "Cập nhật lên bản 0.2.0…"}},
        {UpdateStatus::downloading(42),
         {R"({"state":"downloading","percent":42})", "Đang tải bản mới… 42%"}},
        {UpdateStatus::failed("x"), {R"({"state":"failed","message":"x"})", "Kiểm tra cập nhật"}},
    };
    for (const auto& [status, expected] : rows) {
        EXPECT_EQ(update_status_json(status), expected.first);
        EXPECT_EQ(update_item_text(status), expected.second);
    }
    // A setting of blanks only counts as unset and gives the built-in address.
    EXPECT_EQ(manifest_address("   "), BUILT_IN_MANIFEST_URL);
    EXPECT_EQ(manifest_address(" https://x/m.json "), "https://x/m.json");
    EXPECT_EQ(installer_stem({0, 10, 2}), "mirtel-setup-0.10.2");
}

TEST_F(Flow, NoKeyMeansOffWithoutChecking) {
    host.has_key = false;
    EXPECT_EQ(current_status(updates, host), UpdateStatus::off());
    EXPECT_EQ(check_for_update(updates, host), UpdateStatus::off());
    // Exactly one status: Checking must not appear when there is no key, and current_status on its
    // own shows nothing.
    EXPECT_EQ(host.states(), std::vector<std::string>{update_status_json(UpdateStatus::off())});
    EXPECT_TRUE(host.downloads.empty());
    host.has_key = true;
    // The first Updates has stored Off by now and current_status would return that, so seeing Idle
    // takes a new one.
    Updates fresh;
    EXPECT_EQ(current_status(fresh, host), UpdateStatus::idle());
}

TEST_F(Flow, CheckResults) {
    struct Row {
        const char* name;
        std::string served;
        std::string url_setting;
        UpdateStatus expected;
    };
    // The "bad signature" row changes the character at index 2, the first digit of the version
    // after the bracket and the quote. 0.2.0 becomes 9.2.0, which is still well-formed JSON and a
    // newer version, so only the signature can refuse it. The "too large" body is one byte over
    // MANIFEST_CAP.
    const Row rows[] = {
        {"newer", manifest_text("0.2.0", INSTALLER), "",
         UpdateStatus::available("0.2.0", "  Sửa lỗi.  ")},
        {"same version", manifest_text(std::string(AGENT_VERSION), INSTALLER), "",
         UpdateStatus::up_to_date()},
        {"older", manifest_text("0.1.2", INSTALLER), "", UpdateStatus::up_to_date()},
        {"version with a suffix", manifest_text("0.2.0-rc1", INSTALLER), "",
         UpdateStatus::up_to_date()},
        {"not UTF-8", "\xFF\xFE", "", UpdateStatus::failed("Thông tin bản mới không đọc được.")},
        {"bad signature", manifest_text("0.2.0", INSTALLER).replace(2, 1, "9"), "",
         UpdateStatus::failed("Bỏ qua bản mới: chữ ký bản mới không đúng.")},
        {"too large", std::string(65537, ' '), "",
         UpdateStatus::failed("Không kiểm tra được bản mới: dữ liệu tải về quá lớn.")},
        {"nothing served", "", "https://elsewhere/m.json",
         UpdateStatus::failed("Không kiểm tra được bản mới: máy chủ trả mã 404.")},
    };
    for (const Row& row : rows) {
        Updates u;
        FakeHost h;
        h.url_setting = row.url_setting;
        // An empty body means nothing is served at all, so the download ends in the 404 text.
        if (!row.served.empty()) h.served[std::string(BUILT_IN_MANIFEST_URL)] = row.served;
        EXPECT_EQ(check_for_update(u, h), row.expected) << row.name;
        // One Checking and one result, whatever the outcome. The manifest must be stored in the
        // Available case and in no other.
        ASSERT_EQ(h.shown.size(), 2u) << row.name;
        EXPECT_EQ(h.shown[0], UpdateStatus::checking()) << row.name;
        EXPECT_EQ(u.manifest().has_value(), row.expected.kind == UpdateStatus::Kind::Available)
            << row.name;
    }
}

TEST_F(Flow, AFailedCheckKeepsTheStoredManifest) {
    find_newer();
    // Served in place of the good manifest. The check fails, but run_check replaces the stored one
    // only for a newer version, so 0.2.0 can still be installed.
    serve("garbage");
    EXPECT_EQ(check_for_update(updates, host).kind, UpdateStatus::Kind::Failed);
    ASSERT_TRUE(updates.manifest());
    EXPECT_EQ(updates.manifest()->version, "0.2.0");
}

TEST_F(Flow, InstallsTheVerifiedBytesAndExits) {
    find_newer();
    // Another program writes over the installer once it is renamed: the held file,
    // verified and started, is the downloaded one.
    host.after_rename = std::string(1000, 'X');
    ASSERT_TRUE(download_and_install(updates, host).ok());
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0],
              "Cập nhật Mirtel lên bản 0.2.0?\n\nSửa lỗi.\n\nMirtel sẽ tải bản cài đặt, kiểm tra "
              "chữ ký rồi chạy nó; "
              "Mirtel tạm thoát trong lúc cài.");
    std::vector<std::string> expected;
    // Eleven statuses from 0 to 100. The 0 comes from run_install before the download starts, the
    // others from DownloadProgress, one for each 100-byte piece. Nothing may follow the 100.
    for (int p = 0; p <= 100; p += 10)
        expected.push_back(update_status_json(UpdateStatus::downloading(p)));
    EXPECT_EQ(host.states(), expected);
    EXPECT_EQ(host.launched_args, "/S");
    EXPECT_TRUE(host.exited);
    EXPECT_FALSE(host.files.contains("mirtel-setup-0.2.0.part"));
    // The installer file stays after a successful start; only the failed hold and the failed
    // verification delete it.
    EXPECT_TRUE(host.files.contains("mirtel-setup-0.2.0.exe"));
}

TEST_F(Flow, OneChunkGivesZeroAndHundred) {
    find_newer();
    // The whole installer in one piece jumps from 0 to 100 percent, so no steps in between are
    // reported.
    host.chunk = 1000;
    ASSERT_TRUE(download_and_install(updates, host).ok());
    EXPECT_EQ(host.states(),
              (std::vector<std::string>{update_status_json(UpdateStatus::downloading(0)),
                                        update_status_json(UpdateStatus::downloading(100))}));
}

TEST_F(Flow, InstallRefusals) {
    struct Row {
        const char* name;
        std::function<void(FakeHost&)> setup;
        std::string expected;
        bool part_left;
        bool exe_left;
    };
    // 999 bytes stay under the cap and are caught by verification, while 1001 exceed it and fail
    // in the download, hence the different texts. A refused start is the one case that leaves the
    // .exe. In the last row the exception comes after the part file was created, so the catch
    // block has to remove it.
    const Row rows[] = {
        {"short download",
         [](FakeHost& h) { h.served["https://dl.example/setup.exe"] = std::string(999, 'I'); },
         "Không cài: file tải về không khớp (hỏng hoặc bị sửa).", false, false},
        {"other bytes",
         [](FakeHost& h) { h.served["https://dl.example/setup.exe"] = std::string(1000, 'J'); },
         "Không cài: file tải về không khớp (hỏng hoặc bị sửa).", false, false},
        {"a byte over",
         [](FakeHost& h) { h.served["https://dl.example/setup.exe"] = std::string(1001, 'I'); },
         "Tải bản mới không được: dữ liệu tải về quá lớn.", false, false},
        {"download fails", [](FakeHost& h) { h.served.erase("https://dl.example/setup.exe"); },
         "Tải bản mới không được: máy chủ trả mã 404.", false, false},
        {"write fails",
         [](FakeHost& h) {
             h.write_error = "There is not enough space on the disk. (os error 112)";
         },
         "Tải bản mới không được: There is not enough space on the disk. (os error 112).", false,
         false},
        {"no folder", [](FakeHost& h) { h.folder_error = "Không tìm thấy thư mục tải về."; },
         "Không tìm thấy thư mục tải về.", false, false},
        {"start refused", [](FakeHost& h) { h.launch_ok = false; },
         "Không chạy được bản cài đặt (có thể đã bấm Không ở hộp hỏi quyền).", false, true},
        {"a fault inside", [](FakeHost& h) { h.throw_in_download = true; },
         "Tải bản mới không được: lỗi nội bộ.", false, false},
    };
    for (const Row& row : rows) {
        Updates u;
        FakeHost h;
        h.served[std::string(BUILT_IN_MANIFEST_URL)] = manifest_text("0.2.0", INSTALLER);
        h.served["https://dl.example/setup.exe"] = INSTALLER;
        ASSERT_EQ(check_for_update(u, h).kind, UpdateStatus::Kind::Available);
        // The fault is set only after the check, so the stored manifest still describes the
        // original 1000 bytes.
        row.setup(h);
        auto got = download_and_install(u, h);
        ASSERT_FALSE(got.ok()) << row.name;
        EXPECT_EQ(got.error(), row.expected) << row.name;
        // The text returned to the caller and the one in the stored status have to be the same.
        EXPECT_EQ(u.status(), UpdateStatus::failed(row.expected)) << row.name;
        EXPECT_EQ(h.files.contains("mirtel-setup-0.2.0.part"), row.part_left) << row.name;
        EXPECT_EQ(h.files.contains("mirtel-setup-0.2.0.exe"), row.exe_left) << row.name;
        EXPECT_FALSE(h.exited) << row.name;
        EXPECT_FALSE(u.installing()) << row.name << ": the one-download flag is cleared";
    }
}

TEST_F(Flow, NoAnswerNothingStoredAndOneDownloadAtATime) {
    EXPECT_EQ(download_and_install(updates, host).error(), "Chưa có bản mới.");
    // Refusing for want of a manifest sets no status.
    EXPECT_FALSE(updates.status());
    find_newer();
    host.answer = false;
    EXPECT_TRUE(download_and_install(updates, host).ok());
    // After a No the update remains available, and the single download counted below is the
    // manifest fetched by find_newer.
    EXPECT_EQ(updates.status()->kind, UpdateStatus::Kind::Available);
    EXPECT_TRUE(host.downloads.size() == 1) << "No downloads nothing";

    // Takes the flag by hand, as a running install would. The install is then refused, and the
    // check returns the stored status without a further download.
    ASSERT_TRUE(updates.begin_install());
    EXPECT_EQ(download_and_install(updates, host).error(), "Đang tải bản mới, đợi một chút.");
    EXPECT_EQ(check_for_update(updates, host).kind, UpdateStatus::Kind::Available)
        << "no check while installing";
    EXPECT_EQ(host.downloads.size(), 1u);
    updates.end_install();
}

TEST_F(Flow, ManualCheckTexts) {
    std::vector<std::string> informed, reported;
    auto inform = [&](const std::string& t) { informed.push_back(t); };
    auto report = [&](const std::string& t) { reported.push_back(t); };
    serve(manifest_text(std::string(AGENT_VERSION), INSTALLER));
    manual_update_check(updates, host, inform, report);
    // The version is written out here while the code takes it from AGENT_VERSION, so this text has
    // to change together with MIRTEL_VERSION.
    EXPECT_EQ(informed, std::vector<std::string>{"Mirtel 0.1.3 là bản mới nhất."});
    host.has_key = false;
    // The first round stored no manifest because the version was the same, so this call runs a
    // check again and gets the Off reason.
    manual_update_check(updates, host, inform, report);
    EXPECT_EQ(informed.back(), OFF_REASON);
    host.has_key = true;
    find_newer();
    host.served.erase("https://dl.example/setup.exe");
    // Counted after find_newer, so the one further download below is the installer's; a second
    // manifest check would make it two.
    const std::size_t checks = host.downloads.size();
    manual_update_check(updates, host, inform, report);
    EXPECT_EQ(host.downloads.size(), checks + 1)
        << "a stored manifest goes straight to the install";
    EXPECT_EQ(reported, std::vector<std::string>{"Tải bản mới không được: máy chủ trả mã 404."});
}

TEST_F(Flow, DailyCheckWaitsThenChecksEachDay) {
    serve(manifest_text(std::string(AGENT_VERSION), INSTALLER));
    std::vector<std::uint32_t> waits;
    daily_update_check(updates, host, [&](std::uint32_t s) {
        waits.push_back(s);
        // The size is tested after the push: the waits return true, true and false, which gives
        // two checks between three waits.
        return waits.size() < 3;
    });
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{60, 86400, 86400}));
    EXPECT_EQ(host.downloads.size(), 2u);
}

}  // namespace
}  // namespace mirtel::update
