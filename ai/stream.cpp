/*
 * Turns a provider's HTTP answer into sink calls of kind "text", "cut", "error" and "done". Bytes
 * from the transport go through SseParser::feed, which cuts them into lines and events, applies
 * the size limits and returns StreamEvents; dispatch_events then passes these to the sink until an
 * end or a cancel. Answers with a status other than 200 are gathered as text and worded for the
 * user by http_error_text. stream_request ties these together, with one parser and one dispatch
 * state per request.
 */
#include "ai/stream.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "ai/json_text.h"
#include "config/diag.h"
#include "core/unicode.h"
#include "jsonread/reader.h"

namespace mirtel {
namespace {

using nlohmann::json;

// The result points into value and is valid only as long as that document is. Anything but an
// object gives null, so lookups can be chained without type checks.
const json* member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const json* string_member(const json& value, const char* key) {
    const json* found = member(value, key);
    return found && found->is_string() ? found : nullptr;
}

std::string with_name(std::string_view before, Provider provider, std::string_view after) {
    std::string out(before);
    out += display_name(provider);
    out += after;
    return out;
}

// Bytes that are not valid UTF-8 are decoded lossily and encoded again, so the result is always
// valid UTF-8. Valid input is only copied.
std::string lossy_utf8(std::string_view bytes) {
    if (unicode::is_utf8(bytes)) return std::string(bytes);
    return unicode::encode_utf8(unicode::decode_utf8_lossy(bytes));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

void ai_log(std::string_view text) {
    if (!diag::enabled()) return;
    diag::log(text);
    // The precision argument is needed because a string_view need not end in a zero byte.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// ----- Parser -----

std::vector<StreamEvent> SseParser::feed(std::string_view bytes) {
    std::vector<StreamEvent> out;
    // Once the stream has ended, later bytes are dropped without being stored.
    if (finished_) return out;
    pending_.append(bytes);
    while (!finished_) {
        // The search resumes where the last one stopped, so a long line arriving in many small
        // chunks is not scanned from its start each time.
        const std::size_t end = pending_.find('\n', std::max(line_start_, searched_));
        if (end == std::string::npos) {
            searched_ = pending_.size();
            // The limit must also hold for a line whose newline has not come yet; otherwise a
            // server that sends none could grow the buffer without end.
            if (pending_.size() - line_start_ > MAX_PENDING_LINE) too_large(out);
            break;
        }
        // This view points into pending_, which is why consumed bytes are erased only after the
        // loop.
        std::string_view line(pending_.data() + line_start_, end - line_start_);
        line_start_ = end + 1;
        searched_ = line_start_;
        if (line.size() > MAX_PENDING_LINE) {
            too_large(out);
            break;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // A blank line closes the event gathered so far.
        if (line.empty()) {
            end_event(out);
            continue;
        }
        // Other lines, such as "event:" fields and ":" comments, are skipped and do not end the
        // event.
        if (line.size() < 5 || !line.starts_with("data:")) continue;
        line.remove_prefix(5);
        if (line.starts_with(' ')) line.remove_prefix(1);
        // Several data lines of one event are joined by a newline, as server-sent events require.
        if (!data_.empty()) data_ += '\n';
        if (unicode::is_utf8(line)) {
            data_ += line;
        } else {
            data_ += lossy_utf8(line);
        }
        // too_large sets finished_, which ends the loop and frees the buffers below.
        if (data_.size() > MAX_EVENT_DATA) too_large(out);
    }
    if (finished_) {
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(pending_);
        std::string().swap(data_);
        line_start_ = searched_ = 0;
    } else if (line_start_ > 0) {
        // Example: "data: a\nda" leaves line_start_ at 8 and searched_ at 10. After the erase
        // pending_ is "da", searched_ is 2 and line_start_ is 0, so the next search starts after
        // "da".
        pending_.erase(0, line_start_);
        searched_ -= line_start_;
        line_start_ = 0;
    }
    return out;
}

void SseParser::too_large(std::vector<StreamEvent>& out) {
    add_final(StreamEvent::error(with_name("Câu trả lời của ", provider_, " quá lớn nên đã dừng.")),
              out);
}

void SseParser::add_text(std::string_view text, std::vector<StreamEvent>& out) {
    if (text.empty() || finished_) return;
    // Comparing with the room left avoids a sum that could overflow. The subtraction cannot wrap,
    // because text_bytes_ grows only after this test. A piece that does not fit is dropped whole.
    if (text.size() > MAX_ANSWER_TEXT - text_bytes_) {
        too_large(out);
        return;
    }
    text_bytes_ += text.size();
    out.push_back(StreamEvent::make_text(std::string(text)));
}

// A cut is reported once and does not finish the stream, so a closing event can still follow.
void SseParser::add_cut(std::vector<StreamEvent>& out) {
    if (cut_sent_ || finished_) return;
    cut_sent_ = true;
    out.push_back(StreamEvent::cut());
}

// The first closing event wins; setting finished_ here makes the add functions ignore whatever
// comes later.
void SseParser::add_final(StreamEvent event, std::vector<StreamEvent>& out) {
    if (finished_) return;
    finished_ = true;
    out.push_back(std::move(event));
}

void SseParser::end_event(std::vector<StreamEvent>& out) {
    if (data_.empty() || finished_) {
        data_.clear();
        return;
    }
    // The [DONE] marker is not JSON, so it has to be caught before the data is read as a document.
    if (unicode::trim_utf8(data_) == "[DONE]") {
        add_final(StreamEvent::done(), out);
    } else {
        read_event(data_, out);
    }
    data_.clear();  // keeps its buffer for the next event
}

void SseParser::read_event(std::string_view data, std::vector<StreamEvent>& out) {
    // The events are owned by the temporary vector, which lives for the whole loop, so a closing
    // event can be moved out of it. Events after a closing one are ignored.
    for (StreamEvent& event : read_event_data(provider_, data)) {
        switch (event.kind) {
            case StreamEvent::Kind::Text:
                add_text(event.text, out);
                break;
            case StreamEvent::Kind::Cut:
                add_cut(out);
                break;
            case StreamEvent::Kind::Done:
            case StreamEvent::Kind::Error:
                add_final(std::move(event), out);
                break;
        }
    }
}

// ----- Dispatch -----

void dispatch_events(const std::vector<StreamEvent>& events, DispatchState& state,
                     const EventSink& sink) {
    for (const StreamEvent& event : events) {
        // Tested before each event, so a cancel made while the sink runs stops the rest of the
        // batch.
        if (state.finished || state.cancel.cancelled()) return;
        switch (event.kind) {
            case StreamEvent::Kind::Text:
                sink("text", event.text);
                break;
            case StreamEvent::Kind::Cut:
                ai_log("AI " + std::string(name(state.provider)) +
                       ": câu trả lời bị cắt (quá dài)");
                sink("cut", "");
                break;
            case StreamEvent::Kind::Error:
                ai_log("AI " + std::string(name(state.provider)) +
                       ": nhà cung cấp báo lỗi giữa chừng");
                // Set before the sink is called, and kept in the caller's state, so later batches
                // are stopped as well.
                state.finished = true;
                sink("error", event.text);
                break;
            case StreamEvent::Kind::Done:
                state.finished = true;
                sink("done", "");
                break;
        }
    }
}

// ----- Error texts -----

std::optional<std::string> error_body_message(std::string_view text) {
    const json parsed = parse_json(unicode::trim_utf8(text));
    if (parsed.is_discarded()) return std::nullopt;
    const json* value = &parsed;
    // Some bodies wrap the error object in an array; only its first element is read.
    if (value->is_array()) {
        if (value->empty()) return std::nullopt;
        value = &(*value)[0];
    }
    // An "error" key decides alone: if it holds neither a string nor an object with a string
    // message, the result is empty, even when a top-level message exists.
    const json* error = member(*value, "error");
    if (!error) {
        // {"object": "error", "message": …}, as some OpenAI-compatible servers send.
        const json* object = string_member(*value, "object");
        const json* message = string_member(*value, "message");
        if (!object || object->get_ref<const std::string&>() != "error" || !message)
            return std::nullopt;
        return message->get<std::string>();
    }
    if (error->is_string()) return error->get<std::string>();
    if (const json* message = string_member(*error, "message")) return message->get<std::string>();
    return std::nullopt;
}

std::string http_error_text(Provider provider, std::uint32_t status, std::string_view body) {
    const std::string d(display_name(provider));
    const std::string code = std::to_string(status);
    // Cloud is answered entirely inside this branch: a fixed text for 401, then the server's own
    // message, then a general text with the code.
    if (provider == Provider::Cloud) {
        if (status == 401)
            return "Máy này chưa đăng nhập tài khoản Mirtel (hoặc đã bị đăng xuất): đăng nhập ở "
                   "Cài đặt → Tài khoản.";
        const json parsed = parse_json(unicode::trim_utf8(body));
        if (const json* message = string_member(parsed, "message")) {
            // A blank message would leave the user with nothing to read.
            const std::string& text = message->get_ref<const std::string&>();
            if (!unicode::trim_utf8(text).empty()) return text;
        }
        return "Mirtel Cloud gặp lỗi (mã " + code + "). Thử lại sau.";
    }

    const std::string lower = unicode::to_lower_utf8(lossy_utf8(body));
    const bool quota_words = contains(lower, "credit balance") ||
                             contains(lower, "insufficient_quota") || contains(lower, "billing") ||
                             contains(lower, "exceeded your current quota");
    // Must come before the tests by status, which would word it differently: a 429 whose body has
    // "insufficient_quota" means no money left, while a plain 429 may just mean sending too fast.
    if (quota_words && (status == 400 || status == 402 || status == 403 || status == 429))
        return "Tài khoản " + d + " đã hết tiền hoặc hết hạn mức. Nạp thêm ở trang của " + d +
               ", hoặc chọn Mirtel Cloud trong Cài đặt → AI.";
    const std::optional<std::string> message = error_body_message(body);
    if (status == 400) {
        if (!message) return d + " từ chối yêu cầu (mã 400).";
        // A 400 whose message mentions "model" in any letter case is worded as a wrong model name.
        if (contains(unicode::to_lower_utf8(*message), "model"))
            return d + " không nhận tên model này (" + *message + ").";
        return d + " từ chối yêu cầu: " + *message;
    }
    if (status == 401 || status == 403)
        return "Khóa API của " + d + " không đúng hoặc đã bị thu hồi. Kiểm tra trong Cài đặt → AI.";
    if (status == 402 || status == 429)
        return d +
               " báo hết hạn mức hoặc gửi quá nhanh. Đợi một lát, hoặc kiểm tra tài khoản/hạn "
               "mức ở " +
               d + ".";
    if (status == 404) return d + " không có model này: kiểm tra tên model trong Cài đặt → AI.";
    if (status >= 500 && status <= 599)
        return "Máy chủ " + d + " đang lỗi hoặc quá tải (mã " + code + "). Thử lại sau.";
    if (message) return d + " trả lỗi " + code + ": " + *message;
    return d + " trả lỗi " + code + ".";
}

// ----- Collecting -----

EventSink collect_event(CollectedAnswer& answer) {
    // The sink holds a reference, so answer must outlive it. Text is appended piece by piece and
    // stays there if an error follows; "done" needs no action.
    return [&answer](std::string_view kind, std::string_view text) {
        if (kind == "text") {
            answer.text += text;
        } else if (kind == "error") {
            answer.error = std::string(text);
        } else if (kind == "cut") {
            answer.cut = true;
        }
    };
}

std::string_view cut_notice() {
    return "Bài dài quá giới hạn của AI nên bị cắt ở cuối. Xem lại đoạn cuối, hoặc chia nhỏ.";
}

// ----- Sending -----

void stream_request(HttpTransport& transport, UsageCounts& counts, const HttpRequest& request,
                    Provider provider, const CancelToken& cancel, const EventSink& sink) {
    CountsMap taken;
    if (provider == Provider::Cloud) taken = counts.take();

    // The request is copied only when counts are to be added. with_counts is declared out here
    // because to_send may point at it during the send.
    const HttpRequest* to_send = &request;
    HttpRequest with_counts;
    if (!taken.empty()) {
        // The false argument turns off exceptions: a body that does not parse comes back discarded
        // and the request goes out unchanged.
        json body = json::parse(request.body, nullptr, false);
        if (!body.is_discarded() && body.is_object()) {
            body["counts"] = json::parse(UsageCounts::to_json(taken));
            with_counts = request;
            with_counts.body = json_text(body);
            to_send = &with_counts;
        }
    }

    SseParser parser(provider);
    DispatchState state{.provider = provider, .cancel = cancel, .finished = false};
    std::string error_body;
    const auto sent =
        transport.send("POST", *to_send, cancel, [&](std::uint32_t status, std::string_view bytes) {
            if (status == 200) {
                dispatch_events(parser.feed(bytes), state, sink);
            } else if (error_body.size() <= MAX_ERROR_BODY) {
                error_body.append(bytes);
            }
        });

    const std::string provider_name(name(provider));
    if (sent) {
        const std::uint32_t status = sent.value();
        if (status == 200) {
            // The first newline ends a last line that came without one, and the second makes the
            // blank line that closes its event. A body ending in a bare data line is therefore
            // still read.
            std::vector<StreamEvent> last = parser.feed("\n\n");
            // A body may end with no closing event, as after a Gemini STOP. Done is added then, so
            // that the sink learns of the end.
            if (!parser.finished()) {
                parser.mark_finished();
                last.push_back(StreamEvent::done());
            }
            dispatch_events(last, state, sink);
            return;
        }
        ai_log("AI " + provider_name + ": máy chủ trả mã " + std::to_string(status));
        // The collected body may stop in the middle of a character, hence the lossy conversion.
        sink("error", http_error_text(provider, status, lossy_utf8(error_body)));
        return;
    }
    const HttpError& error = sent.error();
    // A cancelled send reports nothing more to the sink.
    if (error.kind == HttpError::Kind::Cancelled) return;
    ai_log("AI " + provider_name + ": lỗi mạng (" + error.text + ")");
    // The counts taken for this request are put back after a network failure, so they are not lost
    // with it.
    if (!taken.empty()) counts.restore(taken);
    std::string message;
    if (provider == Provider::Cloud) {
        message =
            "Không kết nối được tới Mirtel Cloud (" + error.text + "). Kiểm tra mạng rồi thử lại.";
    } else if (provider == Provider::Custom) {
        // For a custom server the host and port are shown, since the user set that address and can
        // correct it.
        message = "Không kết nối được tới " + request.host + ":" + std::to_string(request.port) +
                  " (" + error.text +
                  "). Kiểm tra máy chủ (9Router, Ollama…) đang chạy và địa chỉ trong Cài đặt → AI "
                  "đúng.";
    } else {
        message = "Không kết nối được tới " + std::string(display_name(provider)) + " (" +
                  error.text + "). Kiểm tra mạng.";
    }
    sink("error", message);
}

}  // namespace mirtel
