// The strict JSON reader. Recursion is bounded by the nesting limit, so the
// reader needs no explicit stack.
#include <iterator>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "formats/json.hpp"

namespace lorvex {

namespace {

// Containers nested this deep are refused; one level less is read.
constexpr std::size_t kMaxNestingLevels = 128;

bool is_json_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    EvalResult<Value> read_document() {
        skip_whitespace();
        LORVEX_TRY(Value value, read_value(0));
        skip_whitespace();
        if (pos_ != text_.size()) return error_at(pos_, "trailing characters after the JSON value");
        return value;
    }

  private:
    // The reason, then the 1-based line and column (in characters) of `at`.
    std::unexpected<EvalError> error_at(std::size_t at, std::string_view reason) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(text_[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        std::string message(reason);
        message += " at line " + std::to_string(line) + " column " + std::to_string(column);
        return invalid_json(std::move(message));
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (pos_ < text_.size() && is_json_whitespace(text_[pos_])) ++pos_;
    }

    // `levels` counts the containers enclosing this value.
    EvalResult<Value> read_value(std::size_t levels) {
        if (at_end()) return error_at(pos_, "unexpected end of input, expected a value");
        switch (peek()) {
            case '{':
                return read_object(levels + 1);
            case '[':
                return read_array(levels + 1);
            case '"': {
                LORVEX_TRY(std::string text, read_string());
                return Value::string(std::move(text));
            }
            case 't':
                return read_literal("true", Value::boolean(true));
            case 'f':
                return read_literal("false", Value::boolean(false));
            case 'n':
                return read_literal("null", Value::null());
            default:
                if (peek() == '-' || is_digit(peek())) return read_number();
                return error_at(pos_, "expected a value");
        }
    }

    EvalResult<Value> read_literal(std::string_view word, Value value) {
        if (text_.substr(pos_, word.size()) != word) return error_at(pos_, "expected a value");
        pos_ += word.size();
        return value;
    }

    EvalResult<Value> read_number() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (at_end() || !is_digit(peek())) return error_at(pos_, "invalid number");
        if (peek() == '0') {
            ++pos_;
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (at_end() || !is_digit(peek())) return error_at(pos_, "invalid number");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end() || !is_digit(peek())) return error_at(pos_, "invalid number");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        return Value::number(std::string(text_.substr(start, pos_ - start)));
    }

    EvalResult<unsigned> read_hex4() {
        if (text_.size() - pos_ < 4)
            return error_at(text_.size(), "unexpected end of input in \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hex_digit_value(text_[pos_]);
            if (digit < 0) return error_at(pos_, "invalid \\u escape");
            code = code * 16 + static_cast<unsigned>(digit);
            ++pos_;
        }
        return code;
    }

    // At the backslash; appends the escaped character.
    EvalResult<void> read_escape(std::string& out) {
        std::size_t escape_start = pos_;
        ++pos_;
        if (at_end()) return error_at(pos_, "unexpected end of input in string");
        char c = peek();
        ++pos_;
        switch (c) {
            case '"':
                out += '"';
                return {};
            case '\\':
                out += '\\';
                return {};
            case '/':
                out += '/';
                return {};
            case 'b':
                out += '\b';
                return {};
            case 'f':
                out += '\f';
                return {};
            case 'n':
                out += '\n';
                return {};
            case 'r':
                out += '\r';
                return {};
            case 't':
                out += '\t';
                return {};
            case 'u':
                break;
            default:
                return error_at(pos_ - 1, "invalid escape");
        }
        LORVEX_TRY(unsigned code, read_hex4());
        if (code >= 0xDC00 && code <= 0xDFFF)
            return error_at(escape_start, "unpaired surrogate in \\u escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u")
                return error_at(escape_start, "unpaired surrogate in \\u escape");
            pos_ += 2;
            LORVEX_TRY(unsigned low, read_hex4());
            if (low < 0xDC00 || low > 0xDFFF)
                return error_at(escape_start, "unpaired surrogate in \\u escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(code));
        return {};
    }

    // At the opening quote.
    EvalResult<std::string> read_string() {
        ++pos_;
        std::string out;
        std::size_t run = pos_;
        while (true) {
            if (at_end()) return error_at(pos_, "unexpected end of input in string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                out.append(text_.substr(run, pos_ - run));
                ++pos_;
                return out;
            }
            if (c == '\\') {
                out.append(text_.substr(run, pos_ - run));
                LORVEX_CHECK(read_escape(out));
                run = pos_;
                continue;
            }
            if (c < 0x20) return error_at(pos_, "control character in string");
            if (c >= 0x80) {
                Utf8Prefix prefix = read_utf8_prefix(text_, pos_);
                if (!prefix.complete) return error_at(pos_, "invalid UTF-8 in string");
                pos_ += prefix.length;
                continue;
            }
            ++pos_;
        }
    }

    // Items and entries gather in a buffer per nesting level, reused from one
    // container to the next, so each container is allocated once at its size.
    template <class T>
    static std::vector<T>& scratch_at(std::vector<std::vector<T>>& levels, std::size_t level) {
        if (levels.size() <= level) levels.resize(level + 1);
        return levels[level];
    }

    EvalResult<Value> read_array(std::size_t level) {
        if (level >= kMaxNestingLevels) return error_at(pos_, "nesting too deep");
        ++pos_;
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return Value::array();
        }
        scratch_at(item_scratch_, level).clear();
        while (true) {
            LORVEX_TRY(Value item, read_value(level));
            item_scratch_[level].push_back(std::move(item));
            skip_whitespace();
            if (at_end()) return error_at(pos_, "unexpected end of input in array");
            if (peek() == ']') {
                ++pos_;
                std::vector<Value>& scratch = item_scratch_[level];
                Array items(std::make_move_iterator(scratch.begin()),
                            std::make_move_iterator(scratch.end()));
                scratch.clear();
                return Value::array(std::move(items));
            }
            if (peek() != ',') return error_at(pos_, "expected ',' or ']'");
            ++pos_;
            skip_whitespace();
            if (!at_end() && peek() == ']') return error_at(pos_, "trailing comma");
        }
    }

    EvalResult<Value> read_object(std::size_t level) {
        if (level >= kMaxNestingLevels) return error_at(pos_, "nesting too deep");
        ++pos_;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return Value::object();
        }
        scratch_at(entry_scratch_, level).clear();
        while (true) {
            if (at_end()) return error_at(pos_, "unexpected end of input in object");
            if (peek() != '"') return error_at(pos_, "expected a string key");
            LORVEX_TRY(std::string key, read_string());
            skip_whitespace();
            if (at_end()) return error_at(pos_, "unexpected end of input in object");
            if (peek() != ':') return error_at(pos_, "expected ':'");
            ++pos_;
            skip_whitespace();
            LORVEX_TRY(Value value, read_value(level));
            entry_scratch_[level].emplace_back(std::move(key), std::move(value));
            skip_whitespace();
            if (at_end()) return error_at(pos_, "unexpected end of input in object");
            if (peek() == '}') {
                ++pos_;
                std::vector<ObjectMap::Entry>& scratch = entry_scratch_[level];
                ObjectMap map;
                map.reserve(scratch.size());
                // A repeated key keeps its first position and takes the last value.
                for (auto& [k, v] : scratch) map.insert(std::move(k), std::move(v));
                scratch.clear();
                return Value::object(std::move(map));
            }
            if (peek() != ',') return error_at(pos_, "expected ',' or '}'");
            ++pos_;
            skip_whitespace();
            if (!at_end() && peek() == '}') return error_at(pos_, "trailing comma");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<std::vector<Value>> item_scratch_;
    std::vector<std::vector<ObjectMap::Entry>> entry_scratch_;
};

}  // namespace

EvalResult<Value> read_json(std::string_view text) {
    return JsonReader(text).read_document();
}

}  // namespace lorvex
