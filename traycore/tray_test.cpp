/*
 * Drives TrayState through fakes of its seams and checks what reaches the view, the configuration
 * file, the hook thread and the shell. A Fixture owns the fakes and builds the tray over them; a
 * test sets their starting state, calls the tray, then reads what they recorded. The file store is
 * real and works in a temporary folder, so saved settings are read back from disk. Calls run on
 * the test's own thread, so each result is there when the call returns. CONFIG_LOCK is shared by
 * the whole process, and a test must leave it free for the next.
 */
#include "traycore/tray.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/test_folder.h"

namespace mirtel {
namespace {

using mirtel::testing::read_file;
using mirtel::testing::TempFolder;
using mirtel::testing::write_file;

// Keeps the last value set for each item, as the real menu would show it, and lets a test put in
// stale or unreadable marks. The changes themselves succeed.
class FakeView final : public TrayView {
  public:
    std::map<std::string, std::string, std::less<>> texts;
    // Matches the mark the menu is created with. Other ids have no mark until one is set, and
    // reading them gives nothing.
    std::map<std::string, bool, std::less<>> checks{{"vietnamese", true}};
    std::string tooltip;
    TrayImage image;
    bool hidden = false;
    bool marks_unreadable = false;

    bool set_text(std::string_view id, std::string_view text) override {
        texts[std::string(id)] = text;
        return true;
    }
    bool set_checked(std::string_view id, bool on) override {
        checks[std::string(id)] = on;
        return true;
    }
    std::optional<bool> checked(std::string_view id) const override {
        const auto it = checks.find(id);
        if (marks_unreadable || it == checks.end()) return std::nullopt;
        return it->second;
    }
    bool set_image(const TrayImage& i) override {
        image = i;
        return true;
    }
    bool set_tooltip(std::string_view text) override {
        tooltip = text;
        return true;
    }
    bool hide() override {
        hidden = true;
        return true;
    }
    // The marked rows of one submenu.
    template <class Rows>
    std::vector<std::string> marked(const Rows& rows) const {
        // Reads through checked(), so a row that was never set counts as unmarked, and with
        // marks_unreadable set the result is empty. Order follows the rows, not the order of the
        // calls.
        std::vector<std::string> out;
        for (const auto& row : rows)
            if (checked(row.id).value_or(false)) out.emplace_back(row.id);
        return out;
    }
};

// The real file store, with a save that can be made to fail and a check of the
// lock whenever the settings in force are loaded.
class TestStore final : public ConfigStore {
  public:
    // load_effective is given no path, so the one to read is kept from here.
    explicit TestStore(std::filesystem::path path) : path_(std::move(path)) {}
    std::optional<std::string> save_failure;
    int effective_loads = 0;
    bool lock_held_at_effective_load = false;

    std::optional<Config> load(const std::filesystem::path& p) override { return real_.load(p); }
    bool exists(const std::filesystem::path& p) override { return real_.exists(p); }
    Status<std::string> save(const std::filesystem::path& p, const Config& c) override {
        // Fails before the real store is reached, so the file keeps its old bytes.
        if (save_failure) return fail(*save_failure);
        return real_.save(p, c);
    }
    LoadedConfig load_effective(const Overrides& overrides) override {
        ++effective_loads;
        // Being able to take the lock shows that the caller has released it. It is given back at
        // once, since this is only a probe and the load that follows should run as it would in the
        // agent.
        if (CONFIG_LOCK.try_lock()) {
            CONFIG_LOCK.unlock();
        } else {
            // Stays set once seen, so a later load with the lock free does not hide an earlier one
            // with it held.
            lock_held_at_effective_load = true;
        }
        LoadContext context;
        // Points the load at the fixture's folder, and the fixed clock below keeps the result from
        // depending on the time of the run.
        context.config_path = path_;
        context.now = [] { return std::uint64_t{1}; };
        return LoadedConfig::load(overrides, context);
    }

  private:
    std::filesystem::path path_;
    FileConfigStore real_;
};

class FakeRunValue final : public RunValue {
  public:
    bool present = false;
    std::optional<std::string> failure;
    int writes = 0;
    bool exists() override { return present; }
    Status<std::string> write(bool on) override {
        ++writes;
        // A failure leaves `present` as it was, so exists() afterwards still tells the state the
        // mark has to show.
        if (failure) return fail(*failure);
        present = on;
        return Done{};
    }
};

class FakeHook final : public HookLink {
  public:
    bool up = true;
    std::vector<HookMessage> posted;
    bool running() const override { return up; }
    bool post(HookMessage m) override {
        // A refused message is not recorded, so `posted` holds only what a running thread would
        // have received.
        if (!up) return false;
        posted.push_back(m);
        return true;
    }
};

// The fakes are shared between the fixture and the tray, which lets a test change and read them
// while the tray uses them. The members' order matters: `path` is built from `folder` and `store`
// from `path`, and `tray`, declared last, is destroyed before the fakes and lists it reports to.
// The shell functions hold `this`, so a fixture must stay where it was built.
struct Fixture {
    TempFolder folder;
    std::filesystem::path path = folder / "config.toml";
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<TestStore> store = std::make_shared<TestStore>(path);
    std::shared_ptr<FakeRunValue> run = std::make_shared<FakeRunValue>();
    std::shared_ptr<FakeHook> hook = std::make_shared<FakeHook>();
    ConfigChannel channel = make_config_channel();
    std::vector<std::string> reports, events, tabs;
    std::vector<int> exits;
    std::vector<bool> log_switches;
    int settings_opened = 0, composes = 0, update_checks = 0;
    std::unique_ptr<TrayState> tray;

    // With no path the tray counts the configuration as not writable. Tests that need a file write
    // it first and then replace `tray` through make_tray.
    explicit Fixture(std::optional<std::filesystem::path> config_path, Overrides overrides = {}) {
        tray = make_tray(std::move(overrides), std::move(config_path));
    }

    // Can be called again on the same fixture: the new tray gets the same fakes and a copy of the
    // same sender, so its configurations still arrive at `channel.receiver`.
    std::unique_ptr<TrayState> make_tray(Overrides overrides,
                                         std::optional<std::filesystem::path> config_path) {
        TraySeams seams{.view = view, .store = store, .run_value = run, .hook = hook, .shell = {}};
        seams.shell = {
            .emit_to_settings = [this](std::string_view e) { events.emplace_back(e); },
            .open_settings_window = [this] { ++settings_opened; },
            .open_settings_tab = [this](std::string t) { tabs.push_back(std::move(t)); },
            .open_compose = [this] { ++composes; },
            .start_update_check = [this] { ++update_checks; },
            .exit_app = [this](int code) { exits.push_back(code); },
            .set_log_enabled = [this](bool on) { log_switches.push_back(on); },
            .report = [this](std::string_view line) { reports.emplace_back(line); },
            .small_icon_width = [] { return 24; },
        };
        return std::make_unique<TrayState>(std::move(seams), channel.sender, std::move(overrides),
                                           std::move(config_path));
    }
};

// The lines given land inside [typing]; text appended to the result can open another table, as the
// log setting does further down.
std::string file_with(std::string_view typing_lines) {
    return "schema_version = 1\n[typing]\n" + std::string(typing_lines) + "\n";
}

TEST(TrayMenuRefresh, MarksLabelsTooltipAndAutostartFollowTheConfiguration) {
    Fixture f(std::nullopt);
    Config config = Config::defaults();
    config.typing.method = Method::Viqr;
    config.typing.charset = Charset::Tcvn3;
    config.keys.toggle = "alt+z";
    f.run->present = true;
    // The refresh gets no language, so the tooltip's state word has to come from this mark:
    // cleared, it gives "Tiếng Anh".
    f.view->checks["vietnamese"] = false;
    f.tray->refresh_tray_menu(config);
    EXPECT_EQ(f.view->texts["vietnamese"], "Tiếng Việt (Alt+Z)");
    EXPECT_EQ(f.view->tooltip, "Mirtel — Tiếng Anh (bấm để đổi, Alt+Z)");
    // Exactly one row may be marked. The whole list is compared, so a mark left behind on another
    // row fails too.
    EXPECT_EQ(f.view->marked(METHOD_ROWS), std::vector<std::string>{"method-viqr"});
    EXPECT_EQ(f.view->marked(CHARSET_ITEMS), std::vector<std::string>{"charset-tcvn3"});
    EXPECT_TRUE(f.view->checks["autostart"]);
    EXPECT_TRUE(f.tray->alt_z());

    // An unreadable mark leaves the tooltip alone; the rest still runs.
    f.view->marks_unreadable = true;
    f.view->tooltip = "unchanged";
    // A word that is no known toggle key must bring the label back from Alt+Z to Ctrl+Shift.
    config.keys.toggle = "bogus";
    f.run->present = false;
    f.tray->refresh_tray_menu(config);
    EXPECT_EQ(f.view->tooltip, "unchanged");
    EXPECT_EQ(f.view->texts["vietnamese"], "Tiếng Việt (Ctrl+Shift)");
    EXPECT_FALSE(f.view->checks["autostart"]);
}

TEST(TrayMode, ImageTooltipAndMarkFollowTheLanguage) {
    Fixture f(std::nullopt);
    Config config = Config::defaults();
    config.keys.toggle = "alt+z";
    // refresh_tray_mode is told only the language. The key in its tooltip comes from the Alt+Z
    // flag this call leaves behind.
    f.tray->refresh_tray_menu(config);
    f.tray->refresh_tray_mode(false);
    EXPECT_EQ(f.view->image.width, 24);  // the seam's small-icon width
    // Equal addresses suffice, as the pixels are static: the same start means the same set at the
    // same size.
    EXPECT_EQ(f.view->image.rgba.data(), tray_image(false, 24).rgba.data());
    EXPECT_EQ(f.view->tooltip, "Mirtel — Tiếng Anh (bấm để đổi, Alt+Z)");
    EXPECT_FALSE(f.view->checks["vietnamese"]);
    f.tray->refresh_tray_mode(true);
    EXPECT_EQ(f.view->image.rgba.data(), tray_image(true, 24).rgba.data());
    EXPECT_TRUE(f.view->checks["vietnamese"]);
}

// The method and character-set commands, each from a different state of the file.
TEST(TrayTypingCommands, SaveOrRefuseAndShowTheFilesValues) {
    enum class File { NoPath, Missing, Broken, Valid };
    const struct {
        const char* name;
        File file;
        bool save_fails;
        const char* item;
        // Expected afterwards.
        const char* report;  // empty: none; "{path}" stands for the file's path
        // The marks expected after the command, not the item clicked. Where nothing is saved they
        // return to the file's values, viqr and tcvn3 after a failed save, or to the defaults when
        // the file is broken or there is no path.
        const char* method_mark;
        const char* charset_mark;
        const char* method_word;  // in the file; empty: file untouched or absent
        const char* charset_word;
    } rows[] = {
        {"no writable file", File::NoPath, false, "method-vni",
         "Không lưu được cấu hình (file của bản Mirtel mới hơn hoặc không đọc được).",
         "method-telex", "charset-unicode", "", ""},
        {"file missing", File::Missing, false, "method-vni", "", "method-vni", "charset-unicode",
         "vni", "unicode"},
        {"file broken", File::Broken, false, "method-vni",
         "Cấu hình {path} đang lỗi — sửa file trước.", "method-telex", "charset-unicode", "", ""},
        {"save fails", File::Valid, true, "method-vni", "Không lưu được cấu hình: đĩa đầy",
         "method-viqr", "charset-tcvn3", "", ""},
        {"method saved", File::Valid, false, "method-telex-simple", "", "method-telex-simple",
         "charset-tcvn3", "telex-simple", "tcvn3"},
        {"composite saved", File::Valid, false, "charset-composite", "", "method-viqr",
         "charset-composite", "viqr", "unicode-composite"},
        {"same method again", File::Valid, false, "method-viqr", "", "method-viqr", "charset-tcvn3",
         "viqr", "tcvn3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(std::nullopt);
        // The table header is not closed, so the file exists but does not parse. Unlike a missing
        // file, which is created from defaults, it must be left for the user to mend.
        const std::string broken = "schema_version = 1\n[typing\n";
        // Neither value is a default, so a mark taken from the defaults instead of the file shows
        // up as a mismatch.
        const std::string valid = file_with("method = \"viqr\"\ncharset = \"tcvn3\"");
        if (row.file == File::Broken) write_file(f.path, broken);
        if (row.file == File::Valid) write_file(f.path, valid);
        if (row.file == File::NoPath) write_file(f.path, valid);  // never read or written
        if (row.save_fails) f.store->save_failure = "đĩa đầy";
        const std::string before = read_file(f.path);
        // Built only now, after the file is in place, because the path is fixed for the life of a
        // tray.
        f.tray = f.make_tray(Overrides{},
                             row.file == File::NoPath ? std::nullopt : std::optional(f.path));

        f.tray->on_menu_event(row.item);

        std::string report = row.report;
        if (const auto at = report.find("{path}"); at != std::string::npos) {
            // The reported text is UTF-8. Going through u8string keeps that encoding on Windows
            // too, where string() would use the system's code page.
            const std::u8string p = f.path.u8string();
            // 6 is the length of "{path}".
            report.replace(at, 6, std::string(p.begin(), p.end()));
        }
        EXPECT_EQ(f.reports,
                  report.empty() ? std::vector<std::string>{} : std::vector<std::string>{report});
        EXPECT_EQ(f.view->marked(METHOD_ROWS), std::vector<std::string>{row.method_mark});
        EXPECT_EQ(f.view->marked(CHARSET_ITEMS), std::vector<std::string>{row.charset_mark});
        // An empty word starts with the terminating zero, so the first character alone tells the
        // rows that save from those that do not.
        const bool saved = *row.method_word != 0;
        if (saved) {
            const auto config = Config::load(f.path);
            ASSERT_TRUE(config);
            EXPECT_EQ(method_word(config->typing.method), row.method_word);
            EXPECT_EQ(charset_word(config->typing.charset), row.charset_word);
            // Saved: applied everywhere, with CONFIG_LOCK already released.
            EXPECT_EQ(f.store->effective_loads, 1);
            EXPECT_FALSE(f.store->lock_held_at_effective_load);
            EXPECT_EQ(f.events, std::vector<std::string>{"settings-changed"});
            EXPECT_EQ(f.hook->posted, std::vector<HookMessage>{HookMessage::Config});
            // The hook message carries no data; the configuration itself travels through the
            // channel, and it must already hold the new method.
            EXPECT_EQ(f.channel.receiver.try_next()->config.typing.method,
                      *method_of_item(row.method_mark));
        } else {
            // Byte for byte the same: a refused command must not even rewrite the file with equal
            // settings.
            EXPECT_EQ(read_file(f.path), before);
            EXPECT_EQ(f.store->effective_loads, 0);
            EXPECT_TRUE(f.events.empty());
            EXPECT_TRUE(f.hook->posted.empty());
        }
        // Never left locked.
        ASSERT_TRUE(CONFIG_LOCK.try_lock());
        // Given back at once, or the next row's command would find it taken.
        CONFIG_LOCK.unlock();
    }
}

TEST(TrayApplySettings, WithoutAHookThreadTheConfigurationWaitsInTheChannel) {
    Fixture f(std::nullopt);
    // The file says vni and the override below says viqr, so each later check shows which of the
    // two was read.
    write_file(f.path, file_with("method = \"vni\"") + "[diagnostics]\nlog = true\n");
    f.hook->up = false;
    Overrides overrides;
    overrides.method = Method::Viqr;  // the settings in force include the overrides
    f.tray = f.make_tray(overrides, f.path);
    f.tray->apply_settings();
    EXPECT_EQ(f.log_switches, std::vector<bool>{true});
    EXPECT_EQ(f.view->marked(METHOD_ROWS), std::vector<std::string>{"method-viqr"});
    // Nothing can be posted without a thread, yet the configuration is still sent, ready for the
    // thread to take from the channel.
    EXPECT_TRUE(f.hook->posted.empty());
    EXPECT_EQ(f.channel.receiver.try_next()->config.typing.method, Method::Viqr);
    EXPECT_EQ(f.events, std::vector<std::string>{"settings-changed"});

    // Reading from disk ignores the overrides.
    f.tray->refresh_tray_from_disk();
    // The same menu now shows the file's vni, although this tray still holds the viqr override.
    EXPECT_EQ(f.view->marked(METHOD_ROWS), std::vector<std::string>{"method-vni"});
}

TEST(TrayAutostart, TwiceRestoresAndAFailureShowsTheRealState) {
    // Both starting states, so that a command that only ever writes or only ever deletes the value
    // fails one of them.
    for (const bool first : {false, true}) {
        Fixture f(std::nullopt);
        f.run->present = first;
        f.tray->on_menu_event("autostart");
        EXPECT_EQ(f.view->checks["autostart"], !first);
        f.tray->on_menu_event("autostart");
        EXPECT_EQ(f.run->present, first);
        EXPECT_EQ(f.view->checks["autostart"], first);
        // One event for each click, so that an open settings page follows both changes.
        EXPECT_EQ(f.events, (std::vector<std::string>{"settings-changed", "settings-changed"}));
        EXPECT_TRUE(f.reports.empty());
    }
    Fixture f(std::nullopt);
    f.run->failure = "Truy cập bị từ chối.";
    // The Run value is absent while the mark says otherwise. After the failed write the mark must
    // be read again from the value, neither kept nor flipped on trust.
    f.view->checks["autostart"] = true;  // stale
    f.tray->on_menu_event("autostart");
    EXPECT_EQ(f.reports, std::vector<std::string>{
                             "Không đổi được khởi động cùng Windows: Truy cập bị từ chối."});
    EXPECT_FALSE(f.view->checks["autostart"]);
    // Sent after a failure as well, so the settings page also returns to the real state.
    EXPECT_EQ(f.events, std::vector<std::string>{"settings-changed"});
}

TEST(TrayQuit, HidesThenEndsTheHookThreadOrTheShell) {
    // With a hook thread running, quitting only posts Quit and the menu does not end the event
    // loop itself. Without one there is nobody to take the message, so exit_app is called directly
    // with code 0.
    const struct {
        bool hook_running;
        std::vector<HookMessage> posted;
        std::vector<int> exits;
    } rows[] = {{true, {HookMessage::Quit}, {}}, {false, {}, {0}}};
    for (const auto& row : rows) {
        Fixture f(std::nullopt);
        f.hook->up = row.hook_running;
        f.tray->on_menu_event("quit");
        EXPECT_TRUE(f.view->hidden);
        EXPECT_EQ(f.hook->posted, row.posted);
        EXPECT_EQ(f.exits, row.exits);
    }
}

TEST(TrayEvents, OnlyALeftReleaseToggles) {
    Fixture f(std::nullopt);
    // Windows reports a double click as down, up, double click, up. Acting on the double click too
    // would toggle three times instead of twice.
    const TrayEvent quiet[] = {
        {TrayButton::Left, TrayAction::Down},  {TrayButton::Left, TrayAction::DoubleClick},
        {TrayButton::Right, TrayAction::Up},   {TrayButton::Middle, TrayAction::Up},
        {TrayButton::None, TrayAction::Enter}, {TrayButton::None, TrayAction::Move},
        {TrayButton::None, TrayAction::Leave}, {TrayButton::Left, TrayAction::Select},
    };
    for (const TrayEvent& e : quiet) f.tray->on_tray_event(e);
    EXPECT_TRUE(f.hook->posted.empty());
    f.tray->on_tray_event({TrayButton::Left, TrayAction::Up});
    EXPECT_EQ(f.hook->posted, std::vector<HookMessage>{HookMessage::Toggle});
    f.hook->up = false;
    f.tray->on_tray_event({TrayButton::Left, TrayAction::Up});
    // The count stays at the one message from before: with the thread gone the click is dropped,
    // not queued.
    EXPECT_EQ(f.hook->posted.size(), 1u);
}

TEST(TrayMenuCommands, EachItemReachesItsAction) {
    Fixture f(std::nullopt);
    // The last four must do nothing: an unknown id, a submenu's own id, an id in the wrong case
    // and an empty one. Every real item here is sent once, so each counter below must stand at
    // exactly 1.
    for (const char* id : {"settings", "compose", "update", "feedback", "vietnamese", "nothing",
                           "methods", "Quit", ""})
        f.tray->on_menu_event(id);
    EXPECT_EQ(f.settings_opened, 1);
    EXPECT_EQ(f.composes, 1);
    EXPECT_EQ(f.update_checks, 1);
    // The item opens the settings window at a given place, by a tab name with a part after the
    // colon, and not through open_settings_window, whose count stays at 1.
    EXPECT_EQ(f.tabs, std::vector<std::string>{"about:feedback"});
    EXPECT_EQ(f.hook->posted, std::vector<HookMessage>{HookMessage::Toggle});
    // "Quit" differs from the real id only in its capital, so matching without regard to case
    // would hide the icon here.
    EXPECT_FALSE(f.view->hidden);
    EXPECT_TRUE(f.exits.empty());
}

}  // namespace
}  // namespace mirtel
