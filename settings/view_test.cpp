#include "settings/view.h"

#include <gtest/gtest.h>

#include <string>

#include "hookcore/state.h"
#include "settings/test_fakes.h"

namespace mirtel::settings {
namespace {

using mirtel::testing::write_file;

// The configuration record of the defaults, in the page's order.
constexpr std::string_view DEFAULT_CONFIG =
    R"({"schema_version":1,"typing":{"method":"telex","tone_style":"old","telex_ext":false,)"
    R"("auto_restore":true,"macros":true,"macros_per_app":false,"charset":"unicode"},)"
    R"("keys":{"toggle":"ctrl+shift","remove_diacritics":"ctrl+alt+f9","change_case":"ctrl+alt+f10",)"
    R"("convert_charset":"ctrl+alt+f11","ai":"ctrl+alt+g"},)"
    R"("behaviour":{"game_mode":false,"remember_per_app":false,"fix_autocomplete":true},)"
    R"("english":{"always_english":[],"always_vietnamese":[]},"diagnostics":{"log":false},)"
    R"("update":{"check":true,"url":""},"commands":{"enabled":false,"trigger":"/"},)"
    R"("ai":{"provider":"cloud","anthropic_model":"claude-haiku-5-5","openai_model":"",)"
    R"("gemini_model":"gemini-flash-latest","custom_url":"","custom_model":"",)"
    R"("send_allowed":false,"consented":[],"bar":true,"translate_to":"en"},)"
    R"("account":{"server":""},"apps":{}})";

// The stretch between autostart and elevated. It begins and ends with a comma, so rest can join
// its pieces directly. The version here has to equal MIRTEL_VERSION, so a new version means
// changing this text too.
constexpr std::string_view TAIL =
    R"(,"hotkeys":[{"name":"ctrl+shift","label":"Ctrl+Shift"},{"name":"alt+z","label":"Alt+Z"}],)"
    R"("version":"0.1.3",)";

// Goes through the JSON writer so that backslashes in a path are escaped just as in the view.
std::string quoted(const std::filesystem::path& path) { return Json(path_text(path)).dump(); }

// EXPECT and not ASSERT, since ASSERT needs a function returning void. A failed reply therefore
// gives an empty text, and the caller's comparison fails without reading a missing value.
std::string view_text(testing::Fixture& f) {
    auto reply = get_view(f.context);
    EXPECT_TRUE(reply.ok());
    return reply.ok() ? reply->dump() : std::string();
}

// The view's text after "config", for a view whose fields are as given.
std::string rest(const std::string& writable_problem_path, const std::string& macros,
                 const std::string& macros_path, const std::string& macros_problem,
                 bool autostart = false, bool elevated = false, const std::string& busy = "[]") {
    // The arguments are pieces of finished JSON, not plain values: the first holds the three
    // fields writable, problem and config_path, and an absent text is passed as null. The closing
    // brace ends the object opened in front of config.
    return "," + writable_problem_path + R"(,"macros":)" + macros + R"(,"macros_path":)" +
           macros_path + R"(,"macros_problem":)" + macros_problem + R"(,"autostart":)" +
           (autostart ? "true" : "false") + std::string(TAIL) + R"("elevated":)" +
           (elevated ? "true" : "false") + R"(,"busy_shortcuts":)" + busy + "}";
}

TEST(GetView, FirstStartGivesDefaultsWritable) {
    testing::Fixture f;
    EXPECT_EQ(view_text(f),
              R"({"config":)" + std::string(DEFAULT_CONFIG) +
                  rest(R"("writable":true,"problem":null,"set_aside":null,"config_path":)" +
                           quoted(f.config_file()),
                       "[]", quoted(f.macros_file()), "null"));
}

TEST(GetView, UnwritableSinceStartUpStillReadsTheMacros) {
    testing::Fixture f;
    write_file(f.config_file(), "schema_version = 99\n");
    write_file(f.macros_file(), "vn\tViệt Nam\n");
    f.shell.config_ = std::nullopt;
    EXPECT_EQ(view_text(f),
              R"({"config":)" + std::string(DEFAULT_CONFIG) +
                  rest(R"("writable":false,"problem":")" + std::string(PROBLEM_NOT_WRITABLE) +
                           R"(","set_aside":null,"config_path":null)",
                       R"([["vn","Việt Nam",""]])", quoted(f.macros_file()), "null"));
}

TEST(GetView, BrokenFileNowIsReadOnlyWithItsPath) {
    for (const std::string_view text : {"this is = = not toml", "schema_version = 99\n"}) {
        testing::Fixture f;
        write_file(f.config_file(), text);
        const std::string problem = fill(PROBLEM_BROKEN_FILE, path_text(f.config_file()));
        EXPECT_EQ(view_text(f),
                  R"({"config":)" + std::string(DEFAULT_CONFIG) +
                      rest(R"("writable":false,"problem":)" + Json(problem).dump() +
                               R"(,"set_aside":null,"config_path":)" + quoted(f.config_file()),
                           "[]", quoted(f.macros_file()), "null"))
            << text;
    }
}

TEST(GetView, FileMovedAsideIsToldBesideTheProblemUntilItLoadsAgain) {
    testing::Fixture f;
    write_file(f.config_file(), "[typing\n");
    f.shell.load_effective();  // as the watcher reloads: the file is moved aside
    const auto told = set_aside_notice(f.config_file());
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->ends_with("bản hỏng lưu ở " + path_text(f.config_file()) + ".bad-1"))
        << *told;
    EXPECT_EQ(view_text(f),
              R"({"config":)" + std::string(DEFAULT_CONFIG) +
                  rest(R"("writable":true,"problem":null,"set_aside":)" + Json(*told).dump() +
                           R"(,"config_path":)" + quoted(f.config_file()),
                       "[]", quoted(f.macros_file()), "null"));
    // Broken again before the next reload: both are told.
    write_file(f.config_file(), "[typing\n");
    auto view = get_view(f.context);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ((*view)["problem"], fill(PROBLEM_BROKEN_FILE, path_text(f.config_file())));
    EXPECT_EQ((*view)["set_aside"], *told);
    // A file that loads ends it, even before the loader has read it.
    write_file(f.config_file(), "[typing]\nmethod = \"vni\"\n");
    view = get_view(f.context);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ((*view)["set_aside"], nullptr);
    EXPECT_EQ((*view)["config"]["typing"]["method"], "vni");
}

TEST(GetView, ValidFileShownAsStoredWithToggleNormalised) {
    struct Row {
        std::string_view stored;
        std::string_view shown;
    };
    // Case and surrounding spaces do not matter for Alt+Z. A combination that is not offered and
    // an empty text both show as ctrl+shift.
    for (const Row row : {Row{" ALT+Z ", "alt+z"}, Row{"ctrl+alt", "ctrl+shift"},
                          Row{"", "ctrl+shift"}, Row{"Ctrl+Shift", "ctrl+shift"}}) {
        testing::Fixture f;
        write_file(f.config_file(), "[keys]\ntoggle = \"" + std::string(row.stored) +
                                        "\"\n[typing]\nmethod = \"vni\"\n"
                                        "[apps.\"zalo.exe\"]\nenabled = false\n"
                                        "[apps.\"excel.exe\"]\n");
        // The command line's overrides are not shown.
        f.shell.overrides_.old = true;
        // Differs from the vni written to the file, so the check on method below would notice an
        // override slipping in.
        f.shell.overrides_.method = Method::Viqr;
        auto view = get_view(f.context);
        ASSERT_TRUE(view.ok());
        const Json& config = (*view)["config"];
        EXPECT_EQ(config["keys"]["toggle"], row.shown) << row.stored;
        // get_view uses Config::load on the file and not the shell's load_effective, which is
        // where the overrides come in.
        EXPECT_EQ(config["typing"]["method"], "vni");
        // The file names zalo.exe first, yet excel.exe comes first here: the applications are not
        // shown in file order. A section without settings stays as an empty object.
        EXPECT_EQ(config["apps"].dump(), R"({"excel.exe":{},"zalo.exe":{"enabled":false}})");
        EXPECT_EQ((*view)["writable"], true);
        EXPECT_EQ((*view)["problem"], nullptr);
    }
}

TEST(GetView, MacrosFileOutcomes) {
    struct Row {
        std::string_view name;
        std::optional<std::string_view> bytes;  // none: no file
        std::string_view macros;
        std::string_view problem;  // after "Không đọc được <path>: "; empty: null
    };
    // The byte order mark must not become part of the first key, and rows under [zalo.exe] carry
    // that name as their third field. The byte FF cannot occur in UTF-8. Both broken files expect
    // an empty list beside the problem.
    const Row rows[] = {
        {.name = "missing", .bytes = std::nullopt, .macros = "[]", .problem = ""},
        {.name = "BOM",
         .bytes = "\xEF\xBB\xBF"
                  "vn\tViệt Nam\n[zalo.exe]\nko\tkhông\n",
         .macros = R"([["vn","Việt Nam",""],["ko","không","zalo.exe"]])",
         .problem = ""},
        {.name = "not UTF-8", .bytes = "vn\tVi\xFFt\n", .macros = "[]", .problem = "?"},
        {.name = "no TAB",
         .bytes = "vn Việt Nam\n",
         .macros = "[]",
         .problem = "dòng 1: cần dạng `tắt<TAB>đầy đủ`"},
    };
    for (const auto& row : rows) {
        testing::Fixture f;
        // The missing case writes nothing, which is different from writing an empty file.
        if (row.bytes) write_file(f.macros_file(), *row.bytes);
        auto view = get_view(f.context);
        ASSERT_TRUE(view.ok());
        EXPECT_EQ((*view)["macros"].dump(), row.macros) << row.name;
        EXPECT_EQ((*view)["macros_path"], path_text(f.macros_file())) << row.name;
        if (row.problem.empty()) {
            EXPECT_EQ((*view)["macros_problem"], nullptr) << row.name;
        } else {
            const std::string head = "Không đọc được " + path_text(f.macros_file()) + ": ";
            const std::string problem = (*view)["macros_problem"].get<std::string>();
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(problem.rfind(head, 0), 0u) << row.name << ": " << problem;
            // A reason has to follow the prefix.
            EXPECT_GT(problem.size(), head.size()) << row.name;
            // "?" stands for a reason whose wording is not fixed by this test; other reasons must
            // match to the letter.
            if (row.problem != "?") {
                EXPECT_EQ(problem.substr(head.size()), row.problem);
            }
        }
    }
}

// Both paths are null, and the macros problem is null too, because without a path there is no file
// to complain about. The other fakes are shared with the fixture through context_with.
TEST(GetView, NoConfigurationFolderMeansNoMacrosPath) {
    testing::Fixture f;
    testing::NoFolderShell shell(f.folder.path());
    // NoFolderShell hides only the macros path, so the configuration path is cleared by hand.
    shell.config_ = std::nullopt;
    SettingsContext other = f.context_with(shell);
    auto view = get_view(other);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ((*view)["macros_path"], nullptr);
    EXPECT_EQ((*view)["macros_problem"], nullptr);
    EXPECT_EQ((*view)["config_path"], nullptr);
}

TEST(GetView, AutostartElevationAndBusyShortcuts) {
    testing::Fixture f;
    f.run_value.present = true;
    f.shell.elevated = true;
    f.shell.busy = {"ctrl+alt+f9", "Ctrl+Alt+G"};
    EXPECT_EQ(view_text(f),
              R"({"config":)" + std::string(DEFAULT_CONFIG) +
                  rest(R"("writable":true,"problem":null,"set_aside":null,"config_path":)" +
                           quoted(f.config_file()),
                       "[]", quoted(f.macros_file()), "null", true, true,
                       R"(["ctrl+alt+f9","Ctrl+Alt+G"])"));
}

TEST(CopyBusyShortcuts, TakesTheHookList) {
    {
        // The inner block releases the lock before copy_busy_shortcuts takes the same mutex.
        const std::lock_guard lock(BUSY_SHORTCUTS.mutex);
        BUSY_SHORTCUTS.texts = {"ctrl+alt+f9"};
    }
    EXPECT_EQ(copy_busy_shortcuts(), std::vector<std::string>{"ctrl+alt+f9"});
    const std::lock_guard lock(BUSY_SHORTCUTS.mutex);
    // The list outlives this test, so it is emptied for whatever runs next in the process.
    BUSY_SHORTCUTS.texts.clear();
}

TEST(SettingsView, ShortcutAndNullTexts) {
    SettingsView view;
    view.write_text("a", std::nullopt);
    view.write_shortcut("ctrl+alt+g");
    view.write_path("p", std::nullopt);
    // The keys stand in call order; sorted by name, p would come before shortcut. Absent values
    // are written as null and not left out.
    EXPECT_EQ(view.json().dump(), R"({"a":null,"shortcut":"ctrl+alt+g","p":null})");
}

}  // namespace
}  // namespace mirtel::settings
