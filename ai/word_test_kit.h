// A Word document for tests: a list of Word positions, each with the text Word
// reports for it, behind the WordDocument seam. It records every call, can fail
// the n-th call of a kind, and can lie about range texts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/word.h"
#include "core/unicode.h"

namespace mirtel::test {

// One position per character; "\r\a" (an end-of-cell mark) is one position and
// "\x01" stands for a hidden position (one that reports no text).
inline std::vector<std::string> word_positions(std::string_view text) {
    std::vector<std::string> out;
    const std::u32string cps = unicode::decode_utf8_lossy(text);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\a') {
            out.emplace_back("\r\a");
            ++i;
        } else if (cps[i] == U'\x01') {
            out.emplace_back();
        } else {
            std::string one;
            unicode::append_utf8(one, cps[i]);
            out.push_back(std::move(one));
        }
    }
    return out;
}

class FakeWordDocument : public WordDocument {
  public:
    FakeWordDocument(std::string_view text, std::int64_t start, std::int64_t end)
        : positions_(word_positions(text)), start_(start), end_(end) {}

    // Call kinds: "selection", "document", "read", "write", "undo start",
    // "undo end", "select". The n-th call (from 1) of the kind fails.
    void fail(std::string kind, int nth, ComError error = {.code = -2147467259, .text = "E"}) {
        failures_[{std::move(kind), nth}] = std::move(error);
    }
    // What Selection.Text reports instead of the document's text.
    std::optional<std::string> selection_text;
    // A range text to report instead of the truth (nothing: the truth).
    std::function<std::optional<std::string>(std::int64_t, std::int64_t)> lie;

    const std::vector<std::string>& calls() const { return calls_; }
    int count(std::string_view kind) const {
        const auto found = counts_.find(std::string(kind));
        return found == counts_.end() ? 0 : found->second;
    }
    std::string text(std::int64_t a, std::int64_t b) const {
        std::string out;
        for (std::int64_t p = a; p < b && p < size(); ++p) out += positions_[p];
        return out;
    }
    std::string text() const { return text(0, size()); }
    std::int64_t size() const { return static_cast<std::int64_t>(positions_.size()); }

    ComResult<Selection> selection() override {
        if (auto e = failed("selection", "selection")) return fail_with(*e);
        return Selection{.start = start_,
                         .end = end_,
                         .text = selection_text ? *selection_text : text(start_, end_)};
    }
    ComResult<Done> open_document() override {
        if (auto e = failed("document", "document")) return fail_with(*e);
        return Done{};
    }
    ComResult<std::string> range_text(std::int64_t a, std::int64_t b) override {
        if (auto e = failed("read", "read " + span(a, b))) return fail_with(*e);
        if (lie) {
            if (auto told = lie(a, b)) return *told;
        }
        return text(a, b);
    }
    ComResult<Done> set_range_text(std::int64_t a, std::int64_t b,
                                   std::string_view value) override {
        if (auto e = failed("write", "write " + span(a, b) + " " + std::string(value)))
            return fail_with(*e);
        const std::vector<std::string> put = word_positions(value);
        positions_.erase(positions_.begin() + a, positions_.begin() + b);
        positions_.insert(positions_.begin() + a, put.begin(), put.end());
        return Done{};
    }
    bool start_undo_record() override { return !failed("undo start", "undo start"); }
    ComResult<Done> end_undo_record() override {
        if (auto e = failed("undo end", "undo end")) return fail_with(*e);
        return Done{};
    }
    ComResult<Done> set_selection(std::int64_t a, std::int64_t b) override {
        if (auto e = failed("select", "select " + span(a, b))) return fail_with(*e);
        start_ = a;
        end_ = b;
        return Done{};
    }
    std::pair<std::int64_t, std::int64_t> selected() const { return {start_, end_}; }

  private:
    static std::string span(std::int64_t a, std::int64_t b) {
        return std::to_string(a) + " " + std::to_string(b);
    }
    static Failure<ComError> fail_with(const ComError& e) { return mirtel::fail(e); }
    std::optional<ComError> failed(const std::string& kind, std::string call) {
        calls_.push_back(std::move(call));
        const int nth = ++counts_[kind];
        const auto found = failures_.find({kind, nth});
        if (found == failures_.end()) return std::nullopt;
        return found->second;
    }

    std::vector<std::string> positions_;
    std::int64_t start_;
    std::int64_t end_;
    std::vector<std::string> calls_;
    std::map<std::string, int> counts_;
    std::map<std::pair<std::string, int>, ComError> failures_;
};

}  // namespace mirtel::test
