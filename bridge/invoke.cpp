/*
 * Builds the fixed answer texts and keeps the one-answer rule of InvokeReply. The sink doubles as
 * the state: while it is set the call is open, and answering or moving empties it. Destruction and
 * move assignment both go through drop_unanswered, so an open call is rejected and reported, not
 * lost.
 */
#include "bridge/invoke.h"

#include <iostream>
#include <utility>

#include "config/diag.h"

namespace mirtel::bridge {

void report_to_log(std::string_view line) {
    std::cerr << line << '\n';
    diag::log(line);
}

std::string failure_text(std::string_view name) {
    return "Lỗi trong " + std::string(name) + "; tiếp tục.";
}

std::string not_found_text(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string unbuilt_text(std::string_view command) {
    return "Lệnh " + std::string(command) + " chưa có trong bản này.";
}

InvokeReply::InvokeReply(std::string command, AnswerSink sink, Reporter report)
    : command_(std::move(command)), sink_(std::move(sink)), report_(std::move(report)) {}

InvokeReply::InvokeReply(InvokeReply&& other) noexcept
    : command_(std::move(other.command_)),
      sink_(std::exchange(other.sink_, nullptr)),
      report_(std::move(other.report_)) {}

InvokeReply& InvokeReply::operator=(InvokeReply&& other) noexcept {
    if (this != &other) {
        // The call this reply held so far must be rejected before its sink is overwritten.
        drop_unanswered();
        command_ = std::move(other.command_);
        sink_ = std::exchange(other.sink_, nullptr);
        report_ = std::move(other.report_);
    }
    return *this;
}

InvokeReply::~InvokeReply() { drop_unanswered(); }

void InvokeReply::drop_unanswered() {
    if (!sink_) return;
    try {
        auto text = failure_text(command_);
        if (report_) report_(text);
        send({.ok = false, .value = std::move(text)});
    } catch (...) {
        // A destructor must not throw; the page is left without an answer.
    }
}

void InvokeReply::resolve(Json value) { send({.ok = true, .value = std::move(value)}); }

void InvokeReply::reject(std::string text) { send({.ok = false, .value = std::move(text)}); }

void InvokeReply::send(Answer answer) {
    // Empties the member before the sink runs, so a sink that throws or comes back to this reply
    // can't cause a second answer.
    auto sink = std::exchange(sink_, nullptr);
    if (sink) sink(std::move(answer));
}

}  // namespace mirtel::bridge
