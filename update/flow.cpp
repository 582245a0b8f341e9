/*
 * Carries an update from the manifest check to the start of the installer, and turns the current
 * status into JSON and tray text. A check downloads and verifies the manifest and stores it in
 * Updates when its version is newer; an install works from a copy of that stored manifest, so a
 * check has to succeed first. Status changes go through set_update_status, which records them and
 * then shows them. Updates is the state shared between threads, and its installing flag keeps out
 * a second install and makes a check return the current status instead of running.
 */
#include "update/flow.h"

#include <nlohmann/json.hpp>

#include "core/unicode.h"

namespace mirtel::update {

std::string update_status_json(const UpdateStatus& s) {
    // ordered_json keeps insertion order, which is what puts "state" first in the output.
    nlohmann::ordered_json j;
    using K = UpdateStatus::Kind;
    switch (s.kind) {
        case K::Off:
            j = {{"state", "off"}, {"reason", s.text}};
            break;
        case K::Idle:
            j = {{"state", "idle"}};
            break;
        case K::Checking:
            j = {{"state", "checking"}};
            break;
        case K::UpToDate:
            j = {{"state", "up-to-date"}};
            break;
        case K::Available:
            j = {{"state", "available"}, {"version", s.text}, {"notes", s.notes}};
            break;
        case K::Downloading:
            j = {{"state", "downloading"}, {"percent", s.percent}};
            break;
        case K::Failed:
            j = {{"state", "failed"}, {"message", s.text}};
            break;
    }
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string update_item_text(const UpdateStatus& s) {
    using K = UpdateStatus::Kind;
    switch (s.kind) {
        case K::Checking:
            return "Đang kiểm tra cập nhật…";
        case K::Available:
            return "Cập nhật lên bản " + s.text + "…";
        case K::Downloading:
            return "Đang tải bản mới… " + std::to_string(s.percent) + "%";
        // Off, Idle, UpToDate and Failed share this text, so after a failure the item offers a
        // check again.
        default:
            return "Kiểm tra cập nhật";
    }
}

std::string manifest_address(std::string_view setting) {
    const std::string_view trimmed = unicode::trim_utf8(setting);
    return trimmed.empty() ? std::string(BUILT_IN_MANIFEST_URL) : std::string(trimmed);
}

std::string installer_stem(const Version& v) {
    return "mirtel-setup-" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.patch);
}

std::optional<Manifest> Updates::manifest() const {
    std::lock_guard lock(mutex_);
    return manifest_;
}
void Updates::store_manifest(Manifest manifest) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
}
std::optional<UpdateStatus> Updates::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}
void Updates::store_status(UpdateStatus status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}
bool Updates::begin_install() {
    // Testing and setting the flag under one lock lets only one of two competing threads win. The
    // winner must call end_install, or later installs and checks stay blocked.
    std::lock_guard lock(mutex_);
    if (installing_) return false;
    installing_ = true;
    return true;
}
void Updates::end_install() {
    std::lock_guard lock(mutex_);
    installing_ = false;
}
bool Updates::installing() const {
    std::lock_guard lock(mutex_);
    return installing_;
}

void set_update_status(Updates& updates, UpdateHost& host, UpdateStatus status) {
    // Stored before it is shown, so a host that reads the status while handling show_status gets
    // the new one. The mutex is free again by then.
    updates.store_status(status);
    host.show_status(status);
}

UpdateStatus current_status(const Updates& updates, UpdateHost& host) {
    if (auto s = updates.status()) return *s;
    return host.public_key() ? UpdateStatus::idle() : UpdateStatus::off();
}

std::optional<std::string> DownloadProgress::operator()(std::string_view piece) {
    // A write error is handed back as the callback's result, and the bytes of that piece are not
    // counted.
    if (auto written = host_.write_part(piece); !written.ok()) return written.error();
    const std::uint64_t before = written_;
    written_ += piece.size();
    // Compares whole percents before and after the piece. With a size of 1000, going from 10 to 15
    // bytes stays at 1% and reports nothing, while going from 0 to 100 bytes reports 10%. The test
    // for zero guards the division.
    if (size_ != 0 && written_ * 100 / size_ != before * 100 / size_)
        set_update_status(
            updates_, host_,
            UpdateStatus::downloading(static_cast<std::uint32_t>(written_ * 100 / size_)));
    return std::nullopt;
}

namespace {

// Without a key it ends at Off before any download. Otherwise it shows Checking first and one
// result last, and only a newer version touches the stored manifest, so an earlier find survives a
// failed check.
UpdateStatus run_check(Updates& updates, UpdateHost& host) {
    const std::optional<Bytes32> key = host.public_key();
    if (!key) {
        set_update_status(updates, host, UpdateStatus::off());
        return UpdateStatus::off();
    }
    set_update_status(updates, host, UpdateStatus::checking());
    const std::string address = manifest_address(host.update_url());
    std::string text;
    auto got = host.download(address, MANIFEST_CAP,
                             [&](std::string_view piece) -> std::optional<std::string> {
                                 text.append(piece);
                                 return std::nullopt;
                             });
    UpdateStatus result;
    if (!got.ok()) {
        result = UpdateStatus::failed("Không kiểm tra được bản mới: " + got.error() + ".");
    } else if (!unicode::is_utf8(text)) {
        result = UpdateStatus::failed("Thông tin bản mới không đọc được.");
    } else if (auto manifest = parse_manifest(text, *key); !manifest.ok()) {
        result = UpdateStatus::failed(
            "Bỏ qua bản mới: " + std::string(display_text(manifest.error())) + ".");
    } else {
        const auto ours = parse_version(AGENT_VERSION);
        const auto offered = parse_version(manifest->version);
        // A version that does not parse, on either side, ends as up to date and not as a failure.
        if (ours && offered && is_newer(*offered, *ours)) {
            // The result copies version and notes before the manifest is moved away. The manifest
            // is stored before Available is shown below, so whoever reacts to that status finds
            // it.
            result = UpdateStatus::available(manifest->version, manifest->notes);
            updates.store_manifest(std::move(manifest).value());
        } else {
            result = UpdateStatus::up_to_date();
        }
    }
    set_update_status(updates, host, result);
    return result;
}

std::string question(const Manifest& m) {
    std::string q = "Cập nhật Mirtel lên bản " + m.version + "?";
    const std::string_view notes = unicode::trim_utf8(m.notes);
    if (!notes.empty()) q += "\n\n" + std::string(notes);
    q += "\n\nMirtel sẽ tải bản cài đặt, kiểm tra chữ ký rồi chạy nó; Mirtel tạm thoát trong lúc "
         "cài.";
    return q;
}

Status<std::string> run_install(Updates& updates, UpdateHost& host, const Manifest& m,
                                std::string& stem) {
    // Shows the text as a Failed status and returns the same text, so the tray and the caller
    // agree.
    auto failed = [&](std::string text) -> Status<std::string> {
        set_update_status(updates, host, UpdateStatus::failed(text));
        return fail(std::move(text));
    };
    // A No counts as success and leaves the status as it was, so the update is still on offer.
    if (!host.ask(question(m))) return Done{};
    const auto version = parse_version(m.version);
    if (!version) return failed("Chưa có bản mới.");
    if (auto folder = host.prepare_folder(); !folder.ok()) return failed(folder.error());
    if (auto part = host.create_part(installer_stem(*version)); !part.ok())
        return failed(part.error());
    // Set only once the part file exists: a non-empty stem tells the catch block in
    // download_and_install that there is a file to remove.
    stem = installer_stem(*version);
    set_update_status(updates, host, UpdateStatus::downloading(0));

    DownloadProgress progress(updates, host, m.size);
    // The cap is the smaller of the manifest's size and the general limit, so a body longer than
    // announced fails during the download. A shorter one gets through and is caught by
    // verify_download. std::ref makes the callback use this progress object, not a copy.
    auto got = host.download(m.url, std::min(m.size, MAX_INSTALLER_BYTES), std::ref(progress));
    // Closed on success and failure alike, before the file is renamed or deleted.
    host.close_part();
    if (!got.ok()) {
        host.delete_part(stem);
        return failed("Tải bản mới không được: " + got.error() + ".");
    }
    // Renamed first and checked through the handle that stays open until the
    // installer runs: nothing can swap the file between the check and the start.
    if (auto renamed = host.rename_part(stem); !renamed.ok()) return failed(renamed.error());
    auto held = host.hold_installer(stem);
    if (!held.ok()) {
        host.delete_installer(stem);
        return failed(held.error());
    }
    if (auto verified = verify_download(*held.value(), m.size, m.sha256); !verified.ok()) {
        // The handle shares the file for reading only, so it has to be released before the file
        // can be deleted.
        held.value().reset();
        host.delete_installer(stem);
        return failed("Không cài: " + std::string(display_text(verified.error())) + ".");
    }
    // A refused start leaves the verified installer on disk; the agent keeps running because
    // exit_for_installer comes only after a successful launch.
    if (!held.value()->launch(m.args))
        return failed("Không chạy được bản cài đặt (có thể đã bấm Không ở hộp hỏi quyền).");
    held.value().reset();
    host.exit_for_installer();
    return Done{};
}

}  // namespace

UpdateStatus check_for_update(Updates& updates, UpdateHost& host) {
    // A check while an install runs would move the status away from its progress.
    if (updates.installing()) return current_status(updates, host);
    try {
        return run_check(updates, host);
    } catch (...) {
        // An exception becomes a Failed status, which lets the daily loop carry on to its next
        // round.
        const auto failed = UpdateStatus::failed("Không kiểm tra được bản mới: lỗi nội bộ.");
        set_update_status(updates, host, failed);
        return failed;
    }
}

Status<std::string> download_and_install(Updates& updates, UpdateHost& host) {
    // Works on a copy, so a manifest stored later does not change an install under way. Both
    // refusals below return before any status is set, which leaves the progress of a running
    // install on display.
    const std::optional<Manifest> manifest = updates.manifest();
    if (!manifest) return fail(std::string("Chưa có bản mới."));
    if (!updates.begin_install()) return fail(std::string("Đang tải bản mới, đợi một chút."));
    std::string stem;
    Status<std::string> result = Done{};
    try {
        result = run_install(updates, host, *manifest, stem);
    } catch (...) {
        if (!stem.empty()) {
            host.close_part();
            host.delete_part(stem);
        }
        std::string text = "Tải bản mới không được: lỗi nội bộ.";
        set_update_status(updates, host, UpdateStatus::failed(text));
        result = fail(std::move(text));
    }
    // Reached after a normal return and after a caught exception, so the flag is cleared in both
    // cases.
    updates.end_install();
    return result;
}

void manual_update_check(Updates& updates, UpdateHost& host,
                         const std::function<void(const std::string&)>& inform,
                         const std::function<void(const std::string&)>& report) {
    if (!updates.manifest()) {
        const UpdateStatus result = check_for_update(updates, host);
        using K = UpdateStatus::Kind;
        switch (result.kind) {
            case K::Off:
            case K::Failed:
                inform(result.text);
                return;
            case K::UpToDate:
                inform("Mirtel " + std::string(AGENT_VERSION) + " là bản mới nhất.");
                return;
            // The check has just stored the manifest, so control goes on to the install below.
            case K::Available:
                break;
            // Covers what check_for_update hands back while an install is running, such as
            // Downloading; that needs no message.
            default:
                return;
        }
    }
    if (auto installed = download_and_install(updates, host); !installed.ok())
        report(installed.error());
}

}  // namespace mirtel::update

namespace mirtel::update {
void daily_update_check(Updates& updates, UpdateHost& host,
                        const std::function<bool(std::uint32_t)>& wait) {
    if (!wait(60)) return;
    do {
        // Setting and key are asked for again in each round, so a change counts from the next
        // round on. A skipped round still waits the full day.
        if (host.automatic_check() && host.public_key()) check_for_update(updates, host);
    } while (wait(86400));
}
}  // namespace mirtel::update
