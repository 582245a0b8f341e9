// One page call and its one-shot answer.
//
// The bridge builds an InvokeRequest for every POST /invoke/<name> and gives it to
// the dispatcher. The reply is answered exactly once: resolve or reject, from any
// thread. A reply dropped without an answer rejects the call itself with
// "Lỗi trong <command>; tiếp tục." and reports that line, so a page never waits
// on a body that lost its reply.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace mirtel::bridge {

// Ordered: a reply record keeps its fields in the order its command writes them.
using Json = nlohmann::ordered_json;

// The bytes of a call sent with another content type than JSON. No command takes
// one; the argument readers refuse it.
struct Bytes {
    std::string data;
};

using Payload = std::variant<Json, Bytes>;

struct Answer {
    bool ok = false;
    Json value;  // the result when ok, else the rejection text as a JSON string
};

using AnswerSink = std::function<void(Answer)>;

// Where failures that no page asked for go: standard error and the diagnostics log.
using Reporter = std::function<void(std::string_view)>;
void report_to_log(std::string_view line);

// "Lỗi trong {}; tiếp tục." for a command or task name.
std::string failure_text(std::string_view name);
// "Command {} not found": the answer to a name the dispatcher declines.
std::string not_found_text(std::string_view command);
// "Lệnh {} chưa có trong bản này.": a command whose body is not in this build.
std::string unbuilt_text(std::string_view command);

class InvokeReply {
  public:
    InvokeReply() = default;
    InvokeReply(std::string command, AnswerSink sink, Reporter report = report_to_log);
    InvokeReply(InvokeReply&& other) noexcept;
    InvokeReply& operator=(InvokeReply&& other) noexcept;
    InvokeReply(const InvokeReply&) = delete;
    InvokeReply& operator=(const InvokeReply&) = delete;
    ~InvokeReply();

    // The first answer goes to the page; any later one is ignored.
    void resolve(Json value);
    void reject(std::string text);
    // True until an answer was sent (or the reply was moved from).
    bool pending() const { return static_cast<bool>(sink_); }
    const std::string& command() const { return command_; }
    void set_reporter(Reporter report) { report_ = std::move(report); }

  private:
    void send(Answer answer);
    void drop_unanswered();

    std::string command_;
    AnswerSink sink_;
    Reporter report_;
};

struct InvokeRequest {
    std::string command;  // as the page wrote it
    Payload args;         // a JSON object; null counts as an object without keys
    std::string label;    // the calling window's label, from its token
    InvokeReply reply;
};

}  // namespace mirtel::bridge
