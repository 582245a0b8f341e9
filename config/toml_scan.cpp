#include "config/toml_scan.h"

#include <array>
#include <cstdio>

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

// Bytes a string or comment passes over without a second look: printable ASCII
// but quotes and the backslash, and tab.
constexpr std::array<bool, 256> PLAIN_IN_TEXT = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x7F; ++b) plain[b] = b != '"' && b != '\'' && b != '\\';
    plain['\t'] = true;
    return plain;
}();

constexpr std::array<bool, 256> PLAIN_IN_COMMENT = [] {
    std::array<bool, 256> plain = PLAIN_IN_TEXT;
    plain['"'] = plain['\''] = plain['\\'] = true;
    return plain;
}();

constexpr std::array<bool, 256> BLANK = [] {
    std::array<bool, 256> blank{};
    blank[' '] = blank['\t'] = true;
    return blank;
}();

// Characters of a bare key or of a bare value (numbers, dates, true, inf).
constexpr std::array<bool, 256> BARE_KEY = [] {
    std::array<bool, 256> bare{};
    for (int b = '0'; b <= '9'; ++b) bare[b] = true;
    for (int b = 'a'; b <= 'z'; ++b) bare[b] = bare[b - 'a' + 'A'] = true;
    bare['_'] = bare['-'] = true;
    return bare;
}();
constexpr std::array<bool, 256> BARE_VALUE = [] {
    std::array<bool, 256> bare = BARE_KEY;
    bare['+'] = bare[':'] = bare['.'] = true;
    return bare;
}();

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    Result<std::string, TomlRefusal> run() {
        if (text_.size() > MAX_TOML_BYTES) return fail(TomlRefusal{.kind = Kind::TooLarge});
        out_.assign(text_);
        std::size_t at = text_.starts_with(BOM) ? BOM.size() : 0;
        while (at < text_.size()) {
            switch (mode_) {
                case Mode::Code:
                    at = code(at);
                    break;
                case Mode::Comment:
                    at = comment(at);
                    break;
                case Mode::Basic:
                case Mode::MultiBasic:
                case Mode::Literal:
                case Mode::MultiLiteral:
                    at = string(at);
                    break;
            }
            if (refused_) return fail(refusal());
        }
        return std::move(out_);
    }

  private:
    static constexpr std::size_t REFUSED = std::string_view::npos;

    std::size_t refuse(Kind kind, std::size_t at, char32_t c = 0) {
        refused_ = true;
        refused_kind_ = kind;
        refused_at_ = at;
        refused_char_ = c;
        return REFUSED;
    }

    // Line and column are worked out only for a refusal: the scan itself keeps
    // no count.
    TomlRefusal refusal() const {
        const std::string_view before = text_.substr(0, refused_at_);
        std::size_t line = 1, line_start = before.starts_with(BOM) ? BOM.size() : 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        std::size_t column = 1;
        for (std::size_t i = line_start; i < before.size(); ++i) {
            if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) ++column;
        }
        return {.kind = refused_kind_, .line = line, .column = column, .character = refused_char_};
    }

    // One character beyond ASCII; 0 when malformed. Vietnamese letters take two or
    // three bytes and are read here; the rest is left to the Unicode services.
    std::size_t decode(std::size_t at, char32_t& c) const {
        const auto byte = [&](std::size_t k) {
            return at + k < text_.size() ? static_cast<unsigned char>(text_[at + k]) : 0;
        };
        const unsigned char b0 = byte(0), b1 = byte(1);
        if (b0 >= 0xC2 && b0 <= 0xDF && (b1 & 0xC0) == 0x80) {
            c = (char32_t{b0} & 0x1F) << 6 | (b1 & 0x3F);
            return 2;
        }
        const unsigned char b2 = byte(2);
        if (b0 >= 0xE1 && b0 <= 0xEC && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            c = (char32_t{b0} & 0x0F) << 12 | char32_t{b1 & 0x3Fu} << 6 | (b2 & 0x3F);
            return 3;
        }
        return unicode::decode_utf8_char(text_, at, c);
    }

    // A byte that is neither plain text nor ASCII punctuation: a line end, a
    // control character or the start of a character beyond ASCII. Returns its
    // length, or REFUSED.
    std::size_t awkward(std::size_t at, bool ascii_only) {
        const auto b = static_cast<unsigned char>(text_[at]);
        if (b >= 0x80) {
            char32_t c;
            const std::size_t n = decode(at, c);
            if (n == 0) return refuse(Kind::NotUtf8, at);
            if (ascii_only) return refuse(Kind::NonAscii, at, c);
            return n;
        }
        // TOML allows tab and line ends only; CR only as part of CR LF.
        if (b == '\t' || b == '\n') return 1;
        if (b == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') return 1;
        if (b < 0x20 || b == 0x7F) return refuse(Kind::ControlCharacter, at, b);
        return 1;
    }

    // The first position from `at` on whose byte is not in `set`.
    std::size_t skip(std::size_t at, const std::array<bool, 256>& set) const {
        const char* p = text_.data() + at;
        const char* const end = text_.data() + text_.size();
        while (p < end && set[static_cast<unsigned char>(*p)]) ++p;
        return static_cast<std::size_t>(p - text_.data());
    }

    bool next_is(std::size_t at, std::string_view s) const {
        return text_.substr(at, s.size()) == s;
    }

    std::size_t comment(std::size_t at) {
        const std::size_t start = at;
        while (at < text_.size()) {
            at = skip(at, PLAIN_IN_COMMENT);
            if (at >= text_.size()) break;
            const auto b = static_cast<unsigned char>(text_[at]);
            if (b == '\n' || b == '\r') break;
            const std::size_t n = awkward(at, false);
            if (n == REFUSED) return REFUSED;
            at += n;
        }
        out_.replace(start, at - start, at - start, ' ');
        mode_ = Mode::Code;
        return at;
    }

    std::size_t string(std::size_t at) {
        const bool basic = mode_ == Mode::Basic || mode_ == Mode::MultiBasic;
        const bool multi = mode_ == Mode::MultiBasic || mode_ == Mode::MultiLiteral;
        const char quote = basic ? '"' : '\'';
        while (at < text_.size()) {
            at = skip(at, PLAIN_IN_TEXT);
            if (at >= text_.size()) break;
            const auto b = static_cast<unsigned char>(text_[at]);
            if (b == '\\' && basic) {
                // The escaped character is passed over, unless it is one the
                // checks below must see.
                ++at;
                if (at < text_.size()) {
                    const auto e = static_cast<unsigned char>(text_[at]);
                    if (PLAIN_IN_TEXT[e] || e == '"' || e == '\\') ++at;
                }
                continue;
            }
            if (b == static_cast<unsigned char>(quote)) {
                if (!multi) {
                    close_string(at);
                    return at + 1;
                }
                if (next_is(at, basic ? "\"\"\"" : "'''")) {
                    // The closing quotes, and up to two more that still belong
                    // to the content.
                    std::size_t run = 3;
                    while (run < 5 && at + run < text_.size() && text_[at + run] == quote) ++run;
                    close_string(at + run - 1);
                    return at + run;
                }
                ++at;
                continue;
            }
            if (b == '\n' && !multi) {
                // A single-line string does not go on past its line (toml++ says
                // so); the line end is code again.
                mode_ = Mode::Code;
                return at;
            }
            const std::size_t n = awkward(at, false);
            if (n == REFUSED) return REFUSED;
            at += n;
        }
        return at;
    }

    void close_string(std::size_t last_quote) {
        mode_ = Mode::Code;
        last_ = static_cast<unsigned char>(text_[last_quote]);
    }

    void new_line() {
        last_ = '\n';
        if (depth_ != 0) return;  // an array may go on over several lines
        expect_ = Expect::Key;
        parts_ = 0;
        in_part_ = false;
        line_start_ = true;
        in_header_ = false;
    }

    int base_level() const {
        if (depth_ == 0) return in_header_ ? header_extra_ : header_level_;
        return frames_[depth_ - 1].level;
    }

    // A key part begins (a bare character or a quote) unless one is going on.
    bool key_part() {
        if (expect_ != Expect::Key || in_part_) return true;
        in_part_ = true;
        ++parts_;
        return base_level() + parts_ <= MAX_TOML_DEPTH;
    }

    bool open(bool table) {
        const int outer = expect_ == Expect::Value ? value_level_ : base_level() + parts_;
        const Frame frame{.table = table, .level = outer + 1, .outer_value = outer};
        if (frame.level > MAX_TOML_DEPTH) return false;
        frames_[depth_++] = frame;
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
        if (depth_ == 0) return;
        value_level_ = frames_[--depth_].outer_value;
        expect_ = Expect::Value;
    }

    // Whether a quote after the byte `last_` opens a string. toml++ reads a bare
    // value up to the next space or punctuation, quotes included, before it says
    // the value is wrong ("a = x'é'" is read as one word): a quote glued to a bare
    // word starts no string, so what follows stays code and is checked as code.
    bool quote_opens_string() const {
        switch (last_) {
            case ' ':
            case '\t':
            case '\n':
            case '=':
            case '[':
            case '{':
            case ',':
                return true;
            case '.':
                return expect_ == Expect::Key;
            default:
                return false;
        }
    }

    // Code up to the next string or comment.
    std::size_t code(std::size_t at) {
        while (at < text_.size() && mode_ == Mode::Code) {
            at = code_byte(at);
            if (at == REFUSED) return REFUSED;
        }
        return at;
    }

    [[gnu::always_inline]] std::size_t code_byte(std::size_t at) {
        const auto b = static_cast<unsigned char>(text_[at]);
        const bool was_line_start = line_start_;
        if (b != ' ' && b != '\t') line_start_ = false;
        switch (b) {
            case ' ':
            case '\t':
                if (expect_ == Expect::Key) in_part_ = false;
                last_ = b;
                return skip(at + 1, BLANK);
            case '\r':
                return awkward(at, true) == REFUSED ? REFUSED : at + 1;
            case '\n':
                new_line();
                return at + 1;
            case '#':
                mode_ = Mode::Comment;
                out_[at] = ' ';
                return at + 1;
            case '"':
            case '\'': {
                if (!quote_opens_string()) break;
                if (!key_part()) return refuse(Kind::TooDeep, at);
                in_part_ = false;  // a quoted part ends with its closing quote
                if (next_is(at, b == '"' ? "\"\"\"" : "'''")) {
                    mode_ = b == '"' ? Mode::MultiBasic : Mode::MultiLiteral;
                    return at + 3;
                }
                mode_ = b == '"' ? Mode::Basic : Mode::Literal;
                return at + 1;
            }
            case '.':
                if (expect_ == Expect::Key) in_part_ = false;
                break;
            case '=':
                if (expect_ == Expect::Key) {
                    value_level_ = base_level() + parts_;
                    expect_ = Expect::Value;
                    parts_ = 0;
                    in_part_ = false;
                }
                break;
            case '[':
                if (was_line_start && depth_ == 0 && expect_ == Expect::Key) {
                    if (!in_header_) {
                        header_extra_ = 0;
                        in_header_ = true;
                        parts_ = 0;
                        in_part_ = false;
                        line_start_ = true;  // "[[" opens an array of tables
                    } else {
                        // The second '[' of "[[": the tables of the array are one
                        // level further down.
                        header_extra_ = 1;
                    }
                    break;
                }
                if (!open(false)) return refuse(Kind::TooDeep, at);
                break;
            case '{':
                if (!open(true)) return refuse(Kind::TooDeep, at);
                break;
            case ']':
                if (in_header_ && depth_ == 0) {
                    header_level_ = parts_ + header_extra_;
                    in_header_ = false;
                    expect_ = Expect::Value;  // nothing but a comment may follow
                    parts_ = 0;
                } else {
                    close();
                }
                break;
            case '}':
                close();
                break;
            case ',':
                if (depth_ != 0 && frames_[depth_ - 1].table) {
                    expect_ = Expect::Key;
                    parts_ = 0;
                    in_part_ = false;
                } else if (depth_ != 0) {
                    value_level_ = frames_[depth_ - 1].level;
                }
                break;
            default: {
                if (b >= 0x80 || b < 0x20 || b == 0x7F) {
                    return awkward(at, true) == REFUSED ? REFUSED : at + 1;
                }
                if (!key_part()) return refuse(Kind::TooDeep, at);
                // The rest of a bare word at once.
                const auto& bare = expect_ == Expect::Key ? BARE_KEY : BARE_VALUE;
                at = skip(at + 1, bare);
                last_ = static_cast<unsigned char>(text_[at - 1]);
                return at;
            }
        }
        last_ = b;
        return at + 1;
    }

    std::string_view text_;
    std::string out_;
    bool refused_ = false;
    Kind refused_kind_ = Kind::TooLarge;
    std::size_t refused_at_ = 0;
    char32_t refused_char_ = 0;
    Mode mode_ = Mode::Code;
    unsigned char last_ = '\n';  // the code byte before, as far as quotes care
    Expect expect_ = Expect::Key;
    bool line_start_ = true;
    bool in_header_ = false;
    int header_extra_ = 0;
    int header_level_ = 0;  // levels of the table the last header opened
    int parts_ = 0;         // parts of the key (or header) being read
    bool in_part_ = false;
    int value_level_ = 0;
    // Open brackets; each adds a level, so there are never more than the limit.
    std::array<Frame, MAX_TOML_DEPTH> frames_{};
    std::size_t depth_ = 0;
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
