// The update flow's Windows half: the updates folder, the installer file held open
// from its check to its start, the question box, and `http_download`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "update/flow.h"

namespace mirtel::update {

// %LOCALAPPDATA%\Mirtel\updates, or none when LOCALAPPDATA is not set.
std::optional<std::wstring> updates_dir();

struct UpdateSeams {
    std::function<std::optional<Bytes32>()> key = update_public_key;
    std::function<std::string()> update_url;        // the effective `update.url`
    std::function<bool()> automatic_check;          // the effective `update.check`
    std::function<void(const UpdateStatus&)> show;  // tray item text and "update-changed"
    std::function<void()> exit_for_installer;       // hide the tray icon, end the hook thread
    std::function<bool(const std::string&)> ask;    // empty: the Yes/No message box
    std::optional<std::wstring> folder = updates_dir();
    // Tests only: runs between the check of the installer and its start.
    std::function<void(const std::wstring& installer)> before_launch;
};

class WindowsUpdateHost final : public UpdateHost {
  public:
    explicit WindowsUpdateHost(UpdateSeams seams) : seams_(std::move(seams)) {}
    ~WindowsUpdateHost() override;

    std::optional<Bytes32> public_key() override { return seams_.key(); }
    std::string update_url() override {
        return seams_.update_url ? seams_.update_url() : std::string();
    }
    bool automatic_check() override {
        return seams_.automatic_check ? seams_.automatic_check() : true;
    }
    Result<std::uint64_t, std::string> download(
        std::string_view url, std::uint64_t cap,
        const std::function<std::optional<std::string>(std::string_view)>& on_piece) override;
    void show_status(const UpdateStatus& status) override {
        if (seams_.show) seams_.show(status);
    }
    bool ask(const std::string& question) override;
    Status<std::string> prepare_folder() override;
    Status<std::string> create_part(std::string_view stem) override;
    Status<std::string> write_part(std::string_view bytes) override;
    void close_part() override;
    void delete_part(std::string_view stem) override;
    Status<std::string> rename_part(std::string_view stem) override;
    Result<std::unique_ptr<HeldInstaller>, std::string> hold_installer(
        std::string_view stem) override;
    void delete_installer(std::string_view stem) override;
    void exit_for_installer() override {
        if (seams_.exit_for_installer) seams_.exit_for_installer();
    }

  private:
    std::wstring path(std::string_view stem, const wchar_t* extension) const;

    UpdateSeams seams_;
    void* part_ = nullptr;  // the open .part file's HANDLE, or null
};

// "{message} (os error {code})" for a Windows error code.
std::string system_error_text(unsigned long code);

}  // namespace mirtel::update
