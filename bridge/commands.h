// The commands the two pages may invoke: name, the page column that may call it and
// where its body runs. One table that the dispatcher, the bodies' registration and
// the tests all read.
//
// Page column: a command belongs to the settings page (window label "settings"), to
// the AI popup ("ai") or to both. A window calling outside its column is answered as
// if the name were unknown.
//
// Runs:
//   Inline  the body runs to its end on the UI thread and replies there;
//   Task    the body runs on one of the dispatcher's two worker threads;
//   Thread  the body checks its arguments on the UI thread, starts a thread of its
//           own for the long work and replies at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirtel::bridge {

enum class Page : std::uint8_t { Settings = 1, Ai = 2, Both = 3 };
enum class Runs : std::uint8_t { Inline, Task, Thread };

struct CommandRow {
    std::string_view name;
    Page page;
    Runs runs;
};

inline constexpr auto COMMANDS = std::to_array<CommandRow>({
    {.name = "get_view", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "edit_config", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "preview_typing", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "running_apps", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "get_conflicts", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "fix_conflict", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "save_macros", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "import_macros", .page = Page::Settings, .runs = Runs::Task},
    {.name = "export_macros", .page = Page::Settings, .runs = Runs::Task},
    {.name = "set_autostart", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "open_notices", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "take_tab", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "get_update", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "check_update", .page = Page::Settings, .runs = Runs::Task},
    {.name = "install_update", .page = Page::Settings, .runs = Runs::Task},
    {.name = "feedback_info", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "send_feedback", .page = Page::Settings, .runs = Runs::Task},
    {.name = "account_view", .page = Page::Settings, .runs = Runs::Task},
    {.name = "account_start", .page = Page::Settings, .runs = Runs::Task},
    {.name = "account_verify", .page = Page::Settings, .runs = Runs::Task},
    {.name = "account_logout", .page = Page::Settings, .runs = Runs::Task},
    {.name = "ai_view", .page = Page::Both, .runs = Runs::Inline},
    {.name = "ai_allow", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "ai_set_key", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "ai_test", .page = Page::Settings, .runs = Runs::Task},
    {.name = "ai_open_page", .page = Page::Settings, .runs = Runs::Inline},
    {.name = "ai_run", .page = Page::Ai, .runs = Runs::Thread},
    {.name = "ai_compose", .page = Page::Ai, .runs = Runs::Thread},
    {.name = "ai_replace", .page = Page::Ai, .runs = Runs::Thread},
    {.name = "ai_dismiss", .page = Page::Ai, .runs = Runs::Thread},
    {.name = "ai_close", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_cancel", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_open_settings", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_size", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_copy", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_count", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_nothing", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_pieces", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_feedback", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_feedback_apply", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_warning", .page = Page::Ai, .runs = Runs::Inline},
    {.name = "ai_compare_box", .page = Page::Ai, .runs = Runs::Inline},
});

// The table's row for a name, compared byte for byte (case matters).
constexpr std::optional<std::size_t> command_index(std::string_view name) {
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        if (COMMANDS[i].name == name) return i;
    }
    return std::nullopt;
}

// The page column a window label may call; none for any other label.
constexpr std::optional<Page> page_of_label(std::string_view label) {
    if (label == "settings") return Page::Settings;
    if (label == "ai") return Page::Ai;
    return std::nullopt;
}

constexpr bool may_call(Page column, std::string_view label) {
    const auto page = page_of_label(label);
    return page && (static_cast<std::uint8_t>(column) & static_cast<std::uint8_t>(*page)) != 0;
}

namespace detail {
constexpr bool names_unique() {
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        for (std::size_t j = i + 1; j < COMMANDS.size(); ++j) {
            if (COMMANDS[i].name == COMMANDS[j].name) return false;
        }
    }
    return true;
}
}  // namespace detail

static_assert(COMMANDS.size() == 42, "the pages speak 42 commands");
static_assert(detail::names_unique(), "a command name appears twice");

}  // namespace mirtel::bridge
