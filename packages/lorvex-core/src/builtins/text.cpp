// Text built-ins of the dispatcher: display text, case and trimming, `fail`
// and the log family, `sizeOf`, `typeOf`, `toString`, `toBoolean` and the
// text searches `startsWith`, `contains`, `find` and `joinBy`.
#include "builtins/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builtins/debug_text.hpp"
#include "builtins/library.hpp"
#include "builtins/mime.hpp"
#include "collections/unicode_text.hpp"
#include "core/evaluator.hpp"
#include "core/syntax.hpp"
#include "core/text_positions.hpp"
#include "core/text_search.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"
#include "ops/regex.hpp"
#include "core/periods.hpp"
#include "time/calendar.hpp"
#include "time/temporal.hpp"

namespace lorvex {

// Scalars give their own text, while markers and non-finite numbers give the text they carry.
// Anything else is reduced by to_xml_simple_value and displayed again; when the reduction leaves a
// value of the same kind that is equal to it, there is no display text and the call fails, which
// also ends the recursion.
EvalResult<std::string> to_display_text(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            return std::string("null");
        case ValueKind::Boolean:
            return std::string(v.as_bool() ? "true" : "false");
        case ValueKind::Number:
        case ValueKind::String:
            return std::string(v.text());
        default:
            break;
    }
    // A date, period or binary reads as its text, as a String would.
    if (std::optional<Value> face = scalar_marker_face(v)) return std::string(face->text());
    // A non-finite number reads as the text every other road makes of it.
    if (read_nonfinite(v)) return to_text(v);
    Value simple = to_xml_simple_value(v);
    if (simple.kind() == v.kind() && simple == v)
        return unsupported("cannot coerce " + to_debug_text(v) + " to string");
    return to_display_text(simple);
}

namespace {

// The text `version` answers under either of its names.
constexpr std::string_view kVersion = "2.5";

// ---- Case and trimming -----------------------------------------------------------------

// A String's or Number's display text is its own text, read in place.
bool has_own_text(const Value& v) {
    return v.is_string() || v.is_number();
}

EvalResult<Value> builtin_trim(CallContext& call) {
    const Value& v = call.arg(0);
    if (v.is_null()) return Value::null();
    if (has_own_text(v)) {
        std::string_view trimmed = trim(v.text());
        // A plain text with nothing to trim is its own result.
        if (v.is_string() && !v.is_date_value() && trimmed.size() == v.text().size()) return v;
        // Otherwise a new plain String is made, so a String that reads as a date comes back as
        // plain text even when nothing was trimmed.
        return Value::string(trimmed);
    }
    // Other values are trimmed as their display text, so true gives "true".
    LORVEX_TRY(std::string text, to_display_text(v));
    return Value::string(trim(text));
}

// Of ASCII bytes (high bits clear), those in `from`..`from + 25`, as 0x20
// each: no sum carries into the next byte.
std::uint64_t case_bits(std::uint64_t w, char from) {
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    // Worked for from 'a' (0x61): lowest is 0x1F. Byte 'a' plus 0x1F is 0x80, high bit set; plus
    // lowest - 26 (0x05) is 0x66, clear; so it yields 0x80 >> 2 = 0x20. For 'z' (0x7A) the sums
    // are 0x99 and 0x7F, again 0x20. For '{' (0x7B) the second sum reaches 0x80 and cancels it;
    // for '`' (0x60) the first stays 0x7F.
    const auto lowest = static_cast<std::uint64_t>(0x80 - from);
    const std::uint64_t at_least = w + lowest * kEveryByte;
    const std::uint64_t past = w + (lowest - 26) * kEveryByte;
    return (at_least & ~past & kHighBits) >> 2;
}

// ASCII maps letter by letter, `from`..`from + 25` to the other case, and
// is mapped here eight bytes at a time into one allocation; other texts
// take the full rules. A plain String that has no such letter is what
// mapping its case makes of it: its own result, as trim answers.
EvalResult<Value> map_case(const Value& v, char from, std::string (*full)(std::string_view)) {
    // Values without their own text are mapped as their display text by the full rules.
    if (!has_own_text(v)) {
        LORVEX_TRY(std::string text, to_display_text(v));
        return Value::string(full(text));
    }
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::string_view text = v.text();
    // When the length is not a multiple of eight, the last word is read short and zero-filled, so
    // no byte past the end is read.
    auto word_at = [&](std::size_t i) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + i, std::min<std::size_t>(8, text.size() - i));
        return w;
    };
    std::uint64_t high = 0;
    std::uint64_t changes = 0;
    for (std::size_t i = 0; i < text.size(); i += 8) {
        const std::uint64_t w = word_at(i);
        high |= w & kHighBits;
        // High bits are masked off before case_bits, which needs bytes below 0x80; any high bit
        // seen sends the whole text to the full rules just below.
        changes |= case_bits(w & ~kHighBits, from);
    }
    if (high) return Value::string(full(text));
    // A plain String with no letter to change is returned as is; a String that reads as a date is
    // still rebuilt as plain text.
    if (!changes && v.is_string() && !v.is_date_value()) return v;
    constexpr std::size_t kOnStack = 256;
    // Texts longer than the stack buffer take the full rules.
    if (text.size() > kOnStack) return Value::string(full(text));
    // The eight extra bytes let the last, partial word be written whole; only text.size() bytes
    // are read back. Example: "abc" upper flips 0x20 in each letter and gives "ABC".
    std::array<char, kOnStack + 8> mapped;
    for (std::size_t i = 0; i < text.size(); i += 8) {
        const std::uint64_t w = word_at(i);
        const std::uint64_t flipped = w ^ case_bits(w, from);
        std::memcpy(mapped.data() + i, &flipped, 8);
    }
    return Value::string(std::string_view(mapped.data(), text.size()));
}

EvalResult<Value> builtin_upper(CallContext& call) {
    return text_in_case(call.arg(0), true);
}

EvalResult<Value> builtin_lower(CallContext& call) {
    return text_in_case(call.arg(0), false);
}

// ---- Dispatcher arms -----------------------------------------------------------------

// Logging writes nothing: the value passes through.
EvalResult<Value> builtin_log(CallContext& call) {
    return call.arg(0);
}
// The two-argument form takes its first argument as unevaluated source text and returns the
// second.
EvalResult<Value> builtin_log_with_prefix(CallContext& call) {
    return call.arg(1);
}

// The error's message is the argument's display text; runtime's try reports this Unsupported kind
// as a UserException with that message.
EvalResult<Value> builtin_fail(CallContext& call) {
    LORVEX_TRY(std::string text, to_display_text(call.arg(0)));
    return unsupported(std::move(text));
}

EvalResult<Value> builtin_version(CallContext&) {
    return Value::string(kVersion);
}

EvalResult<Value> builtin_evaluateCompatibilityFlag(CallContext&) {
    return Value::boolean(true);
}

// Example: "a" gives "a_"; a value with no display text fails.
EvalResult<Value> builtin_MyModule_myFunc(CallContext& call) {
    LORVEX_TRY(std::string text, to_display_text(call.arg(0)));
    return Value::string(text + "_");
}

// ---- sizeOf ----------------------------------------------------------------------------

// The count of a range text from its bounds, never building the range.
EvalResult<std::optional<std::int64_t>> count_range_text(std::string_view text,
                                                         const Value& payload, const Scope& scope) {
    // Example: "(1 to 5)" gives 5, and "10 to 1" gives 10 since either direction counts. A text
    // without a top-level "to" gives an empty optional and evaluates nothing, so sizeOf then
    // evaluates the argument itself.
    std::string_view inner = strip_outer_parens(trim(text));
    auto split = split_once_top_level_keyword(inner, "to");
    if (!split) return std::optional<std::int64_t>();
    LORVEX_TRY(Value from, eval_expression(split->before, payload, scope));
    LORVEX_TRY(Value to, eval_expression(split->after, payload, scope));
    LORVEX_TRY(double a_float, coerce_operand_to_f64(from));
    LORVEX_TRY(double b_float, coerce_operand_to_f64(to));
    std::int64_t a = saturating_i64(a_float), b = saturating_i64(b_float);
    // The distance is taken in unsigned arithmetic, so endpoints near both i64 ends do not
    // overflow.
    std::uint64_t distance = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                   : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    // A distance of at least i64 max is refused because adding one for the inclusive count would
    // overflow.
    if (distance >= 9223372036854775807ULL)
        return unsupported("range size from " + integer_text(a) + " to " + integer_text(b) +
                           " exceeds i64");
    return std::optional<std::int64_t>(static_cast<std::int64_t>(distance) + 1);
}

Value count_of(std::size_t n) {
    return Value::integer(static_cast<std::int64_t>(n));
}

}  // namespace

// The fast path maps 'a'..'z' for upper and 'A'..'Z' for lower; unicode_upper and unicode_lower
// handle everything else.
EvalResult<Value> text_in_case(const Value& v, bool upper) {
    return upper ? map_case(v, 'a', unicode_upper) : map_case(v, 'A', unicode_lower);
}

// Counts by the value's script face: characters for a String; UTF-8 length of the text for
// periods, temporals and Numbers (12.5 gives 4); items for an Array. null gives 0, while Booleans
// and functions fail.
EvalResult<Value> call_size_of(const Value& stored) {
    const Value& v = script_face(stored);
    // A String that reads as a date counts its own text all the same.
    if (v.is_string()) return count_of(character_count(v));
    if (auto period = read_period_value(v))
        return count_of(utf8_length(render_period_iso_text(*period)));
    if (auto temporal = classify_temporal(v)) return count_of(utf8_length(temporal->text));
    // A non-finite number counts its text, as every Number does.
    if (read_nonfinite(v)) return count_of(utf8_length(to_text(v)));
    switch (v.kind()) {
        case ValueKind::Null:
            return Value::integer(0);
        case ValueKind::Boolean:
            return unsupported("sizeOf(" + to_debug_text(v) + ")");
        case ValueKind::Object:
            if (is_function_value(v)) return unsupported("sizeOf(" + to_debug_text(v) + ")");
            break;
        case ValueKind::Number:
        case ValueKind::String:
            return count_of(utf8_length(v.text()));
        case ValueKind::Array:
            return count_of(v.as_array().size());
    }
    // Remaining Objects count the bytes to_binary_bytes gives when they carry kBinaryKey, and
    // otherwise their key-value pairs.
    if (v.has(kBinaryKey)) {
        LORVEX_TRY(std::string bytes, to_binary_bytes(v));
        return count_of(bytes.size());
    }
    return count_of(ObjectPairsView(v).size());
}

namespace {

EvalResult<Value> builtin_sizeOf(CallContext& call) {
    // sizeOf gets its argument as source text so that a range can be counted from its bounds; only
    // otherwise is the argument evaluated.
    std::string_view text = call.text(0);
    LORVEX_TRY(std::optional<std::int64_t> range,
               count_range_text(text, call.payload(), call.scope()));
    if (range) return Value::integer(*range);
    LORVEX_TRY(Value v, call.eval_arg(0));
    return call_size_of(v);
}

// ---- typeOf, toBoolean, isBlank ----------------------------------------------------------

EvalResult<Value> builtin_typeOf(CallContext& call) {
    const Value& v = call.arg(0);
    switch (v.kind()) {
        case ValueKind::Null:
            return Value::string("Null");
        case ValueKind::Boolean:
            return Value::string("Boolean");
        case ValueKind::Number:
            return Value::string("Number");
        case ValueKind::Array:
            return Value::string("Array");
        case ValueKind::String:
            // A String whose text reads as a date or time reports that temporal type name.
            return Value::string(temporal_type_name(v.text()).value_or("String"));
        case ValueKind::Object:
            break;
    }
    // A period and a non-finite number are scalars too, whatever carries them.
    if (read_period_value(v)) return Value::string("Period");
    if (read_nonfinite(v)) return Value::string("Number");
    if (v.has(kBinaryKey)) return Value::string("Binary");
    return Value::string(is_function_value(v) ? "Function" : "Object");
}

EvalResult<Value> builtin_toBoolean(CallContext& call) {
    const Value& v = call.arg(0);
    // Only Booleans and the texts true and false in any letter case convert: "TRUE" gives true,
    // "yes" fails.
    if (v.is_bool()) return v;
    if (v.is_string()) {
        if (equals_ascii_ignoring_case(v.text(), "true")) return Value::boolean(true);
        if (equals_ascii_ignoring_case(v.text(), "false")) return Value::boolean(false);
        return unsupported("cannot coerce string '" + std::string(v.text()) + "' to Boolean");
    }
    return unsupported("cannot coerce " + to_debug_text(v) + " to Boolean");
}

EvalResult<Value> builtin_isBlank(CallContext& call) {
    const Value& v = call.arg(0);
    // null is blank; any other value is blank when its trimmed text is empty, so "  " is blank and
    // 0 is not.
    if (v.is_null()) return Value::boolean(true);
    LORVEX_TRY(std::string text, to_text_within_bound(v));
    return Value::boolean(trim(text).empty());
}

// ---- toString ---------------------------------------------------------------------------

// The digits of a number written as an integer ("-007" gives "-7"); none
// for a text with a fraction or an exponent. A double would lose digits
// beyond 2^53.
std::optional<std::string> exact_integer_text(std::string_view text) {
    // Examples: "-007" gives "-7", "-000" gives "0" without the sign, "+5" gives "5"; "", "-" and
    // "1.0" give nothing. The prefix removal always keeps one digit, so all zeros leave "0".
    bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (text == "0") negative = false;
    return (negative ? "-" : "") + std::string(text);
}

// A number without exponent: integers with their exact digits, other
// integral values as integers, the rest with the fewest digits that read
// back to the same float.
std::string plain_number_text(std::string_view text) {
    if (auto digits = exact_integer_text(text)) return std::move(*digits);
    auto parsed = number_to_f64(text);
    double x = parsed ? *parsed : 0.0;
    // Integral values within the i64 range print as integers: "2.0" gives "2" and "1e3" gives
    // "1000". A text that does not parse counts as 0.
    if (std::fabs(x) <= 9223372036854775808.0 && x == std::trunc(x))
        return integer_text(saturating_i64(x));
    // The shortest digits, written out in full: 1e300 is a 1 and 300 zeros.
    auto [digits, point] = shortest_digits(x);
    // For instance, "1.50" gives "1.5".
    std::string out = x < 0 ? "-" : "";
    append_plain_digits(out, digits, point);
    return out;
}

}  // namespace

// Arrays join their items' texts with no separator, checked against the size limit after each
// item. Periods and temporals give their text, a String wrapped in slashes loses them ("/a+/"
// gives "a+"), Numbers give plain_number_text, and everything else goes to render_mime_type.
EvalResult<Value> call_to_string(const Value& v) {
    if (v.is_array()) {
        std::string out;
        for (const Value& item : v.as_array()) {
            LORVEX_TRY(std::string text, to_text_within_bound(item));
            out += text;
            if (out.size() > kMaxConcatTextBytes)
                return unsupported("toString result exceeds the text size limit");
        }
        return Value::string(std::move(out));
    }
    if (auto period = read_period_value(v)) return Value::string(render_period_iso_text(*period));
    if (auto temporal = classify_temporal(v)) return Value::string(temporal->text);
    if (v.is_string() && v.text().size() >= 2 && v.text().front() == '/' && v.text().back() == '/')
        return Value::string(v.text().substr(1, v.text().size() - 2));
    if (v.is_number()) return Value::string(plain_number_text(v.text()));
    return render_mime_type(v);
}

namespace {

EvalResult<Value> builtin_toString(CallContext& call) {
    return call_to_string(call.arg(0));
}

// ---- Text searches -------------------------------------------------------------------------

bool has_regex_form(std::string_view text) {
    return text.size() >= 2 && text.front() == '/' && text.back() == '/';
}

std::string_view regex_source(std::string_view text) {
    return text.substr(1, text.size() - 2);
}

std::unexpected<EvalError> pair_error(std::string_view name, const Value& a, const Value& b) {
    return unsupported(std::string(name) + "(" + to_debug_text(a) + ", " + to_debug_text(b) + ")");
}

EvalResult<Value> call_starts_with(const Value& a, const Value& b) {
    // A null subject is false without converting the prefix.
    if (a.is_null()) return Value::boolean(false);
    LORVEX_TRY(std::string text, to_text_within_bound(a));
    LORVEX_TRY(std::string prefix, to_text_within_bound(b));
    return Value::boolean(text.starts_with(prefix));
}

EvalResult<Value> call_contains(const Value& a, const Value& b) {
    // A date, period or binary is searched as its text, never its marker.
    if (std::optional<Value> face = scalar_marker_face(a)) return call_contains(*face, b);
    // Strings search for the text or, in slash form, the regex; Arrays test items for equality;
    // Objects match b against each key as a String and each value. A null subject, or a null b on
    // a String, is false; other kinds fail.
    switch (a.kind()) {
        case ValueKind::Null:
            return Value::boolean(false);
        case ValueKind::String: {
            if (b.is_null()) return Value::boolean(false);
            LORVEX_TRY(std::string t, to_text_within_bound(b));
            if (has_regex_form(t)) {
                LORVEX_TRY(CompiledRegex regex, CompiledRegex::compile(regex_source(t)));
                LORVEX_TRY(std::optional<RegexMatch> match, regex.search(a.text(), 0));
                return Value::boolean(match.has_value());
            }
            return Value::boolean(find_text(a.text(), t) != std::string::npos);
        }
        case ValueKind::Array:
            for (const Value& item : a.as_array())
                if (item == b) return Value::boolean(true);
            return Value::boolean(false);
        case ValueKind::Object:
            for (auto [key, value] : ObjectPairsView(a))
                if (Value::string(key) == b || value == b) return Value::boolean(true);
            return Value::boolean(false);
        default:
            return pair_error("contains", a, b);
    }
}

// [start, end] character positions of every match; positions are counted
// only over the stretch since the last counted byte.
EvalResult<Value> find_regex_spans(std::string_view text, std::string_view source) {
    // Example: in "héllo", /l+/ matches bytes 3 to 5. The stretch "hé" adds 2 characters, so start
    // is 2, and the match adds 2 more, giving [2, 4], the end being one past the last matched
    // character.
    LORVEX_TRY(CompiledRegex regex, CompiledRegex::compile(source));
    RegexMatchWalk walk(regex, text);
    Array found;
    std::size_t counted_to = 0, chars = 0;
    while (true) {
        LORVEX_TRY(std::optional<RegexMatch> match, walk.next());
        if (!match) break;
        chars += utf8_length(text.substr(counted_to, match->begin() - counted_to));
        std::size_t start = chars;
        chars += utf8_length(text.substr(match->begin(), match->end() - match->begin()));
        counted_to = match->end();
        found.push_back(Value::array({count_of(start), count_of(chars)}));
        // The count is checked after each push, so failure comes only once the result passes
        // kMaxRangeItems.
        if (found.size() > kMaxRangeItems) return unsupported("find result exceeds the item limit");
    }
    return Value::array(std::move(found));
}

constexpr std::string_view kScanPastLimit = "scan result exceeds the item limit";

// `scan` and `match` take a bare text as a pattern too.
EvalResult<CompiledRegex> compile_search_pattern(const Value& b) {
    // The pattern is b's text, so "a+" and "/a+/" both serve.
    LORVEX_TRY(TextWithinBound t, TextWithinBound::of(b));
    return CompiledRegex::compile(strip_regex_slashes(t.view()));
}

EvalResult<Value> call_scan(const Value& a, const Value& b) {
    // A null subject or pattern yields an empty array without compiling anything.
    if (a.is_null() || b.is_null()) return Value::array();
    LORVEX_TRY(TextWithinBound subject, TextWithinBound::of(a));
    std::string_view text = subject.view();
    LORVEX_TRY(CompiledRegex regex, compile_search_pattern(b));
    RegexMatchWalk walk(regex, text);
    Array found;
    while (true) {
        LORVEX_TRY(std::optional<Value> match, next_regex_match(walk, regex, text));
        if (!match) break;
        found.push_back(std::move(*match));
        if (found.size() > kMaxRangeItems) return unsupported(std::string(kScanPastLimit));
    }
    return Value::array(std::move(found));
}

EvalResult<Value> call_match(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return Value::array();
    LORVEX_TRY(TextWithinBound subject, TextWithinBound::of(a));
    std::string_view text = subject.view();
    LORVEX_TRY(CompiledRegex regex, compile_search_pattern(b));
    RegexMatchWalk walk(regex, text);
    // Only the first match is made; none gives an empty array.
    LORVEX_TRY(std::optional<Value> match, next_regex_match(walk, regex, text));
    return match ? std::move(*match) : Value::array();
}

EvalResult<Value> call_find(const Value& a, const Value& b) {
    // A date, period or binary is searched as its text.
    if (std::optional<Value> face = scalar_marker_face(a)) return call_find(*face, b);
    Array found;
    if (a.is_null()) return Value::array();
    // Arrays give each index whose item equals b: [1, 2, 1] with 1 gives [0, 2].
    if (a.is_array()) {
        const Array& items = a.as_array();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == b) found.push_back(count_of(i));
        return Value::array(std::move(found));
    }
    if (!a.is_string()) return pair_error("find", a, b);
    if (b.is_null()) return Value::array();
    LORVEX_TRY(std::string t, to_text_within_bound(b));
    std::string_view text = a.text();
    if (has_regex_form(t)) return find_regex_spans(text, regex_source(t));
    // An empty pattern matches at every character position and at the end: "ab" gives [0, 1, 2].
    if (t.empty()) {
        std::size_t n = utf8_length(text);
        if (n + 1 > kMaxRangeItems) return unsupported("find result exceeds the item limit");
        for (std::size_t i = 0; i <= n; ++i) found.push_back(count_of(i));
        return Value::array(std::move(found));
    }
    // Character positions advance with the byte search, counting only the
    // stretch between two matches.
    std::size_t from = 0, chars = 0, counted_to = 0;
    while (true) {
        std::size_t at = find_text(text, t, from);
        if (at == std::string_view::npos) break;
        chars += utf8_length(text.substr(counted_to, at - counted_to));
        counted_to = at;
        found.push_back(count_of(chars));
        if (found.size() > kMaxRangeItems) return unsupported("find result exceeds the item limit");
        // The search resumes after the whole match, so matches do not overlap: "aaa" with "aa"
        // gives [0].
        from = at + t.size();
    }
    return Value::array(std::move(found));
}

EvalResult<Value> call_join_by(const Value& a, const Value& b) {
    // null joins to null. String items are appended as they are, others as their text, and the
    // size limit is checked after each item.
    if (a.is_null()) return Value::null();
    if (!a.is_array()) return unsupported("joinBy expects an array, got " + to_debug_text(a));
    LORVEX_TRY(std::string separator, to_text_within_bound(b));
    std::string out;
    bool first = true;
    for (const Value& item : a.as_array()) {
        if (!first) out += separator;
        first = false;
        if (item.is_string()) {
            out += item.text();
        } else {
            LORVEX_TRY(std::string text, to_text_within_bound(item));
            out += text;
        }
        if (out.size() > kMaxConcatTextBytes)
            return unsupported("joinBy result exceeds the text size limit");
    }
    return Value::string(std::move(out));
}

}  // namespace

void register_text_builtins(BuiltinTable& table) {
    table.add("trim", {1}, builtin_trim);
    table.add("upper", {1}, builtin_upper);
    table.add("lower", {1}, builtin_lower);
    // Each log name takes one argument, returned as is, or two, the first being source text that
    // is ignored.
    for (std::string_view name : {"log", "logInfo", "logWarn", "logDebug"}) {
        table.add(name, {1}, builtin_log);
        table.add(name, {2}, builtin_log_with_prefix, SourceArgs{0});
    }
    table.add("fail", {1}, builtin_fail);
    table.add("dw::Runtime::fail", {1}, builtin_fail);
    table.add("version", {0}, builtin_version);
    table.add("dw::Runtime::version", {0}, builtin_version);
    // The flag's argument is taken as source text and never read; the answer is always true.
    table.add("evaluateCompatibilityFlag", {1}, builtin_evaluateCompatibilityFlag, SourceArgs{0});
    table.add("MyModule::myFunc", {1}, builtin_MyModule_myFunc);
    table.add("sizeOf", {1}, builtin_sizeOf, SourceArgs{0});
    table.add("typeOf", {1}, builtin_typeOf);
    table.add("toBoolean", {1}, builtin_toBoolean);
    table.add("isBlank", {1}, builtin_isBlank);
    table.add("toString", {1}, builtin_toString);
    // These two-argument names all share builtin_binary_call.
    for (std::string_view name : {"startsWith", "contains", "find", "joinBy", "scan", "match"})
        table.add(name, {2}, builtin_binary_call);
}

// Yields the k-th match, counting from 0, of b in a and sets `matches` to the total count: with
// three matches and k of 1, it yields the second and matches ends at 3. A null a or b yields null
// with matches 0.
EvalResult<Value> scan_match_at(const Value& a, const Value& b, std::size_t k,
                                std::size_t& matches, detail::NodeArena* arena) {
    matches = 0;
    if (a.is_null() || b.is_null()) return Value::null();
    LORVEX_TRY(TextWithinBound subject, TextWithinBound::of(a));
    std::string_view text = subject.view();
    LORVEX_TRY(CompiledRegex regex, compile_search_pattern(b));
    RegexMatchWalk walk(regex, text);
    Value picked;
    while (true) {
        // Every match is searched, as the whole scan searches it, so that a
        // later one's error or limit is still met; only the k-th is made.
        if (matches == k) {
            LORVEX_TRY(std::optional<Value> match, next_regex_match(walk, regex, text, arena));
            if (!match) break;
            picked = std::move(*match);
        } else {
            // Other matches only step the walk, without building a match value.
            LORVEX_TRY(const RegexMatch* match, walk.step());
            if (!match) break;
        }
        ++matches;
        // Same limit and message as a full scan, so this fails exactly where scan would.
        if (matches > kMaxRangeItems) return unsupported(std::string(kScanPastLimit));
    }
    return picked;
}

// True only for a row whose handler is call_scan and that is not in_run.
bool is_scan_row(const BinaryBuiltinTable::Row& row) {
    return row.handler == &call_scan && !row.in_run;
}

void register_text_binary_builtins(BinaryBuiltinTable& table) {
    table.add("startsWith", call_starts_with);
    table.add("contains", call_contains);
    table.add("find", call_find);
    // joinBy is added through add_concatenation rather than add.
    table.add_concatenation("joinBy", call_join_by);
    table.add("scan", call_scan);
    table.add("match", call_match);
}

}  // namespace lorvex
