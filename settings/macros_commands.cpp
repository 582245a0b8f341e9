/*
 * Moves macro rows between the settings page, the macros file and files the user picks. Saving and
 * exporting turn the rows into text first, so a bad row is refused before a file is touched or a
 * dialog opens. A save then goes through a temporary file and a rename and makes the shell reload;
 * importing only hands rows back and exporting writes elsewhere, so neither changes the settings
 * in force. Failures return as text in the Reply, a cancelled dialog as a successful null.
 */
#include "settings/macros_commands.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <fstream>
#include <system_error>
#include <thread>

#include "config/config_file.h"
#include "config/macros_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "settings/commands.h"

namespace mirtel::settings {

namespace {

// Fresh temporary names; a name already taken (by a planted link, say) is skipped.
constexpr int MAX_TEMPORARY_ATTEMPTS = 16;
// Shared by the saves of the whole process. fetch_add hands each attempt its own number, so two
// threads saving at once do not compete for one name.
std::atomic<std::uint32_t> temporary_counter{0};

// Gives [key, value, app] per row. Starting from an array makes an empty table [] and not null,
// which import_macros uses for a cancelled dialog.
Json rows_json(const std::vector<MacroEntry>& rows) {
    Json list = Json::array();
    for (const auto& row : rows) list.push_back({row.key, row.value, row.app});
    return list;
}

// Writes the macros file as the configuration is written: an exclusively created
// temporary file beside it, then one rename over it. The failure is the system's text.
Status<std::string> write_macros_file(const std::filesystem::path& path, const std::string& text) {
    // A bare file name has no parent, so there is no folder to create.
    if (path.has_parent_path()) {
        if (const auto error = create_plain_directories(path.parent_path()))
            return fail(error_text(error));
    }
    const std::uint32_t process_id = current_process_id();
    for (int attempt = 0; attempt < MAX_TEMPORARY_ATTEMPTS; ++attempt) {
        const auto temporary = temporary_path(path, process_id, temporary_counter.fetch_add(1));
        const NewFileResult written = write_new_file(temporary, text);
        // Only a taken name is worth another try: if number 7 exists, the next round takes 8. Any
        // other failure ends the save.
        if (written.outcome == NewFileOutcome::Exists) continue;
        if (written.outcome == NewFileOutcome::Failed) return fail(written.error);
        // The old file stays whole until this rename, so a failed write above loses nothing.
        if (const auto error = replace_file(temporary, path)) return fail(error_text(error));
        return Done{};
    }
    return fail(error_text(std::make_error_code(std::errc::file_exists)));
}

// The user's chosen file, created or truncated and written in place (the Save
// dialog has asked before replacing it).
Status<std::string> write_chosen_file(const std::filesystem::path& path, const std::string& text) {
    // Streams need not set errno, so EIO stands in for zero; otherwise the message could report
    // success.
    const auto failure = [] {
        return error_text(std::error_code(errno ? errno : EIO, std::generic_category()));
    };
    // Clears what an earlier call left, which would otherwise be reported as this failure.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(failure());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may show only now; the stream is checked
    // afterwards for that reason.
    out.close();
    if (!out) return fail(failure());
    return Done{};
}

}  // namespace

std::vector<MacroEntry> macro_entries(const std::vector<std::array<std::string, 3>>& rows) {
    std::vector<MacroEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) entries.push_back({.key = row[0], .value = row[1], .app = row[2]});
    return entries;
}

// Only peeks: the number is not reserved, and a save in between takes it.
std::uint32_t next_macros_temporary_number() { return temporary_counter.load(); }

std::optional<std::filesystem::path> run_dialog_thread(
    const std::function<std::optional<std::filesystem::path>()>& dialog) {
    std::optional<std::filesystem::path> chosen;
    try {
        std::thread thread([&] {
            // An exception that leaves a thread's function ends the process, so it is caught in
            // here; the outer catch serves a thread that cannot start.
            try {
                chosen = dialog();
            } catch (...) {
                chosen.reset();
            }
        });
        thread.join();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::filesystem::path> pick_macros_file(SettingsContext& context, bool save) {
    return context.dialog.pick(context.shell.settings_window(), save);
}

Reply save_macros(SettingsContext& context, const std::vector<MacroEntry>& entries) {
    auto text = macros_to_text(entries);
    if (!text) return fail(std::move(text).error());
    const auto path = context.shell.macros_path();
    if (!path) return fail(std::string("Không có thư mục cấu hình."));
    const std::string shown = path_text(*path);
    if (something_at(*path)) {
        // A file the page could not show must not be replaced by what it showed.
        if (auto current = read_macros_file(*path); !current)
            return fail("File " + shown + " đang lỗi (" + current.error() +
                        ") — sửa file trước, chưa lưu.");
    }
    if (auto written = write_macros_file(*path, text.value()); !written)
        return fail("Không lưu được " + shown + ": " + written.error());
    // Comes after the rename, so that the reload finds the new rows.
    context.shell.apply_settings();
    return Json(nullptr);
}

Reply import_macros(SettingsContext& context) {
    const auto chosen = pick_macros_file(context, false);
    if (!chosen) return Json(nullptr);
    auto rows = read_macros_file(*chosen);
    if (!rows) return fail(path_text(*chosen) + ": " + rows.error());
    return rows_json(rows.value());
}

Reply export_macros(SettingsContext& context, const std::vector<MacroEntry>& entries) {
    auto text = macros_to_text(entries);
    if (!text) return fail(std::move(text).error());
    const auto chosen = pick_macros_file(context, true);
    if (!chosen) return Json(nullptr);
    if (auto written = write_chosen_file(*chosen, text.value()); !written)
        return fail(path_text(*chosen) + ": " + written.error());
    return Json(path_text(*chosen));
}

}  // namespace mirtel::settings
