/*
 * Keeps one table for the tasks and one for the AI providers, with each row placed at its enum
 * value. Names, labels and instructions are read by indexing, while the parsers scan the same rows
 * for a matching name. A system prompt starts in run_prompt, which picks the own-request form or
 * the task form and then adds notes or swaps the target language. All tables are constant, so the
 * calls depend on no earlier call.
 */
#include "ai/tasks.h"

#include "core/unicode.h"
#include "prompts.inc"

namespace mirtel {
namespace {

struct TaskRow {
    TaskKind kind;
    std::string_view name;
    std::string_view label;
    bool takes_notes;
    std::string_view instruction;  // empty for Feedback
};

// The ToEnglish label ends in a space because label() appends the target language: "ja" gives
// "Dịch sang " + "tiếng Nhật".
constexpr std::array<TaskRow, TASK_COUNT> TASKS{{
    {TaskKind::Fix, "fix", "Sửa lỗi", false, PROMPT_task_fix},
    {TaskKind::Polite, "polite", "Viết hay hơn", false, PROMPT_task_polite},
    {TaskKind::Shorter, "shorter", "Rút gọn nội dung", false, PROMPT_task_shorter},
    {TaskKind::ToEnglish, "to-english", "Dịch sang ", false, PROMPT_task_to_english},
    {TaskKind::ToVietnamese, "to-vietnamese", "Dịch sang tiếng Việt", false,
     PROMPT_task_to_vietnamese},
    {TaskKind::Summary, "summary", "Tóm tắt ý chính", false, PROMPT_task_summary},
    {TaskKind::Reply, "reply", "Trả lời tin nhắn", true, PROMPT_task_reply},
    {TaskKind::Expand, "expand", "Mở ý thành bài", true, PROMPT_task_expand},
    {TaskKind::Feedback, "feedback", "Góp ý", true, {}},
}};

// Evaluated at compile time, because row() indexes without a search. A forgotten row breaks the
// build too: the array's last row would be zero-filled, so its kind would be 0 where 8 is due.
constexpr bool tasks_in_order() {
    for (std::size_t i = 0; i < TASKS.size(); ++i) {
        if (static_cast<std::size_t>(TASKS[i].kind) != i) return false;
    }
    return true;
}
static_assert(tasks_in_order(), "TASKS rows must follow the TaskKind values");

struct ProviderRow {
    Provider provider;
    std::string_view name;
    std::string_view display_name;
};

constexpr std::array<ProviderRow, PROVIDER_COUNT> PROVIDERS{{
    {Provider::Cloud, "cloud", "Mirtel Cloud"},
    {Provider::Anthropic, "anthropic", "Anthropic (Claude)"},
    {Provider::OpenAI, "openai", "OpenAI (ChatGPT)"},
    {Provider::Gemini, "gemini", "Google (Gemini)"},
    {Provider::Custom, "custom", "Máy chủ tùy chỉnh"},
}};

constexpr bool providers_in_order() {
    for (std::size_t i = 0; i < PROVIDERS.size(); ++i) {
        if (static_cast<std::size_t>(PROVIDERS[i].provider) != i) return false;
    }
    return true;
}
static_assert(providers_in_order(), "PROVIDERS rows must follow the Provider values");

// No range check here: the value must be a declared enumerator. Stored bytes get theirs in
// task_from_byte.
const TaskRow& row(TaskKind kind) { return TASKS[static_cast<std::size_t>(kind)]; }
const ProviderRow& row(Provider provider) { return PROVIDERS[static_cast<std::size_t>(provider)]; }

std::string trimmed(std::string_view text) { return std::string(unicode::trim_utf8(text)); }

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from == to) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Judges one code point at a time. â, ê and ô count although they lie in the Latin-1 range; à, é
// and ò, from the same range, do not.
bool is_vietnamese_only_letter(char32_t c) {
    switch (c) {
        case U'ă':
        case U'â':
        case U'đ':
        case U'ê':
        case U'ô':
        case U'ơ':
        case U'ư':
        case U'Ă':
        case U'Â':
        case U'Đ':
        case U'Ê':
        case U'Ô':
        case U'Ơ':
        case U'Ư':
            return true;
        default:
            return c >= 0x1EA0 && c <= 0x1EF9;
    }
}

}  // namespace

const Language& Language::by_code(std::string_view code) {
    if (code.size() == 2) {
        for (const Language& language : LANGUAGES) {
            if (language.code == code) return language;
        }
    }
    // The fallback is the first row, so English has to stay first in LANGUAGES.
    return LANGUAGES[0];
}

std::uint8_t task_byte(std::optional<TaskKind> task) {
    return task ? static_cast<std::uint8_t>(*task) : NO_TASK;
}

std::optional<TaskKind> task_from_byte(std::uint8_t byte) {
    // Must come before the cast: row() would index past the table with 9 or more. NO_TASK, 255, is
    // caught here as well.
    if (byte >= TASK_COUNT) return std::nullopt;
    return static_cast<TaskKind>(byte);
}

std::optional<TaskKind> parse_task(std::string_view name) {
    for (const TaskRow& task : TASKS) {
        if (task.name == name) return task.kind;
    }
    return std::nullopt;
}

std::string_view name(TaskKind kind) { return row(kind).name; }
bool takes_notes(TaskKind kind) { return row(kind).takes_notes; }

std::string label(TaskKind kind, std::string_view translate_to) {
    std::string out(row(kind).label);
    if (kind == TaskKind::ToEnglish) out += Language::by_code(translate_to).vietnamese_name;
    return out;
}

std::optional<Provider> parse_provider(std::string_view name) {
    for (const ProviderRow& provider : PROVIDERS) {
        if (provider.name == name) return provider.provider;
    }
    return std::nullopt;
}

std::string_view name(Provider provider) { return row(provider).name; }
std::string_view display_name(Provider provider) { return row(provider).display_name; }

std::string_view base_prompt_text() { return PROMPT_base; }
std::string_view editor_prompt_text() { return PROMPT_editor; }
std::string_view compose_prompt_text() { return PROMPT_compose; }
std::string_view task_instruction_text(TaskKind kind) { return row(kind).instruction; }

std::string system_prompt(TaskKind kind) {
    // Feedback has no instruction of its own; the editor prompt replaces both the base prompt and
    // the instruction.
    if (kind == TaskKind::Feedback) return trimmed(PROMPT_editor);
    return trimmed(PROMPT_base) + "\n\n" + trimmed(row(kind).instruction);
}

std::string request_prompt(std::string_view request) {
    return trimmed(PROMPT_base) + "\n\nThe user's request for this text: " + trimmed(request);
}

std::string run_prompt(std::optional<TaskKind> task, std::optional<std::string_view> request,
                       std::string_view translate_to) {
    // Without a task the request is the whole order. With one, the request counts only as notes,
    // and only if the task takes them.
    if (!task) return request_prompt(request.value_or(std::string_view()));
    std::string prompt = system_prompt(*task);
    if (takes_notes(*task) && request) {
        const std::string notes = trimmed(*request);
        // Notes of blanks alone trim to nothing and add no heading.
        if (!notes.empty()) prompt += "\n\nThe user's notes: " + notes;
        return prompt;
    }
    // Replaces across the assembled prompt, base text included, so the base prompt must not
    // contain "English". For "en" both words are equal and nothing changes.
    if (*task == TaskKind::ToEnglish)
        replace_all(prompt, "English", Language::by_code(translate_to).english_name);
    return prompt;
}

std::string compose_prompt() { return trimmed(PROMPT_compose); }

std::string user_message(std::string_view text) {
    std::string out;
    // The framing adds 7 + 8 = 15 bytes, so one allocation is enough.
    out.reserve(text.size() + 16);
    out += "<text>\n";
    out += text;
    out += "\n</text>";
    return out;
}

TaskKind translate_direction(std::string_view text) {
    // The first matching letter decides: in "Chúc mừng" ú is passed over and ừ gives ToEnglish.
    // Empty text falls through to ToVietnamese.
    for (char32_t c : unicode::decode_utf8_lossy(text)) {
        if (is_vietnamese_only_letter(c)) return TaskKind::ToEnglish;
    }
    return TaskKind::ToVietnamese;
}

}  // namespace mirtel
