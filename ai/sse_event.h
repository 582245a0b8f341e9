// One server-sent event's data read by its provider's dialect, without building a
// JSON document: only the few fields a dialect uses are kept, so a stream of small
// events costs little more than scanning it. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks.h"

namespace mirtel {

struct StreamEvent {
    enum class Kind : std::uint8_t { Text = 0, Cut = 1, Done = 2, Error = 3 };
    Kind kind = Kind::Done;
    std::string text;  // the piece of answer, or the error message

    static StreamEvent make_text(std::string text) { return {Kind::Text, std::move(text)}; }
    static StreamEvent cut() { return {Kind::Cut, {}}; }
    static StreamEvent done() { return {Kind::Done, {}}; }
    static StreamEvent error(std::string message) { return {Kind::Error, std::move(message)}; }

    friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

// The events one data block carries, in order: texts, then a cut or a closing
// event. Data that is not one JSON value gives none; empty texts are left out.
// The stream's own rules (one cut, nothing after the end, size caps) are the
// parser's.
std::vector<StreamEvent> read_event_data(Provider provider, std::string_view data);

}  // namespace mirtel
