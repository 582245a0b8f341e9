// The editor's answer to the feedback task: an overall judgement and items that
// quote a place in the text, suggest a replacement and say why. Read strictly
// (a field named twice or of the wrong type makes the whole answer unreadable),
// checked against the original text, and applied for the items the user ticked.
// Line ends are compared and rebuilt with CR LF taken as LF. Pure.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirtel {

inline constexpr std::size_t MAX_FEEDBACK_ITEMS = 15;

struct Item {
    std::string kind;  // "spelling", "style" or "structure" once checked
    std::string quote;
    std::string suggest;
    std::string why;
    bool found = false;  // whether `quote` can be applied; always set by us

    friend bool operator==(const Item&, const Item&) = default;
};

struct Feedback {
    std::string overall;
    std::vector<Item> items;

    friend bool operator==(const Feedback&, const Feedback&) = default;
};

struct FeedbackEdit {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive, in the normalised original
    std::string replacement;
};

// CR LF → LF; a lone CR stays.
std::string normalise_line_ends(std::string_view text);

// One Feedback JSON value (an object, or an array of the field values in order)
// with nothing but white space after it; none when unreadable.
std::optional<Feedback> read_feedback_value(std::string_view json_text);
// A list of items by the same rules; none when any is unreadable.
std::optional<std::vector<Item>> read_items(std::string_view json_text);

// The feedback inside an AI answer (between its first "{" and last "}"), with at
// most 15 items, each checked; none when there is no readable object.
std::optional<Feedback> read_feedback(std::string_view original, std::string_view answer);

// The normalised original with the chosen, found items applied, earlier items first.
std::string apply_feedback(std::string_view original, const std::vector<Item>& items,
                           const std::vector<bool>& chosen);

nlohmann::ordered_json to_json(const Item& item);
nlohmann::ordered_json to_json(const Feedback& feedback);

}  // namespace mirtel
