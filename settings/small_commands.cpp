// The commands that hand their work to one service: conflicts, autostart, the
// licence notices and the pending tab.
#include <system_error>
#include <utility>

#include "settings/commands.h"
#include "settings/notices.h"

namespace mirtel::settings {

// The array is created up front, so an empty store replies [] and not null. The fields go in by
// call order: id, title, detail, action.
Reply get_conflicts(SettingsContext& context) {
    Json list = Json::array();
    for (const auto& conflict : context.conflicts.stored()) {
        Json item = Json::object();
        item["id"] = conflict.id;
        item["title"] = conflict.title;
        item["detail"] = conflict.detail;
        item["action"] = conflict.action;
        list.push_back(std::move(item));
    }
    return list;
}

// The service's success text becomes the reply as a JSON string; its error text is passed on
// unchanged.
Reply fix_conflict(SettingsContext& context, std::string_view id) {
    auto result = context.conflicts.fix(id);
    if (!result) return fail(std::move(result).error());
    return Json(std::move(result.value()));
}

Reply set_autostart(SettingsContext& context, bool on) {
    if (auto written = context.run_value.write(on); !written)
        return fail(std::move(written).error());
    // Reached only after a successful write, so a refused one leaves the tray as it was.
    context.shell.refresh_tray_from_disk();
    return Json(nullptr);
}

Reply open_notices(SettingsContext& context) {
    const auto exe = context.launcher.executable_path();
    // The notices path is built from the program's folder, so a bare file name is turned away as
    // well as no path.
    if (!exe || !exe->has_parent_path()) return fail(std::string(NOTICES_MISSING));
    const auto notices = exe->parent_path() / NOTICES_FILE_NAME;
    std::error_code error;
    // symlink_status looks at the entry itself without following a link. The call stands left of
    // ||, so error is filled in before it is tested.
    if (std::filesystem::symlink_status(notices, error).type() ==
            std::filesystem::file_type::not_found ||
        error)
        return fail(std::string(NOTICES_MISSING));
    const auto folder = context.launcher.windows_folder();
    if (!folder) return fail(folder.error());
    const NoticesLaunch launch = notices_launch(folder.value(), notices);
    if (auto started = context.launcher.start(launch.program, launch.command_line); !started)
        return fail(std::move(started).error());
    return Json(nullptr);
}

// The program appears again as the first quoted part of the command line. Quotes keep a path with
// spaces in one piece: "C:\Windows\explorer.exe" "D:\My App\a.txt".
NoticesLaunch notices_launch(const std::filesystem::path& windows_folder,
                             const std::filesystem::path& notices) {
    NoticesLaunch launch;
    launch.program = windows_folder / "explorer.exe";
    // Appended piece by piece: GCC 12 at -O3 warns falsely on the chain of operator+.
    const std::string program = path_text(launch.program);
    const std::string file = path_text(notices);
    std::string& line = launch.command_line;
    // The 5 covers the two outer quotes and the three characters of the quote, space, quote
    // between the paths.
    line.reserve(program.size() + file.size() + 5);
    line.push_back('"');
    line.append(program);
    line.append("\" \"");
    line.append(file);
    line.push_back('"');
    return launch;
}

}  // namespace mirtel::settings
