// The strict JSON reader. Recursion is bounded by the nesting limit, so the
// reader needs no explicit stack.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/scope.hpp"
#include "core/stack_guard.hpp"
#include "core/shared_texts.hpp"
#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "formats/json.hpp"
#include "formats/json_scan.hpp"

namespace lorvex {

namespace {

// Containers nested this deep are refused; one level less is read.
constexpr std::size_t kMaxNestingLevels = 128;
// Objects smaller than this are checked for repeated keys pair by pair.
constexpr std::size_t kPairwiseKeyCheck = 12;

// Only the four JSON whitespace bytes count. Form feed, vertical tab and non-ASCII spaces are not
// skipped, so between values they fail as "expected a value", and after the document as trailing
// characters.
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

// A single forward pass over the input. pos_ only advances, and a failure is kept in error_
// instead of being thrown, so every caller checks error_ after a nested read and returns at once.
// Arrays and objects in progress share the items_ and entries_ stacks. Strings without escapes are
// handed on as views into the input.
class JsonReader {
  public:
    // data_ and size_ repeat the view for the byte scans. leaves_ and keys_ are both sized from
    // the input length.
    JsonReader(std::string_view text, LeafTexts leaves)
        : text_(text), data_(text.data()), size_(text.size()), leaves_(text.size(), leaves),
          keys_(text.size()) {}

    // Exactly one value must fill the input: after it and any whitespace, pos_ must equal size_,
    // so "1 2" fails at the 2. Input holding only whitespace reaches read_value at the end and
    // fails there. A recorded error wins over the returned value, which is then only partial.
    EvalResult<Value> read_document() {
        skip_whitespace();
        Value value = read_value(0);
        if (!error_) {
            skip_whitespace();
            if (pos_ != size_) fail_at(pos_, "trailing characters after the JSON value");
        }
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }

  private:
    // Records the reason, then the 1-based line and column (in characters) of
    // `at`. The caller returns at once; its partial value is dropped.
    Value fail_at(std::size_t at, std::string_view reason) {
        // Counting stops at `at` or at the input end, whichever comes first, so an `at` past the
        // end is clamped. Bytes of the form 10xxxxxx are UTF-8 continuation bytes and do not
        // advance the column: in "aéx" the x is byte 3 and column 3.
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < size_; ++i) {
            unsigned char c = static_cast<unsigned char>(data_[i]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        std::string message(reason);
        message += " at line " + std::to_string(line) + " column " + std::to_string(column);
        // Callers return as soon as error_ is set, so the message recorded here is the one the
        // document reports.
        error_ = EvalError::invalid_json(std::move(message));
        return Value();
    }

    // Each peek is preceded by an at_end check, because peek reads data_[pos_] without checking
    // it.
    bool at_end() const { return pos_ >= size_; }
    char peek() const { return data_[pos_]; }

    void skip_whitespace() {
        while (pos_ < size_ && is_json_whitespace(data_[pos_])) ++pos_;
    }

    // `levels` counts the containers enclosing this value.
    Value read_value(std::size_t levels) {
        // Every value, scalar or container, adds one to count_ before it is read. When the count
        // refuses, count_'s own error becomes the result.
        if (!count_.add(1)) [[unlikely]] {
            error_ = count_.error();
            return Value();
        }
        // Containers raise the level by one on entry, so a top-level array is level 1 and its
        // items are also read at level 1.
        if (at_end()) return fail_at(pos_, "unexpected end of input, expected a value");
        switch (peek()) {
            case '{':
                return read_object(levels + 1);
            case '[':
                return read_array(levels + 1);
            // The view may point into unescaped_, so it is turned into a value at once, before
            // another string can overwrite that buffer.
            case '"': {
                std::string_view text;
                if (!read_string(text)) return Value();
                return make_text(ValueKind::String, text);
            }
            case 't':
                // Only the first byte picks the literal. read_literal then compares the whole
                // word, so "tru" at the end of input or "nul1" fails at the literal's start.
                return read_literal("true", Value::boolean(true));
            case 'f':
                return read_literal("false", Value::boolean(false));
            case 'n':
                return read_literal("null", Value::null());
            default:
                // A leading '+' or '.' is not a number start and falls to "expected a value".
                if (peek() == '-' || is_digit(peek())) return read_number();
                return fail_at(pos_, "expected a value");
        }
    }

    Value read_literal(std::string_view word, Value value) {
        // substr clamps at the input end, so a truncated word compares short and fails without
        // reading past size_.
        if (text_.substr(pos_, word.size()) != word) return fail_at(pos_, "expected a value");
        pos_ += word.size();
        return value;
    }

    // Follows the JSON number grammar and keeps the number as its source text, unconverted. For
    // "-0.25e+3" it consumes the sign, a lone 0, the fraction digits and a signed exponent. A
    // leading zero takes no further integer digits, so "012" ends after the 0 and the caller then
    // rejects the 1.
    Value read_number() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (at_end() || !is_digit(peek())) return fail_at(pos_, "invalid number");
        if (peek() == '0') {
            ++pos_;
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            // A dot or an exponent marker needs at least one digit after it, so "1." and "1e+"
            // fail here, at the byte after them.
            if (at_end() || !is_digit(peek())) return fail_at(pos_, "invalid number");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end() || !is_digit(peek())) return fail_at(pos_, "invalid number");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        return make_text(ValueKind::Number, text_.substr(start, pos_ - start));
    }

    Value make_text(ValueKind kind, std::string_view text) {
        // Only escaped strings come from outside the input, since their view points into
        // unescaped_. The address test tells leaves_ which case it has.
        bool in_document = text.data() >= data_ && text.data() < data_ + size_;
        return leaves_.text(kind, text, in_document);
    }

    std::size_t skip_plain(std::size_t i) const { return skip_json_plain_bytes(data_, size_, i); }

    bool read_hex4(unsigned& code) {
        // When fewer than four bytes remain, the error is placed at the input end rather than at
        // the first missing digit.
        if (size_ - pos_ < 4) {
            fail_at(size_, "unexpected end of input in \\u escape");
            return false;
        }
        code = 0;
        // Digits accumulate most significant first, so "00e9" gives 0xE9.
        for (int i = 0; i < 4; ++i) {
            int digit = hex_digit_value(data_[pos_]);
            if (digit < 0) {
                fail_at(pos_, "invalid \\u escape");
                return false;
            }
            code = code * 16 + static_cast<unsigned>(digit);
            ++pos_;
        }
        return true;
    }

    // At the backslash; appends the escaped character.
    bool read_escape(std::string& out) {
        // escape_start stays on the backslash, so surrogate errors point at the start of the whole
        // escape. Other escape errors point at the letter after it.
        std::size_t escape_start = pos_;
        ++pos_;
        if (at_end()) {
            fail_at(pos_, "unexpected end of input in string");
            return false;
        }
        char c = peek();
        ++pos_;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                // pos_ has already moved past the letter, so pos_ - 1 reports the offending
                // letter, such as the q of \q.
                fail_at(pos_ - 1, "invalid escape");
                return false;
        }
        unsigned code = 0;
        if (!read_hex4(code)) return false;
        // A low surrogate is accepted only right after a high one, so on its own it is refused.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            fail_at(escape_start, "unpaired surrogate in \\u escape");
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
                fail_at(escape_start, "unpaired surrogate in \\u escape");
                return false;
            }
            pos_ += 2;
            unsigned low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                fail_at(escape_start, "unpaired surrogate in \\u escape");
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(code));
        return true;
    }

    // Steps over one non-ASCII character of a string.
    bool step_over_utf8() {
        // A non-ASCII byte starts a whole UTF-8 sequence to check. When read_utf8_prefix does not
        // report it complete, the string fails at the sequence's first byte.
        Utf8Prefix prefix = read_utf8_prefix(text_, pos_);
        if (!prefix.complete) {
            fail_at(pos_, "invalid UTF-8 in string");
            return false;
        }
        pos_ += prefix.length;
        return true;
    }

    // At the opening quote. `out` views the input when the string has no
    // escape, else the unescape buffer, valid until the next string is read.
    bool read_string(std::string_view& out) {
        // The first loop handles strings without escapes. skip_plain jumps over runs of ordinary
        // ASCII and stops only at a quote, a backslash, a control byte or a non-ASCII byte. A
        // quote reached here yields a view straight into the input, with nothing copied.
        ++pos_;
        std::size_t start = pos_;
        while (true) {
            pos_ = skip_plain(pos_);
            if (at_end()) {
                fail_at(pos_, "unexpected end of input in string");
                return false;
            }
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                out = text_.substr(start, pos_ - start);
                ++pos_;
                return true;
            }
            if (c == '\\') break;
            // Raw bytes below 0x20, including a literal newline or tab, must be escaped inside
            // JSON strings.
            if (c < 0x20) {
                fail_at(pos_, "control character in string");
                return false;
            }
            if (!step_over_utf8()) return false;
        }
        // At the first backslash, the text read so far is copied into unescaped_ and the second
        // loop takes over. Plain runs are appended in slices starting at `run`, each escape is
        // decoded onto the buffer, and `run` restarts after it. For the JSON text a\nb the buffer
        // gets "a", a newline byte, then "b".
        std::string& buffer = unescaped_;
        buffer.assign(text_.substr(start, pos_ - start));
        std::size_t run = pos_;
        while (true) {
            pos_ = skip_plain(pos_);
            if (at_end()) {
                fail_at(pos_, "unexpected end of input in string");
                return false;
            }
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                buffer.append(text_.substr(run, pos_ - run));
                ++pos_;
                out = buffer;
                return true;
            }
            if (c == '\\') {
                buffer.append(text_.substr(run, pos_ - run));
                if (!read_escape(buffer)) return false;
                run = pos_;
                continue;
            }
            if (c < 0x20) {
                fail_at(pos_, "control character in string");
                return false;
            }
            if (!step_over_utf8()) return false;
        }
    }

    // Items and entries of the open containers gather on one stack each; a
    // closing container takes its own from the top, allocated once at its size.
    Value read_array(std::size_t level) {
        // Both the level limit and stack_room_left must allow one more level. The failure is
        // reported at the opening bracket.
        if (level >= kMaxNestingLevels || !stack_room_left()) return fail_at(pos_, "nesting too deep");
        ++pos_;
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return Value::array(Array(), leaves_.arena());
        }
        // mark is where this array's items begin on the shared items_ stack. Nested arrays push
        // above it and remove their own items before this array closes, so the range from mark to
        // the end holds exactly this array's items.
        std::size_t mark = items_.size();
        while (true) {
            Value item = read_value(level);
            if (error_) return Value();
            items_.push_back(std::move(item));
            skip_whitespace();
            if (at_end()) return fail_at(pos_, "unexpected end of input in array");
            if (peek() == ']') {
                ++pos_;
                // The items are moved into an Array built to their count, then erased from the
                // stack, so the enclosing arrays' items below mark are untouched.
                auto first = items_.begin() + static_cast<std::ptrdiff_t>(mark);
                Array items(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
                items_.erase(first, items_.end());
                return Value::array(std::move(items), leaves_.arena());
            }
            if (peek() != ',') return fail_at(pos_, "expected ',' or ']'");
            ++pos_;
            skip_whitespace();
            // A comma must be followed by another value, so "[1,]" fails at the ']' with a message
            // naming the trailing comma.
            if (!at_end() && peek() == ']') return fail_at(pos_, "trailing comma");
        }
    }

    // Compares each later key of this object with every earlier one, byte by byte. take_object
    // calls this quadratic check only for objects below kPairwiseKeyCheck entries.
    bool has_repeated_key(std::size_t mark) const {
        for (std::size_t i = mark + 1; i < entries_.size(); ++i) {
            std::string_view key = entries_[i].first;
            for (std::size_t j = mark; j < i; ++j) {
                std::string_view other = entries_[j].first;
                if (other.size() == key.size() &&
                    std::memcmp(other.data(), key.data(), key.size()) == 0)
                    return true;
            }
        }
        return false;
    }

    Value read_object(std::size_t level) {
        if (level >= kMaxNestingLevels || !stack_room_left()) return fail_at(pos_, "nesting too deep");
        ++pos_;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return Value::object(ObjectMap(), leaves_.arena());
        }
        // As with arrays, this object's entries sit on entries_ from mark upward, above those of
        // any enclosing object.
        std::size_t mark = entries_.size();
        while (true) {
            if (at_end()) return fail_at(pos_, "unexpected end of input in object");
            if (peek() != '"') return fail_at(pos_, "expected a string key");
            std::string_view key;
            if (!read_string(key)) return Value();
            // The key goes in place now: reading the value reuses its buffer.
            std::size_t index = entries_.size();
            // The key is interned through keys_, and the value stays default until it has been
            // read.
            entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(keys_.intern(key)),
                                  std::forward_as_tuple());
            skip_whitespace();
            if (at_end()) return fail_at(pos_, "unexpected end of input in object");
            if (peek() != ':') return fail_at(pos_, "expected ':'");
            ++pos_;
            skip_whitespace();
            Value value = read_value(level);
            if (error_) return Value();
            // An index is kept instead of a reference because nested objects push onto entries_
            // while the value is read, which may reallocate it.
            entries_[index].second = std::move(value);
            skip_whitespace();
            if (at_end()) return fail_at(pos_, "unexpected end of input in object");
            if (peek() == '}') {
                ++pos_;
                return take_object(mark);
            }
            if (peek() != ',') return fail_at(pos_, "expected ',' or '}'");
            ++pos_;
            skip_whitespace();
            // Checked here so that "{"a":1,}" is reported as a trailing comma; otherwise the
            // loop's top check would report "expected a string key".
            if (!at_end() && peek() == '}') return fail_at(pos_, "trailing comma");
        }
    }

    // Takes this object's entries off the shared stack. Small objects whose keys are all distinct
    // are handed over as they stand; larger ones, and any with a repeated key, are built by
    // insertion.
    Value take_object(std::size_t mark) {
        std::size_t count = entries_.size() - mark;
        auto first = entries_.begin() + static_cast<std::ptrdiff_t>(mark);
        ObjectMap map;
        // Thanks to short-circuiting, has_repeated_key runs only below the threshold, so large
        // objects never pay for the pairwise check.
        if (count < kPairwiseKeyCheck && !has_repeated_key(mark)) {
            map = ObjectMap::from_unique_entries(ObjectMap::Entries(
                std::make_move_iterator(first), std::make_move_iterator(entries_.end())));
        } else {
            // A repeated key keeps its first position and takes the last value.
            map.reserve(count);
            for (auto it = first; it != entries_.end(); ++it)
                map.insert(std::move(it->first), std::move(it->second));
        }
        // Erasing returns entries_ to its size before this object, leaving the enclosing object's
        // entries in place.
        entries_.erase(first, entries_.end());
        return Value::object(std::move(map), leaves_.arena());
    }

    std::string_view text_;
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    // Holds the first failure. Once it is set, each read returns an empty Value, and read_document
    // turns it into the error result.
    std::optional<EvalError> error_;
    // The shared stack of array items; entries_ below is the matching stack of object entries.
    // Both grow and shrink with the open containers.
    Array items_;
    // What a stopped read gathered goes as one value.
    FreedAsOne<Array> items_freed_{items_};
    std::vector<ObjectMap::Entry> entries_;
    // The buffer for strings with escapes, reused by each one, so a view into it stays valid only
    // until the next escaped string is read.
    std::string unescaped_;
    LeafTable leaves_;
    KeyTable keys_;
    RunCount count_;
};

}  // namespace

// The mark is removed before reading, so reported lines and columns count from the first byte
// after it.
EvalResult<Value> read_json(std::string_view text, LeafTexts leaves) {
    // Files saved by common editors begin with a byte-order mark, which is
    // no part of the document.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return JsonReader(text, leaves).read_document();
}

}  // namespace lorvex
