#include "ai/word.h"

namespace mirtel {

std::string com_error_text(const ComError& error) { return error.text; }
std::string cell_normalise(std::string_view word_text) { return std::string(word_text); }
std::string compare_normalise(std::string_view word_text) { return std::string(word_text); }
std::string normalise_line_breaks(std::string_view text) { return std::string(text); }
std::u16string word_units(std::string_view) { return {}; }

std::optional<std::vector<WordEdit>> word_edits(std::string_view, std::string_view,
                                                std::string_view) {
    return std::nullopt;
}

std::optional<WordEdit> word_edits_overlap(const WordEdit& edit, std::span<const std::int64_t>) {
    return edit;
}

ComResult<std::optional<HiddenPositions>> word_probe_steps(std::int64_t, std::int64_t,
                                                           WordDocument&, std::int64_t) {
    return std::optional<HiddenPositions>{};
}

WordWayResult word_way(WordDocument&, std::string_view, std::string_view, const ReportLine&) {
    return SilentFallback{};
}

}  // namespace mirtel
