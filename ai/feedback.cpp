/*
 * Reads an editor's JSON answer into items, checks them against the original text and splices the
 * chosen replacements in. Reader takes parser events one at a time: key picks the slot for the
 * coming value, take_slot hands it out, and a stack of frames remembers the open containers. A
 * callback that returns false ends the read with no result. read_feedback then decides which
 * quotes can be applied, and apply_feedback acts only on those. Both compare normalised copies, so
 * offsets refer to the normalised original and not to the caller's text.
 */
#include "ai/feedback.h"

#include <algorithm>
#include <cstdint>

#include "core/unicode.h"
#include "jsonread/reader.h"

namespace mirtel {
namespace {

using nlohmann::json;

// What the next JSON value must be.
enum class Slot : std::uint8_t { Feedback, Items, Item, String, Bool, Any, Reject };

// The Array kinds of a record take fields by position, the Object kinds by key. Skip stands for an
// entire unknown subtree, however deep.
enum class FrameKind : std::uint8_t {
    FeedbackObject,
    FeedbackArray,
    ItemsArray,
    ItemObject,
    ItemArray,
    Skip,
};

struct Frame {
    FrameKind kind;
    std::size_t position = 0;  // arrays: index of the next value; Skip: nesting depth
    std::uint8_t seen = 0;     // objects: one bit per field already read
    Slot next = Slot::Any;     // objects: the slot of the value after the last key
    int field = -1;            // the field that value fills
};

// A SAX reader of Feedback or of a list of items, by the reading rules: absent
// fields take defaults, unknown keys are skipped with their value, a field named
// twice or of the wrong type stops the read, and an array may stand for a record.
class Reader {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // The root slot also picks the output: Items fills `items`, Feedback fills `feedback`.
    explicit Reader(Slot root) : root_(root) {}

    Feedback feedback;
    std::vector<Item> items;

    // Null and numbers fit no known field, so "overall": null stops the read, while null under an
    // unknown key is ignored.
    bool null() { return scalar(); }
    bool boolean(bool value) {
        if (skipping()) return true;
        const Slot slot = take_slot();
        if (slot == Slot::Any) return true;
        if (slot != Slot::Bool) return false;
        // A Bool slot only arises inside an item, so the list already has a last element.
        current_item().found = value;
        return true;
    }
    bool number_integer(number_integer_t) { return scalar(); }
    bool number_unsigned(number_unsigned_t) { return scalar(); }
    bool number_float(number_float_t, const string_t&) { return scalar(); }
    bool binary(binary_t&) { return scalar(); }
    bool string(string_t& value) {
        if (skipping()) return true;
        // Must run before string_target, which relies on the last_field_ set here.
        const Slot slot = take_slot();
        if (slot == Slot::Any) return true;
        if (slot != Slot::String) return false;
        *string_target() = std::move(value);
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name) {
        if (skipping()) return true;
        Frame& frame = frames_.back();
        const bool is_feedback = frame.kind == FrameKind::FeedbackObject;
        static constexpr std::string_view FEEDBACK_FIELDS[] = {"overall", "items"};
        static constexpr std::string_view ITEM_FIELDS[] = {"kind", "quote", "suggest", "why",
                                                           "found"};
        const std::string_view* fields = is_feedback ? FEEDBACK_FIELDS : ITEM_FIELDS;
        const int count = is_feedback ? 2 : 5;
        // Reset first, so an unknown key leaves the slot at Any and its value is skipped.
        frame.field = -1;
        frame.next = Slot::Any;
        for (int i = 0; i < count; ++i) {
            if (fields[i] != name) continue;
            // One bit per field: "why" is index 3, so its bit is 8, and a second "why" finds it
            // set.
            if (frame.seen & (1u << i)) return false;
            frame.seen = static_cast<std::uint8_t>(frame.seen | (1u << i));
            frame.field = i;
            frame.next = field_slot(is_feedback, i);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // The indices follow the name tables in key, the order of the array form and the switch in
    // string_target; reordering one means changing them all.
    static Slot field_slot(bool is_feedback, int field) {
        if (is_feedback) return field == 0 ? Slot::String : Slot::Items;
        return field == 4 ? Slot::Bool : Slot::String;
    }

    bool skipping() const { return !frames_.empty() && frames_.back().kind == FrameKind::Skip; }

    // Valid only after open has appended an item. Items do not nest, so the last one is the one
    // being read.
    Item& current_item() {
        std::vector<Item>& list = root_ == Slot::Items ? items : feedback.items;
        return list.back();
    }

    std::string* string_target() {
        const Frame& frame = frames_.back();
        // The only string slot of a Feedback is `overall`, so the kind of frame is enough and
        // last_field_ is not consulted.
        if (frame.kind == FrameKind::FeedbackObject || frame.kind == FrameKind::FeedbackArray)
            return &feedback.overall;
        Item& item = current_item();
        switch (last_field_) {
            case 0:
                return &item.kind;
            case 1:
                return &item.quote;
            case 2:
                return &item.suggest;
            // Only index 3 gets here: index 4 has a Bool slot, and string refuses it earlier.
            default:
                return &item.why;
        }
    }

    // The slot of the value now arriving, advancing the frame past it.
    Slot take_slot() {
        if (frames_.empty()) {
            // Only one root value is accepted.
            if (root_done_) return Slot::Reject;
            root_done_ = true;
            return root_;
        }
        Frame& frame = frames_.back();
        switch (frame.kind) {
            case FrameKind::FeedbackObject:
            case FrameKind::ItemObject: {
                const Slot slot = frame.next;
                last_field_ = frame.field;
                frame.next = Slot::Any;
                return slot;
            }
            case FrameKind::FeedbackArray: {
                const std::size_t i = frame.position++;
                // A third element is refused, but a short array is fine: ["ok"] sets `overall` and
                // leaves the items empty.
                return i < 2 ? field_slot(true, static_cast<int>(i)) : Slot::Reject;
            }
            case FrameKind::ItemArray: {
                const std::size_t i = frame.position++;
                last_field_ = static_cast<int>(i);
                return i < 5 ? field_slot(false, static_cast<int>(i)) : Slot::Reject;
            }
            case FrameKind::ItemsArray:
                return Slot::Item;
            case FrameKind::Skip:
                return Slot::Any;
        }
        return Slot::Reject;
    }

    bool scalar() {
        if (skipping()) return true;
        return take_slot() == Slot::Any;
    }

    bool open(bool object) {
        if (skipping()) {
            // Counts depth inside a skipped value. For {"a":[1]} under an unknown key, the object
            // pushes the frame with 1, the array raises it to 2, and the two closings bring it to
            // 0, where close pops it.
            ++frames_.back().position;
            return true;
        }
        switch (take_slot()) {
            case Slot::Any:
                frames_.push_back({.kind = FrameKind::Skip, .position = 1});
                return true;
            case Slot::Feedback:
                frames_.push_back(
                    {.kind = object ? FrameKind::FeedbackObject : FrameKind::FeedbackArray});
                return true;
            case Slot::Items:
                // The list itself must be an array; only records may take either form.
                if (object) return false;
                frames_.push_back({.kind = FrameKind::ItemsArray});
                return true;
            // The item is appended before its frame opens, so its fields have a place to go and an
            // empty record still yields an item with defaults.
            case Slot::Item:
                (root_ == Slot::Items ? items : feedback.items).emplace_back();
                frames_.push_back({.kind = object ? FrameKind::ItemObject : FrameKind::ItemArray});
                return true;
            default:
                return false;
        }
    }

    bool close() {
        if (frames_.empty()) return false;
        Frame& frame = frames_.back();
        // A Skip frame stays until its outermost container ends; other frames pop at once, as each
        // stands for a single container.
        if (frame.kind == FrameKind::Skip && --frame.position > 0) return true;
        frames_.pop_back();
        return true;
    }

    Slot root_;
    bool root_done_ = false;
    int last_field_ = -1;
    std::vector<Frame> frames_;
};

bool sax_read(std::string_view text, Reader& reader) { return sax_read_json(text, reader); }

// Any other kind, including one left empty because the field was absent, becomes "style" and does
// not reject the item.
std::string checked_kind(const std::string& kind) {
    if (kind == "spelling" || kind == "style" || kind == "structure") return kind;
    return "style";
}

}  // namespace

std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops only a CR directly before an LF, so CR CR LF becomes CR LF in this single pass.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::optional<Feedback> read_feedback_value(std::string_view json_text) {
    Reader reader(Slot::Feedback);
    if (!sax_read(json_text, reader)) return std::nullopt;
    return std::move(reader.feedback);
}

// Nothing is checked against a text here: `kind` and `found` come through as read, and `found` is
// false when absent.
std::optional<std::vector<Item>> read_items(std::string_view json_text) {
    Reader reader(Slot::Items);
    if (!sax_read(json_text, reader)) return std::nullopt;
    return std::move(reader.items);
}

std::optional<Feedback> read_feedback(std::string_view original, std::string_view answer) {
    // Cutting from the first to the last brace lets the answer carry prose around the object. A
    // stray brace in that prose widens the cut and normally makes it unreadable.
    const std::size_t open = answer.find('{');
    const std::size_t close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::optional<Feedback> feedback = read_feedback_value(answer.substr(open, close - open + 1));
    if (!feedback) return std::nullopt;
    if (feedback->items.size() > MAX_FEEDBACK_ITEMS) feedback->items.resize(MAX_FEEDBACK_ITEMS);

    const std::string text = normalise_line_ends(original);
    for (Item& item : feedback->items) {
        item.kind = checked_kind(item.kind);
        const std::string quote = normalise_line_ends(item.quote);
        const std::string suggest = normalise_line_ends(item.suggest);
        // Overwrites whatever the answer claimed. The quote must hold more than white space,
        // differ from its suggestion and occur in the text. The stored quote keeps its own line
        // ends, which is why apply_feedback normalises it again.
        item.found = !unicode::trim_utf8(quote).empty() && quote != suggest &&
                     text.find(quote) != std::string::npos;
    }
    return feedback;
}

std::string apply_feedback(std::string_view original, const std::vector<Item>& items,
                           const std::vector<bool>& chosen) {
    const std::string text = normalise_line_ends(original);
    std::vector<FeedbackEdit> edits;
    // The shorter list sets the limit, so items without a matching tick count as not chosen.
    const std::size_t count = std::min(items.size(), chosen.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!chosen[i] || !items[i].found) continue;
        const std::string quote = normalise_line_ends(items[i].quote);
        if (quote.empty()) continue;  // an empty quote would occur everywhere
        // Takes the first occurrence that no accepted edit overlaps. In "a b a", two items quoting
        // "a" get [0, 1) and [4, 5); a third finds no free place and is left out.
        for (std::size_t s = text.find(quote); s != std::string::npos;
             s = text.find(quote, s + quote.size())) {
            const std::size_t e = s + quote.size();
            // Ranges are half-open, so edits may touch: [0, 3) and [3, 5) are both kept.
            const bool free = std::all_of(
                edits.begin(), edits.end(),
                [&](const FeedbackEdit& edit) { return edit.start >= e || s >= edit.end; });
            if (free) {
                edits.push_back({s, e, normalise_line_ends(items[i].suggest)});
                break;
            }
        }
    }
    // Edits were accepted in item order, but the copy below runs from left to right. They are
    // disjoint and not empty, so no two starts are equal.
    std::sort(edits.begin(), edits.end(),
              [](const FeedbackEdit& x, const FeedbackEdit& y) { return x.start < y.start; });

    std::string out;
    // Offset in `text` up to which everything has been copied or replaced. For "teh cat" with [0,
    // 3) replaced by "the", it becomes 3 and the final append adds " cat".
    std::size_t copied = 0;
    for (const FeedbackEdit& edit : edits) {
        out.append(text, copied, edit.start - copied);
        out += edit.replacement;
        copied = edit.end;
    }
    // Without edits this copies the entire normalised text, so CR LF turns into LF even when
    // nothing was chosen.
    out.append(text, copied);
    return out;
}

nlohmann::ordered_json to_json(const Item& item) {
    return nlohmann::ordered_json{{"kind", item.kind},
                                  {"quote", item.quote},
                                  {"suggest", item.suggest},
                                  {"why", item.why},
                                  {"found", item.found}};
}

// Builds the list through the Item overload, so nested records keep their field order too.
nlohmann::ordered_json to_json(const Feedback& feedback) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const Item& item : feedback.items) items.push_back(to_json(item));
    return nlohmann::ordered_json{{"overall", feedback.overall}, {"items", std::move(items)}};
}

}  // namespace mirtel
