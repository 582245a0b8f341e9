// The vocabulary of the AI assistant: writing tasks, AI sources, translation
// targets, and the prompts every run is assembled from. Pure.
//
// The stored prompts are our own English texts in ai/prompts/, embedded at build
// time; each is trimmed before use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirtel {

// The order is the order of the task list on the pages and the numbering of the
// AI bar's actions. A run with the user's own request has no task; stored in a
// byte, that is NO_TASK.
enum class TaskKind : std::uint8_t {
    Fix = 0,
    Polite = 1,
    Shorter = 2,
    ToEnglish = 3,  // into ai.translate_to, not always English
    ToVietnamese = 4,
    Summary = 5,
    Reply = 6,
    Expand = 7,
    Feedback = 8,
};
inline constexpr std::uint8_t NO_TASK = 255;
inline constexpr std::size_t TASK_COUNT = 9;

enum class Provider : std::uint8_t {
    Cloud = 0,
    Anthropic = 1,
    OpenAI = 2,
    Gemini = 3,
    Custom = 4,
};
inline constexpr std::size_t PROVIDER_COUNT = 5;

struct Language {
    std::string_view code;  // two lower-case ASCII letters
    std::string_view english_name;
    std::string_view vietnamese_name;

    // The row of that exact code; any other text gives English. Never fails.
    static const Language& by_code(std::string_view code);
};

inline constexpr std::array<Language, 9> LANGUAGES{{
    {.code = "en", .english_name = "English", .vietnamese_name = "tiếng Anh"},
    {.code = "zh", .english_name = "Simplified Chinese", .vietnamese_name = "tiếng Trung"},
    {.code = "ja", .english_name = "Japanese", .vietnamese_name = "tiếng Nhật"},
    {.code = "ko", .english_name = "Korean", .vietnamese_name = "tiếng Hàn"},
    {.code = "fr", .english_name = "French", .vietnamese_name = "tiếng Pháp"},
    {.code = "de", .english_name = "German", .vietnamese_name = "tiếng Đức"},
    {.code = "es", .english_name = "Spanish", .vietnamese_name = "tiếng Tây Ban Nha"},
    {.code = "ru", .english_name = "Russian", .vietnamese_name = "tiếng Nga"},
    {.code = "th", .english_name = "Thai", .vietnamese_name = "tiếng Thái"},
}};

// A task as stored in one byte (NO_TASK for none), and back; an unknown byte is none.
std::uint8_t task_byte(std::optional<TaskKind> task);
std::optional<TaskKind> task_from_byte(std::uint8_t byte);

// Exact, case-sensitive names; anything else is none.
std::optional<TaskKind> parse_task(std::string_view name);
std::string_view name(TaskKind kind);
// Whether the task reads the user's notes (reply, expand, feedback).
bool takes_notes(TaskKind kind);
// The Vietnamese label; the translation task names its target language.
std::string label(TaskKind kind, std::string_view translate_to);

std::optional<Provider> parse_provider(std::string_view name);
std::string_view name(Provider provider);
std::string_view display_name(Provider provider);

// The stored prompts, as embedded (each ends with one line feed).
std::string_view base_prompt_text();
std::string_view editor_prompt_text();
std::string_view compose_prompt_text();
std::string_view task_instruction_text(TaskKind kind);  // not for Feedback

// The system prompt of a task.
std::string system_prompt(TaskKind kind);
// The system prompt of the user's own request.
std::string request_prompt(std::string_view request);
// The system prompt of one run: own request, notes for reply, expand and feedback,
// and the target language for the translation task. A run with neither task nor
// request is refused before this is asked.
std::string run_prompt(std::optional<TaskKind> task, std::optional<std::string_view> request,
                       std::string_view translate_to);
// The compose prompt, trimmed.
std::string compose_prompt();

// The selected text framed for the model, byte for byte as captured.
std::string user_message(std::string_view text);

// ToEnglish when the text holds a letter only Vietnamese writes (ă â đ ê ô ơ ư in
// either case, or U+1EA0 to U+1EF9), else ToVietnamese. Latin-1 accents do not count.
TaskKind translate_direction(std::string_view text);

}  // namespace mirtel
