// A small strict JSON reader that stands in until the full JSON module lands.
#include <cstdint>
#include <string>

#include "core/utf8.hpp"
#include "formats/json.hpp"

namespace lorvex {

namespace {

// Arrays and objects at this depth are refused. read_value(0) starts the top level, so a top-level
// container is depth 1 and 127 levels can nest.
constexpr int kMaxJsonDepth = 128;

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Whitespace may surround the single value, and anything else after it fails as trailing
    // characters. An error inside the value is returned before that check is made.
    EvalResult<Value> read_document() {
        skip_whitespace();
        LORVEX_TRY(Value value, read_value(0));
        skip_whitespace();
        if (pos_ < text_.size()) return error("trailing characters");
        return value;
    }

private:
    // Builds an error for the current position. The column counts characters: each step that is
    // not a newline decodes one UTF-8 sequence through decode_utf8, which moves i past it, so a
    // two-byte character adds one column.
    std::unexpected<EvalError> error(std::string_view reason) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size();) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
                ++i;
            } else {
                decode_utf8(text_, i);
                ++column;
            }
        }
        std::string message(reason);
        message += " at line ";
        message += std::to_string(line);
        message += " column ";
        message += std::to_string(column);
        return invalid_json(std::move(message));
    }

    void skip_whitespace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // True only when pos_ is in range and holds c, so it also serves as the end-of-input check.
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    // There is no separate check for an unexpected first byte. Anything that is not a container,
    // string or literal goes to read_number, which answers "expected value" when it finds no
    // digit.
    EvalResult<Value> read_value(int depth) {
        if (pos_ >= text_.size()) return error("EOF while parsing a value");
        switch (text_[pos_]) {
            case '{': return read_object(depth + 1);
            case '[': return read_array(depth + 1);
            case '"': {
                // The string arrives already decoded and owned, so the value takes it by move.
                LORVEX_TRY(std::string s, read_string());
                return Value::string(std::move(s));
            }
            case 't': return read_word("true", Value::boolean(true));
            case 'f': return read_word("false", Value::boolean(false));
            case 'n': return read_word("null", Value::null());
            default: return read_number();
        }
    }

    EvalResult<Value> read_word(std::string_view word, Value value) {
        // substr stops at the input end, so a truncated word fails without reading past it.
        if (text_.substr(pos_, word.size()) != word) return error("expected value");
        pos_ += word.size();
        return value;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Follows the JSON grammar: an optional minus, then a lone 0 or digits not starting with 0,
    // then an optional fraction and exponent that each need a digit. The text is kept unconverted,
    // so "-1.5E3" becomes a number holding those six characters.
    EvalResult<Value> read_number() {
        std::size_t start = pos_;
        if (at('-')) ++pos_;
        if (at('0')) {
            ++pos_;
        } else if (pos_ < text_.size() && is_digit(text_[pos_])) {
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        } else {
            return error("expected value");
        }
        if (at('.')) {
            ++pos_;
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) return error("invalid number");
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        if (at('e') || at('E')) {
            ++pos_;
            if (at('+') || at('-')) ++pos_;
            if (pos_ >= text_.size() || !is_digit(text_[pos_])) return error("invalid number");
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        return Value::number(std::string(text_.substr(start, pos_ - start)));
    }

    // Requires four bytes in range before reading any. Digits accumulate most significant first,
    // so "0041" gives 0x41.
    EvalResult<std::uint32_t> read_hex4() {
        if (pos_ + 4 > text_.size()) return error("EOF while parsing a string");
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_];
            std::uint32_t d;
            if (c >= '0' && c <= '9') d = std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') d = std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = std::uint32_t(c - 'A' + 10);
            else return error("invalid escape");
            code = code * 16 + d;
            ++pos_;
        }
        return code;
    }

    // Builds the decoded string one byte or escape at a time. Bytes of 0x20 and above, other than
    // the quote and backslash, are copied as they are, so a multi-byte character passes through
    // byte by byte.
    EvalResult<std::string> read_string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) return error("EOF while parsing a string");
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            // Raw control bytes must be escaped in JSON, so a literal tab or newline inside a
            // string fails here.
            if (static_cast<unsigned char>(c) < 0x20)
                return error("control character while parsing a string");
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= text_.size()) return error("EOF while parsing a string");
            // pos_ moves past the escape letter here, so every case below starts after it.
            char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    LORVEX_TRY(std::uint32_t code, read_hex4());
                    if (code >= 0xDC00 && code <= 0xDFFF) return error("lone leading surrogate");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (text_.substr(pos_, 2) != "\\u")
                            return error("unexpected end of hex escape");
                        pos_ += 2;
                        LORVEX_TRY(std::uint32_t low, read_hex4());
                        if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, static_cast<char32_t>(code));
                    break;
                }
                default:
                    // Steps back so the reported column is that of the unknown escape letter.
                    --pos_;
                    return error("invalid escape");
            }
        }
    }

    // The depth limit is checked before the bracket is consumed, so the error points at the
    // bracket. Each call fills its own items vector.
    EvalResult<Value> read_array(int depth) {
        if (depth >= kMaxJsonDepth) return error("recursion limit exceeded");
        ++pos_;
        Array items;
        skip_whitespace();
        if (at(']')) {
            ++pos_;
            return Value::array(std::move(items));
        }
        // A comma is always followed by another value. In "[1,]", read_value meets ']' and
        // read_number reports "expected value".
        while (true) {
            skip_whitespace();
            LORVEX_TRY(Value item, read_value(depth));
            items.push_back(std::move(item));
            skip_whitespace();
            if (at(',')) {
                ++pos_;
                continue;
            }
            if (at(']')) {
                ++pos_;
                return Value::array(std::move(items));
            }
            // The message tells running out of input apart from a wrong byte.
            return error(pos_ >= text_.size() ? "EOF while parsing a list"
                                              : "expected `,` or `]`");
        }
    }

    EvalResult<Value> read_object(int depth) {
        if (depth >= kMaxJsonDepth) return error("recursion limit exceeded");
        ++pos_;
        ObjectMap map;
        skip_whitespace();
        if (at('}')) {
            ++pos_;
            return Value::object(std::move(map));
        }
        while (true) {
            skip_whitespace();
            // Keys must be strings. The same check catches "{"a":1,}", since the '}' after the
            // comma is not a quote.
            if (!at('"'))
                return error(pos_ >= text_.size() ? "EOF while parsing an object"
                                                  : "key must be a string");
            LORVEX_TRY(std::string key, read_string());
            skip_whitespace();
            if (!at(':'))
                return error(pos_ >= text_.size() ? "EOF while parsing an object"
                                                  : "expected `:`");
            ++pos_;
            skip_whitespace();
            LORVEX_TRY(Value value, read_value(depth));
            // Each key is inserted as it is read, so how a repeated key resolves is left to
            // ObjectMap::insert.
            map.insert(std::move(key), std::move(value));
            skip_whitespace();
            if (at(',')) {
                ++pos_;
                continue;
            }
            if (at('}')) {
                ++pos_;
                return Value::object(std::move(map));
            }
            return error(pos_ >= text_.size() ? "EOF while parsing an object"
                                              : "expected `,` or `}`");
        }
    }

    // pos_ only moves forward, and error() reads it to place messages, so each error is built
    // before pos_ moves on.
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// A fresh reader is made per call, so no state carries over between documents.
EvalResult<Value> read_json(std::string_view text) { return JsonReader(text).read_document(); }

}  // namespace lorvex
