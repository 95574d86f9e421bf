/*
 * Reads literal text into values: scalars (null, booleans, numbers, texts between slashes, dates
 * and periods between bars), quoted strings, interpolated strings and object keys. split_quoted
 * checks the quotes first. parse_string_literal then only resolves escapes, while
 * eval_interpolated_string walks the inner text, passing `$(…)` parts to the caller's evaluator
 * and `$` names to its lookup. It gathers the pieces in an InterpolatedText, which keeps the text
 * under kMaxValueTextBytes and may take over one large String to grow it in place. eval_object_key
 * builds on these routines.
 */
#include "core/literals.hpp"

#include <cmath>

#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "core/periods.hpp"

namespace lorvex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view text) {
    std::size_t i = 0, n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i >= n || !is_digit(text[i])) return false;
    // A leading zero stands alone: in "012" the scan stops after the zero, and the final size
    // check refuses the text.
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < n && is_digit(text[i])) ++i;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !is_digit(text[i])) return false;
        while (i < n && is_digit(text[i])) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i >= n || !is_digit(text[i])) return false;
        while (i < n && is_digit(text[i])) ++i;
    }
    // Any character left over, as in "1.5x", means the text is no JSON number.
    return i == n;
}

// Only n, r and t change meaning; any other escaped character, a quote or a backslash among them,
// stands for itself, so "\q" gives "q".
void append_escape(std::string& out, char c) {
    switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += c; break;
    }
}

constexpr std::string_view kDanglingEscape = "dangling string escape";

// The end of a "$(" expression: the position of the ")" that closes the "("
// before `start`, or none when the inner text ends first. Literals inside
// it, strings with interpolations of their own among them, are skipped as
// every scanner skips them.
std::optional<std::size_t> interpolation_end(std::string_view inner, std::size_t start) {
    // Callers pass the position just past "$(", so start - 1 is the opening parenthesis.
    return find_matching_bracket(inner, start - 1, '(', ')');
}

std::unexpected<EvalError> interpolation_too_large() {
    return unsupported("interpolated text exceeds " + std::to_string(kMaxValueTextBytes) +
                       " bytes");
}

// Each piece and the text so far stay under the bound, so repeating a big
// value in one literal is refused too.
// The text an interpolated literal builds. A long String that an
// interpolation hands over held alone, longer than the text before it, is
// built on in its own node: that text goes in front of it, the rest after.
class InterpolatedText {
  public:
    // Text goes to head_ until a String is taken over, then to tail_, so the pieces before and
    // after the taken value stay apart.
    std::string& out() { return taken_ ? tail_ : head_; }
    std::size_t size() const {
        return head_.size() + (taken_ ? value_.text().size() : 0) + tail_.size();
    }
    EvalResult<void> add(Value value) {
        // Example: a String of 300 bytes for which held_alone() is true, coming after a 20-byte
        // head, is taken; the same String after a 400-byte head, or one under 256 bytes, is
        // copied.
        constexpr std::size_t kBuiltOnFrom = 256;
        if (!value.is_string()) {
            // A non-String is copied as its text and is never taken over.
            LORVEX_TRY(std::string text, to_text_within_bound(value));
            if (size() + text.size() > kMaxValueTextBytes) return interpolation_too_large();
            out() += text;
            return {};
        }
        // The bound is checked before any copy or takeover, so an error leaves the text as it was.
        if (size() + value.text().size() > kMaxValueTextBytes) return interpolation_too_large();
        // Only the first String that qualifies is taken; later ones are copied into tail_.
        if (!taken_ && value.held_alone() && !value.is_date_value() &&
            value.text().size() >= kBuiltOnFrom && value.text().size() > head_.size()) {
            value_ = std::move(value);
            taken_ = true;
            taken_bytes_ = value_.text().size();
            return {};
        }
        out() += value.text();
        return {};
    }
    // When `built_on` is given, it receives the taken String's byte count if that String was grown
    // in place, else 0.
    Value finish(std::size_t* built_on) && {
        if (built_on) *built_on = 0;
        // head_ is put in front of the taken String and tail_ after it, in its own node; when an
        // in-place step refuses, a new String is made of the three parts.
        if (taken_ && (head_.empty() || value_.prepend_text_in_place(head_)) &&
            (tail_.empty() || value_.append_text_in_place(tail_))) {
            if (built_on) *built_on = taken_bytes_;
            return std::move(value_);
        }
        if (taken_) return Value::string(head_ + std::string(value_.text()) + tail_);
        return Value::string(std::move(head_));
    }

  private:
    std::string head_;
    Value value_;
    bool taken_ = false;
    std::size_t taken_bytes_ = 0;
    std::string tail_;
};

// Returns false, with nothing appended, when the lookup binds no such name, so the caller writes
// the text as it stands; the only error comes from the text bound.
EvalResult<bool> append_binding(InterpolatedText& out, BindingLookup lookup, std::string_view name) {
    std::optional<Value> value = lookup(name);
    if (!value) return false;
    LORVEX_CHECK(out.add(std::move(*value)));
    return true;
}

// A time written without seconds is the same value as with ":00": the
// literal gains them, so every road meets one spelling.
std::string with_seconds(std::string_view literal) {
    std::size_t at = 0;
    // With a 'T', only text that has a '-' and at least 8 characters before the 'T' counts as a
    // date-time; its time starts after the 'T'.
    if (std::size_t t = literal.find('T'); t != std::string_view::npos) {
        if (t < 8 || literal.find('-') == std::string_view::npos) return std::string(literal);
        at = t + 1;
    }
    std::string_view time = literal.substr(at);
    // The time must begin with two digits, a ':' and two digits.
    if (time.size() < 5 || !is_digit(time[0]) || !is_digit(time[1]) || time[2] != ':' ||
        !is_digit(time[3]) || !is_digit(time[4]))
        return std::string(literal);
    // After the minutes only the end, a zone ('Z', '+', '-') or a '[' may follow: "10:30+01:00"
    // becomes "10:30:00+01:00", while "10:30:15" stays as it is.
    if (time.size() > 5 && time[5] != 'Z' && time[5] != '+' && time[5] != '-' && time[5] != '[')
        return std::string(literal);
    std::string out(literal.substr(0, at + 5));
    out += ":00";
    out += time.substr(5);
    return out;
}

}  // namespace

// The error lies at the literal's first character.
EvalError unterminated_string(std::string_view text) {
    EvalError error = EvalError::parse("unterminated string literal " + std::string(text));
    error.at = text.data();
    return error;
}

// The error lies at the "$(" that is never closed.
EvalError unterminated_interpolation(std::string_view at) {
    EvalError error = EvalError::parse("unterminated string interpolation");
    error.at = at.data();
    return error;
}

std::optional<Value> parse_scalar_literal(std::string_view text) {
    const std::size_t n = text.size();
    // A text between slashes stays a String, slashes included.
    if (n >= 2 && text.front() == '/' && text.back() == '/') return Value::string(text);
    // Between bars with no inner bar: a period when parse_period_text reads it, else a date value
    // with seconds added.
    if (n >= 2 && text.front() == '|' && text.back() == '|') {
        std::string_view inner = text.substr(1, n - 2);
        if (inner.find('|') == std::string_view::npos) {
            if (auto period = parse_period_text(inner)) return make_period_value(*period);
            return Value::string(with_seconds(inner)).as_date_value();
        }
    }
    if (text == "null") return Value::null();
    if (text == "true") return Value::boolean(true);
    if (text == "false") return Value::boolean(false);
    // Text that starts as a number and matches the JSON grammar keeps its exact spelling; anything
    // else is tried with number_to_i64, then as a float, and a float that is not finite gives no
    // literal.
    bool starts_numeric = n > 0 && (is_digit(text[0]) || (text[0] == '-' && n > 1 && is_digit(text[1])));
    if (starts_numeric && is_json_number(text)) return Value::number(std::string(text));
    if (auto integer = number_to_i64(text)) return Value::integer(*integer);
    if (auto decimal = parse_float_text(text); decimal && std::isfinite(*decimal))
        return make_float_number(*decimal);
    return std::nullopt;
}

EvalResult<std::optional<QuotedText>> split_quoted(std::string_view text) {
    // Under two characters or no opening quote: not a string literal, and no error; an opening
    // quote with a different last character is an unterminated literal.
    if (text.size() < 2 || !is_quote(text.front())) return std::optional<QuotedText>();
    if (text.back() != text.front()) return fail(unterminated_string(text));
    return std::optional<QuotedText>(QuotedText{text.front(), text.substr(1, text.size() - 2)});
}

EvalResult<std::optional<std::string>> parse_string_literal(std::string_view text) {
    LORVEX_TRY(std::optional<QuotedText> quoted, split_quoted(text));
    if (!quoted) return std::optional<std::string>();
    std::string_view inner = quoted->inner;
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\\') {
            out += inner[i];
            continue;
        }
        // A backslash as the last inner character escapes nothing, so it is a parse error at that
        // backslash.
        if (++i == inner.size())
            return parse_error_at(std::string(kDanglingEscape), inner.substr(i - 1));
        append_escape(out, inner[i]);
    }
    return std::optional<std::string>(std::move(out));
}

EvalResult<std::optional<Value>> eval_interpolated_string(std::string_view text,
                                                          ExpressionEvaluator evaluate,
                                                          BindingLookup lookup,
                                                          std::size_t* built_on) {
    LORVEX_TRY(std::optional<QuotedText> quoted, split_quoted(text));
    if (!quoted) return std::optional<Value>();
    std::string_view inner = quoted->inner;
    const std::size_t n = inner.size();
    InterpolatedText out;
    out.out().reserve(n);
    bool escape = false;
    std::size_t i = 0;
    while (i < n) {
        // Interpolations nest and feed one another: hold each to the text bound.
        if (out.size() > kMaxValueTextBytes) break;
        char c = inner[i];
        if (escape) {
            append_escape(out.out(), c);
            escape = false;
            ++i;
            continue;
        }
        if (c == '\\') {
            escape = true;
            ++i;
            continue;
        }
        if (c != '$') {
            out.out() += c;
            ++i;
            continue;
        }
        std::string_view rest = inner.substr(i);
        bool bound = false;
        // "$$$" is tried first; if unbound, it is retried as "$$", and an unbound "$$" writes one
        // '$' and reads on from the next character.
        if (rest.starts_with("$$$")) {
            LORVEX_TRY(bound, append_binding(out, lookup, "$$$"));
        }
        if (bound) {
            i += 3;
        } else if (rest.starts_with("$$")) {
            LORVEX_TRY(bound, append_binding(out, lookup, "$$"));
            if (bound) {
                i += 2;
            } else {
                out.out() += '$';
                ++i;
            }
        } else if (rest.starts_with("$(")) {
            // The trimmed text inside the parentheses goes to the caller's evaluator, and reading
            // resumes after the closing ')'.
            auto close = interpolation_end(inner, i + 2);
            if (!close) return fail(unterminated_interpolation(rest));
            LORVEX_TRY(Value value, evaluate(trim(inner.substr(i + 2, *close - (i + 2)))));
            LORVEX_CHECK(out.add(std::move(value)));
            i = *close + 1;
        } else if (i + 1 == n) {
            LORVEX_TRY(bound, append_binding(out, lookup, "$"));
            if (!bound) out.out() += '$';
            ++i;
        } else if (is_name_start(inner[i + 1])) {
            std::size_t end = i + 2;
            while (end < n && is_name_char(inner[end])) ++end;
            // An unbound name stays text: "$" here, the name read on as is.
            LORVEX_TRY(bound, append_binding(out, lookup, inner.substr(i + 1, end - i - 1)));
            if (bound) {
                i = end;
            } else {
                out.out() += '$';
                ++i;
            }
        } else {
            out.out() += '$';
            ++i;
        }
    }
    if (out.size() > kMaxValueTextBytes) return interpolation_too_large();
    // A backslash that ends the inner text escapes nothing.
    if (escape) return parse_error_at(std::string(kDanglingEscape), inner.substr(n - 1));
    return std::optional<Value>(std::move(out).finish(built_on));
}

EvalResult<std::string> eval_object_key(std::string_view text, ExpressionEvaluator evaluate,
                                        BindingLookup lookup) {
    // A key in parentheses is an expression, and the text of its value is the key.
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        LORVEX_TRY(Value value, evaluate(text.substr(1, text.size() - 2)));
        return to_text_within_bound(value);
    }
    LORVEX_TRY(std::optional<Value> string, eval_interpolated_string(text, evaluate, lookup));
    if (string) {
        std::string_view key = string->as_string();
        // A quoted key whose text comes out as exactly "$", "$$" or "$$$" takes the text of that
        // binding when the lookup has one.
        if (key == "$" || key == "$$" || key == "$$$") {
            if (std::optional<Value> bound = lookup(key)) return to_text_within_bound(*bound);
        }
        return std::string(key);
    }
    // An unquoted key must be a plain identifier; any other text is refused as unsupported.
    if (is_identifier(text)) return std::string(text);
    return unsupported("dynamic object key " + std::string(text));
}

}  // namespace lorvex
