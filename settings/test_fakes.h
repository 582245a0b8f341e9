// Fakes of the settings commands' interfaces over a temporary configuration
// folder: they record every call and can be told to fail.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/location.h"
#include "config/test_folder.h"
#include "settings/commands.h"
#include "settings/notices.h"

namespace mirtel::settings::testing {

// config_ and file_ start as the same path but serve different ends. A test clears config_ to play
// a configuration that may not be written, while file_ still says where the file lies, so fixtures
// can be written and the macros file found.
class FakeShell : public ShellServices {
  public:
    explicit FakeShell(const std::filesystem::path& folder)
        : config_(folder / "config.toml"), file_(folder / "config.toml") {}

    std::optional<std::filesystem::path> config_path() const override { return config_; }
    const Overrides& overrides() const override { return overrides_; }
    // Worked out from file_ and not config_, so clearing config_ does not hide the macros file.
    std::optional<std::filesystem::path> macros_path() const override {
        return macros_path_from(overrides_, file_);
    }
    // Goes through the real loader at each call, with overrides_ applied. The clock is fixed at 1
    // and both message callbacks drop their text, so neither the time nor the output varies
    // between runs.
    LoadedConfig load_effective() const override {
        LoadContext context;
        context.config_path = file_;
        context.now = [] { return std::uint64_t{1}; };
        context.report = [](std::string_view) {};
        context.inform = [](std::string_view) {};
        return LoadedConfig::load(overrides_, context);
    }
    void apply_settings() override { ++applied; }
    void refresh_tray_from_disk() override { ++refreshed; }
    bool is_elevated() const override { return elevated; }
    std::vector<std::string> busy_shortcuts() const override { return busy; }
    std::optional<WindowHandle> settings_window() const override { return window; }

    // The writable path TrayState holds; none: read-only since start-up.
    std::optional<std::filesystem::path> config_;
    std::filesystem::path file_;  // where config.toml is, writable or not
    // Used by macros_path and load_effective; set it before the call that should see it.
    Overrides overrides_;
    int applied = 0;
    int refreshed = 0;
    bool elevated = false;
    std::vector<std::string> busy;
    std::optional<WindowHandle> window;
};

// fix does not take the conflict out of list, so stored gives the same entries after a successful
// fix.
class FakeConflicts : public ConflictService {
  public:
    std::vector<ConflictView> stored() override { return list; }
    Result<std::string, std::string> fix(std::string_view id) override {
        // Recorded before the refusal is looked at, so failed calls count too. The id is copied
        // into a string, as the view may not outlive the call.
        fixed.emplace_back(id);
        if (fix_refusal) return fail(*fix_refusal);
        return std::string("Đã hết xung đột này.");
    }
    std::vector<ConflictView> list;
    std::vector<std::string> fixed;
    std::optional<std::string> fix_refusal;
};

// writes gets each attempt, but present follows only accepted ones. After write(true) and then a
// refused write(false), writes is {true, false} and present is still true.
class FakeRunValue : public RunValue {
  public:
    bool exists() override { return present; }
    Status<std::string> write(bool on) override {
        writes.push_back(on);
        if (refusal) return fail(*refusal);
        present = on;
        return Done{};
    }
    bool present = false;
    std::vector<bool> writes;
    std::optional<std::string> refusal;
};

// Gives back what the test put in; the window list is empty until then.
class FakeWindows : public WindowList {
  public:
    std::vector<AppWindow> top_level_windows() override { return windows; }
    std::string own_exe_name() override { return own; }
    std::vector<AppWindow> windows;
    std::string own = "mirtel.exe";
};

// Opens nothing: it notes the owner window and the save flag, then returns answer, which is no
// path unless the test sets one.
class FakeDialog : public FileDialog {
  public:
    std::optional<std::filesystem::path> pick(std::optional<WindowHandle> owner,
                                              bool save) override {
        calls.push_back({owner, save});
        return answer;
    }
    struct Call {
        std::optional<WindowHandle> owner;
        bool save;
    };
    std::vector<Call> calls;
    std::optional<std::filesystem::path> answer;
};

// Starts no process. exe is empty at first, so a test of open_notices must set it to get past the
// first check.
class FakeLauncher : public Launcher {
  public:
    std::optional<std::filesystem::path> executable_path() override { return exe; }
    Result<std::filesystem::path, std::string> windows_folder() override {
        // A fixed text that need not exist on the machine running the tests, which makes the
        // expected command line predictable.
        return std::filesystem::path("C:\\Windows");
    }
    Status<std::string> start(const std::filesystem::path& program,
                              const std::string& command_line) override {
        // Noted before the refusal, so started also holds the launches that failed.
        started.push_back({program, command_line});
        if (refusal) return fail(*refusal);
        return Done{};
    }
    struct Start {
        std::filesystem::path program;
        std::string command_line;
    };
    std::optional<std::filesystem::path> exe;
    std::vector<Start> started;
    std::optional<std::string> refusal;
};

// A shell without a configuration folder: no macros file either.
struct NoFolderShell : FakeShell {
    using FakeShell::FakeShell;
    // Only the macros path is overridden. config_path still returns config_, so a test that wants
    // no configuration path either must clear that member itself.
    std::optional<std::filesystem::path> macros_path() const override { return std::nullopt; }
};

// A fresh folder and a context of fakes over it.
struct Fixture {
    // Must stay the first member: shell is built from its path, and since members are destroyed in
    // reverse order the folder outlives the fakes.
    mirtel::testing::TempFolder folder;
    FakeShell shell{folder.path()};
    FakeConflicts conflicts;
    FakeRunValue run_value;
    FakeWindows windows;
    FakeDialog dialog;
    FakeLauncher launcher;
    std::vector<std::string> urls_normalised;
    // Declared after the fakes because it refers to them, which is why a test can change a fake
    // later and the command sees it. The lambda keeps this, so the fixture has to stay where it
    // was built while the context is in use.
    SettingsContext context{
        .shell = shell,
        .conflicts = conflicts,
        .run_value = run_value,
        .windows = windows,
        .dialog = dialog,
        .launcher = launcher,
        .normalise_custom_url = [this](std::string_view url) -> Result<std::string, std::string> {
            // Recorded before the scheme check, so refused addresses are listed as well.
            urls_normalised.emplace_back(url);
            // Stands in for the address parser: a scheme is required,
            // the canonical form drops a trailing slash.
            if (url.rfind("https://", 0) != 0)
                return fail(std::string("Địa chỉ phải bắt đầu bằng https://"));
            std::string out(url);
            if (out.back() == '/') out.pop_back();
            return out;
        }};

    // The same fakes behind another shell.
    SettingsContext context_with(ShellServices& other) {
        // Filled by position, so the order must follow the members of SettingsContext. The copied
        // callback still records into this fixture.
        return {
            other, conflicts, run_value, windows, dialog, launcher, context.normalise_custom_url};
    }

    // Taken from file_, so it holds even after a test has cleared config_.
    std::filesystem::path config_file() const { return shell.file_; }
    std::filesystem::path macros_file() const { return *shell.macros_path(); }
};

}  // namespace mirtel::settings::testing
