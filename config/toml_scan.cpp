#include "config/toml_scan.h"

#include <cstdio>
#include <vector>

#include "core/unicode.h"

namespace mirtel {

namespace {

using Kind = TomlRefusal::Kind;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

enum class Mode : std::uint8_t {
    Code,          // keys, values, punctuation
    Comment,       // from '#' to the end of the line
    Basic,         // "..."
    Literal,       // '...'
    MultiBasic,    // """..."""
    MultiLiteral,  // '''...'''
};

// What the scanner expects next outside strings: a key (whose dotted parts count
// as levels) or a value (whose brackets do).
enum class Expect : std::uint8_t { Key, Value };

// One open '[' or '{' of a value.
struct Frame {
    bool table = false;   // '{': keys come next after it and after each ','
    int level = 0;        // levels inside it
    int outer_value = 0;  // the value level to return to once it closes
};

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text), out_(text) {}

    Result<std::string, TomlRefusal> run() {
        if (text_.size() > MAX_TOML_BYTES) return fail(TomlRefusal{.kind = Kind::TooLarge});
        std::size_t at = text_.substr(0, BOM.size()) == BOM ? BOM.size() : 0;
        while (at < text_.size()) {
            char32_t c;
            const std::size_t n = unicode::decode_utf8_char(text_, at, c);
            if (n == 0) return fail(refusal(Kind::NotUtf8, 0));
            if (!allowed_control(c, at)) return fail(refusal(Kind::ControlCharacter, c));
            if (!step(c, at)) return fail(std::move(refused_));
            if (c == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
            at += n;
        }
        return std::move(out_);
    }

  private:
    // TOML allows tab and line ends only; CR only as part of CR LF.
    bool allowed_control(char32_t c, std::size_t at) const {
        if (c >= 0x20 && c != 0x7F) return true;
        if (c == '\t' || c == '\n') return true;
        return c == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n';
    }

    TomlRefusal refusal(Kind kind, char32_t c) const {
        return {.kind = kind, .line = line_, .column = column_, .character = c};
    }

    bool refuse(Kind kind, char32_t c) {
        refused_ = refusal(kind, c);
        return false;
    }

    bool next_is(std::size_t at, std::string_view s) const {
        return text_.substr(at, s.size()) == s;
    }

    // The character at `at` (decoded as `c`) in the current mode; false when refused.
    bool step(char32_t c, std::size_t at) {
        if (skip_in_string_ > 0) {
            --skip_in_string_;
            return true;
        }
        switch (mode_) {
            case Mode::Comment:
                if (c == '\n' || c == '\r') {
                    mode_ = Mode::Code;
                    return code(c, at);
                }
                // Every byte of the character becomes a space; the column count is
                // in characters and so unchanged for what follows.
                for (std::size_t i = at; i < at + utf8_length(c); ++i) out_[i] = ' ';
                return true;
            case Mode::Basic:
            case Mode::MultiBasic:
                if (escaped_) {
                    escaped_ = false;
                    if (c == '\n') end_line_in_string();
                    return true;
                }
                if (c == '\\') {
                    escaped_ = true;
                    return true;
                }
                if (mode_ == Mode::Basic) {
                    if (c == '"') mode_ = Mode::Code;
                    if (c == '\n') end_line_in_string();
                } else if (c == '"' && next_is(at, "\"\"\"")) {
                    close_multi(at, '"');
                }
                return true;
            case Mode::Literal:
                if (c == '\'') mode_ = Mode::Code;
                if (c == '\n') end_line_in_string();
                return true;
            case Mode::MultiLiteral:
                if (c == '\'' && next_is(at, "'''")) close_multi(at, '\'');
                return true;
            case Mode::Code:
                return code(c, at);
        }
        return true;
    }

    static std::size_t utf8_length(char32_t c) {
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }

    // A single-line string does not go on past its line (toml++ says so); the
    // scanner takes the line end as code again.
    void end_line_in_string() {
        mode_ = Mode::Code;
        escaped_ = false;
        new_line();
    }

    // The closing quotes of a multi-line string, and up to two more of the same
    // that still belong to its content: skipped here by counting them off.
    void close_multi(std::size_t at, char quote) {
        std::size_t run = 0;
        while (at + run < text_.size() && text_[at + run] == quote && run < 5) ++run;
        skip_ = run - 1;
        mode_ = Mode::Code;
    }

    void new_line() {
        if (!frames_.empty()) return;  // an array may go on over several lines
        expect_ = Expect::Key;
        parts_ = 0;
        in_part_ = false;
        line_start_ = true;
        in_header_ = false;
    }

    int base_level() const {
        if (frames_.empty()) return in_header_ ? header_extra_ : header_level_;
        return frames_.back().level;
    }

    bool check_level(int level) {
        if (level > MAX_TOML_DEPTH) return refuse(Kind::TooDeep, 0);
        return true;
    }

    // A key part begins (a bare character or a quote) unless one is going on.
    bool key_part() {
        if (expect_ != Expect::Key || in_part_) return true;
        in_part_ = true;
        ++parts_;
        return check_level(base_level() + parts_);
    }

    bool open(bool table) {
        const int outer = expect_ == Expect::Value ? value_level_ : base_level() + parts_;
        const Frame frame{.table = table, .level = outer + 1, .outer_value = outer};
        if (!check_level(frame.level)) return false;
        frames_.push_back(frame);
        if (table) {
            expect_ = Expect::Key;
            parts_ = 0;
            in_part_ = false;
        } else {
            expect_ = Expect::Value;
            value_level_ = frame.level;
        }
        return true;
    }

    void close() {
        if (frames_.empty()) return;
        value_level_ = frames_.back().outer_value;
        frames_.pop_back();
        expect_ = Expect::Value;
    }

    bool code(char32_t c, std::size_t at) {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        const bool was_line_start = line_start_;
        if (c != ' ' && c != '\t') line_start_ = false;
        switch (c) {
            case ' ':
            case '\t':
            case '\r':
                if (expect_ == Expect::Key) in_part_ = false;
                return true;
            case '\n':
                new_line();
                return true;
            case '#':
                mode_ = Mode::Comment;
                out_[at] = ' ';
                return true;
            case '"':
            case '\'': {
                const bool multi = next_is(at, c == '"' ? "\"\"\"" : "'''");
                if (!key_part()) return false;
                in_part_ = false;  // a quoted part ends with its closing quote
                if (multi) {
                    mode_ = c == '"' ? Mode::MultiBasic : Mode::MultiLiteral;
                    skip_in_string_ = 2;
                } else {
                    mode_ = c == '"' ? Mode::Basic : Mode::Literal;
                }
                return true;
            }
            case '.':
                if (expect_ == Expect::Key) in_part_ = false;
                return true;
            case '=':
                if (expect_ == Expect::Key) {
                    value_level_ = base_level() + parts_;
                    expect_ = Expect::Value;
                    parts_ = 0;
                    in_part_ = false;
                }
                return true;
            case '[':
                if (was_line_start && frames_.empty() && expect_ == Expect::Key) {
                    if (!in_header_) {
                        header_extra_ = 0;
                        in_header_ = true;
                        parts_ = 0;
                        in_part_ = false;
                        line_start_ = true;  // "[[" opens an array of tables
                        return true;
                    }
                    // The second '[' of "[[": the tables of the array are one level
                    // further down.
                    header_extra_ = 1;
                    line_start_ = false;
                    return true;
                }
                return open(false);
            case '{':
                return open(true);
            case ']':
                if (in_header_ && frames_.empty()) {
                    header_level_ = parts_ + header_extra_;
                    in_header_ = false;
                    expect_ = Expect::Value;  // nothing but a comment may follow
                    parts_ = 0;
                    return true;
                }
                close();
                return true;
            case '}':
                close();
                return true;
            case ',':
                if (!frames_.empty() && frames_.back().table) {
                    expect_ = Expect::Key;
                    parts_ = 0;
                    in_part_ = false;
                } else if (!frames_.empty()) {
                    value_level_ = frames_.back().level;
                }
                return true;
            default:
                if (c >= 0x80) return refuse(Kind::NonAscii, c);
                if (c == ']' || c == '}') return true;
                return key_part();
        }
    }

    std::string_view text_;
    std::string out_;
    TomlRefusal refused_{};
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    Mode mode_ = Mode::Code;
    bool escaped_ = false;
    std::size_t skip_ = 0;            // closing quotes still to pass over
    std::size_t skip_in_string_ = 0;  // the rest of a multi-line string's opening
    Expect expect_ = Expect::Key;
    bool line_start_ = true;
    bool in_header_ = false;
    int header_extra_ = 0;
    int header_level_ = 0;  // levels of the table the last header opened
    int parts_ = 0;         // parts of the key (or header) being read
    bool in_part_ = false;
    int value_level_ = 0;
    std::vector<Frame> frames_;
};

std::string hex(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

}  // namespace

std::string TomlRefusal::text() const {
    std::string out;
    switch (kind) {
        case Kind::TooLarge:
            return "file lớn hơn " + std::to_string(MAX_TOML_BYTES / (1024 * 1024)) + " MiB";
        case Kind::NotUtf8:
            out = "nội dung không phải UTF-8";
            break;
        case Kind::ControlCharacter:
            out = "ký tự điều khiển " + hex(character);
            break;
        case Kind::NonAscii:
            out = "ký tự ";
            if (unicode::is_alphabetic(character)) {
                out += "«";
                unicode::append_utf8(out, character);
                out += "»";
            } else {
                out += hex(character);
            }
            out += " ngoài chuỗi và chú thích";
            break;
        case Kind::TooDeep:
            out = "lồng sâu quá " + std::to_string(MAX_TOML_DEPTH) + " tầng";
            break;
    }
    out += " ở dòng " + std::to_string(line) + ", cột " + std::to_string(column);
    return out;
}

Result<std::string, TomlRefusal> scan_toml(std::string_view text) { return Scanner(text).run(); }

}  // namespace mirtel
