// The update flow: the status the tray and the settings page show, the check for a
// newer release and the download and install of one, over seams that the agent
// fills with WinHTTP, its files and the shell (tests fill them with fakes).
//
// Blocking: every function here that reaches a seam runs on a worker thread (the
// tray item's thread, the daily check, a command task), never on the UI or hook
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "update/manifest.h"

namespace mirtel::update {

inline constexpr std::string_view AGENT_VERSION = MIRTEL_VERSION;
inline constexpr std::string_view BUILT_IN_MANIFEST_URL = "https://download.mirtel.vn/stable.json";
inline constexpr std::string_view OFF_REASON =
    "Bản build này không có khóa cập nhật (bản phát triển).";
inline constexpr std::uint64_t MANIFEST_CAP = 65536;

struct UpdateStatus {
    enum class Kind : std::uint8_t {
        Off,
        Idle,
        Checking,
        UpToDate,
        Available,
        Downloading,
        Failed
    };
    Kind kind = Kind::Idle;
    std::string text;           // Off: the reason; Available: the version; Failed: the message
    std::string notes;          // Available
    std::uint32_t percent = 0;  // Downloading

    static UpdateStatus off() { return {Kind::Off, std::string(OFF_REASON), {}, 0}; }
    static UpdateStatus idle() { return {Kind::Idle, {}, {}, 0}; }
    static UpdateStatus checking() { return {Kind::Checking, {}, {}, 0}; }
    static UpdateStatus up_to_date() { return {Kind::UpToDate, {}, {}, 0}; }
    static UpdateStatus available(std::string version, std::string notes) {
        return {Kind::Available, std::move(version), std::move(notes), 0};
    }
    static UpdateStatus downloading(std::uint32_t percent) {
        return {Kind::Downloading, {}, {}, percent};
    }
    static UpdateStatus failed(std::string message) {
        return {Kind::Failed, std::move(message), {}, 0};
    }

    friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// {"state":"…", …} compact, "state" first.
std::string update_status_json(const UpdateStatus& status);
// The tray item's text for a status.
std::string update_item_text(const UpdateStatus& status);
// `update.url` trimmed, or the built-in address when that leaves nothing.
std::string manifest_address(std::string_view update_url_setting);
// "mirtel-setup-{major}.{minor}.{patch}" from the parsed version (never the raw text).
std::string installer_stem(const Version& version);

// The last verified newer manifest and the last status, behind one mutex that is
// held only to copy a value in or out.
class Updates {
  public:
    std::optional<Manifest> manifest() const;
    void store_manifest(Manifest manifest);
    std::optional<UpdateStatus> status() const;
    void store_status(UpdateStatus status);
    // One download at a time: false when one is already running.
    bool begin_install();
    void end_install();
    bool installing() const;

  private:
    mutable std::mutex mutex_;
    std::optional<Manifest> manifest_;
    std::optional<UpdateStatus> status_;
    bool installing_ = false;
};

// The installer as the agent holds it open between the check and the start, so
// that nothing can change it in between.
class HeldInstaller : public DownloadReader {
  public:
    // Starts it with `args` while still held; true when the process was created.
    virtual bool launch(std::string_view args) = 0;
};

// What the flow needs of the world.
class UpdateHost {
  public:
    virtual ~UpdateHost() = default;
    virtual std::optional<Bytes32> public_key() = 0;
    // The effective `update.url` and `update.check`, read afresh.
    virtual std::string update_url() = 0;
    virtual bool automatic_check() = 0;
    // `http_download`.
    virtual Result<std::uint64_t, std::string> download(
        std::string_view url, std::uint64_t cap,
        const std::function<std::optional<std::string>(std::string_view)>& on_piece) = 0;
    // The tray item's text and the "update-changed" event.
    virtual void show_status(const UpdateStatus& status) = 0;
    // The install question; true for Yes.
    virtual bool ask(const std::string& question) = 0;

    // The updates folder, made anew (an old one removed without following links)
    // and writable only by this user; the system error text on failure, or
    // "Không tìm thấy thư mục tải về." when there is no place for it.
    virtual Status<std::string> prepare_folder() = 0;
    // The .part file created new (never through a link) for writing.
    virtual Status<std::string> create_part(std::string_view stem) = 0;
    virtual Status<std::string> write_part(std::string_view bytes) = 0;
    virtual void close_part() = 0;
    virtual void delete_part(std::string_view stem) = 0;
    // .part → .exe; the system error text on failure (the .part file stays).
    virtual Status<std::string> rename_part(std::string_view stem) = 0;
    // The installer opened for reading, shared for reading only, checked to be a
    // plain file.
    virtual Result<std::unique_ptr<HeldInstaller>, std::string> hold_installer(
        std::string_view stem) = 0;
    virtual void delete_installer(std::string_view stem) = 0;
    // After a successful start: hide the tray icon and end the hook thread.
    virtual void exit_for_installer() = 0;
};

void set_update_status(Updates& updates, UpdateHost& host, UpdateStatus status);
// `get_update`: the status, or Idle / Off before the first one.
UpdateStatus current_status(const Updates& updates, UpdateHost& host);

// The write callback of the installer download: writes, then reports each whole
// percent once.
class DownloadProgress {
  public:
    DownloadProgress(Updates& updates, UpdateHost& host, std::uint64_t size)
        : updates_(updates), host_(host), size_(size) {}
    std::optional<std::string> operator()(std::string_view piece);

  private:
    Updates& updates_;
    UpdateHost& host_;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
};

UpdateStatus check_for_update(Updates& updates, UpdateHost& host);
// Success (a No answer included), or the error text.
Status<std::string> download_and_install(Updates& updates, UpdateHost& host);

// The tray item's thread: check unless a manifest is stored, then install. Texts
// for the user go to `inform` (a message box); install errors to `report`.
void manual_update_check(Updates& updates, UpdateHost& host,
                         const std::function<void(const std::string&)>& inform,
                         const std::function<void(const std::string&)>& report);

}  // namespace mirtel::update

namespace mirtel::update {
// The automatic check: after a first wait of 60 s, a check every 24 h while
// `update.check` is on and the build has a key. `wait` returns false when the
// agent ends.
void daily_update_check(Updates& updates, UpdateHost& host,
                        const std::function<bool(std::uint32_t seconds)>& wait);
}  // namespace mirtel::update
