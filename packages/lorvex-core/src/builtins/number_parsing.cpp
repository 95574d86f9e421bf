// `toNumber`: a value's text read as a Number, "PT" durations converted to a
// unit, and the Spanish decimal comma.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/debug_text.hpp"
#include "builtins/formatting.hpp"
#include "builtins/library.hpp"
#include "lorvex/markers.hpp"
#include "core/utf8.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

constexpr std::int64_t kMillisPerHour = 3600000;
constexpr std::int64_t kMillisPerMinute = 60000;
constexpr std::int64_t kMillisPerSecond = 1000;

// On overflow, the sign of b gives the direction: a positive b can only overflow past the maximum,
// and a negative b past the minimum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// The total milliseconds of a "PT" text; none when a segment does not read.
std::optional<std::int64_t> read_duration_millis(std::string_view s) {
    // Skips "PT"; the caller checks the prefix. Each segment is digits and dots followed by H, M
    // or S, so "PT1H30M" gives 3600000 + 1800000 = 5400000. A segment with no number or no unit
    // letter fails, while "PT" alone gives 0.
    std::string_view rest = s.substr(2);
    std::int64_t total = 0;
    while (!rest.empty()) {
        std::size_t run = 0;
        while (run < rest.size() && ((rest[run] >= '0' && rest[run] <= '9') || rest[run] == '.'))
            ++run;
        if (run == 0 || run == rest.size()) return std::nullopt;
        auto amount = parse_float_text(rest.substr(0, run));
        if (!amount) return std::nullopt;
        std::int64_t unit = 0;
        switch (rest[run]) {
            case 'H': unit = kMillisPerHour; break;
            case 'M': unit = kMillisPerMinute; break;
            case 'S': unit = kMillisPerSecond; break;
            default: return std::nullopt;
        }
        // Both the product and the running sum saturate, not wrap.
        total = saturating_add(total, saturating_i64(*amount * static_cast<double>(unit)));
        rest.remove_prefix(run + 1);
    }
    return total;
}

// Integer division truncates, so 5400000 ms in "hours" is 1. An unknown unit gives the
// milliseconds as a Number.
EvalResult<Value> duration_in_unit(std::int64_t total, std::string_view unit) {
    if (unit == "hours") return Value::integer(total / kMillisPerHour);
    if (unit == "minutes") return Value::integer(total / kMillisPerMinute);
    if (unit == "seconds") return Value::integer(total / kMillisPerSecond);
    if (unit == "milliseconds") return Value::integer(total);
    return make_number_from_f64(static_cast<double>(total));
}

EvalResult<std::string> source_text(const Value& value) {
    // Period and temporal values are read by their own text first, so a Period can reach the "PT"
    // path.
    if (auto period = read_period_value(value)) return render_period_iso_text(*period);
    if (auto temporal = classify_temporal(value)) return temporal->text;
    return to_text_within_bound(value);
}

// Only an optional sign followed by digits counts as an integer; "1.5" and "1e3" fall through to
// the float reading.
std::optional<std::int64_t> read_integer_syntax(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return read_signed_decimal(s);
}

}  // namespace

EvalResult<Value> call_to_number(const Value& value, const Value* unit, const Value* locale) {
    // A non-finite number is already a Number.
    if (read_nonfinite(value)) return value;
    LORVEX_TRY(std::string s, source_text(value));
    // A "PT" text that does not read as a duration falls through to ordinary parsing. A unit that
    // fails to convert to text returns that error.
    if (unit && s.size() >= 2 && s.starts_with("PT"))
        if (auto total = read_duration_millis(s)) {
            LORVEX_TRY(std::string unit_text, to_text_within_bound(*unit));
            return duration_in_unit(*total, unit_text);
        }
    // A locale that fails to convert to text counts as not Spanish. Dots are dropped and commas
    // become points, so "1.234,5" reads as 1234.5.
    if (locale && is_spanish_locale(to_text_within_bound(*locale).value_or(""))) {
        std::string comma_read;
        for (char c : s) {
            if (c == '.') continue;
            comma_read += c == ',' ? '.' : c;
        }
        s = std::move(comma_read);
    }
    std::string_view trimmed = trim(s);
    // The integer reading is tried before the float reading, so "42" stays an integer.
    if (auto n = read_integer_syntax(trimmed)) return Value::integer(*n);
    if (auto x = parse_float_text(trimmed)) return make_number_from_f64(*x);
    return unsupported("cannot coerce " + to_debug_text(value) + " to Number");
}

namespace {

EvalResult<Value> builtin_to_number(CallContext& call) {
    // A missing unit or locale is passed as null, which call_to_number treats as absent.
    return call_to_number(call.arg(0), call.count() > 1 ? &call.arg(1) : nullptr,
                          call.count() > 2 ? &call.arg(2) : nullptr);
}

EvalResult<Value> binary_to_number(const Value& value, const Value& unit) {
    return call_to_number(value, &unit);
}

}  // namespace

void register_number_parsing_builtins(BuiltinTable& table) {
    table.add("toNumber", {1, 3}, builtin_to_number);
    // The two-argument call form goes through the binary table's toNumber row, which passes no
    // locale.
    table.add("toNumber", {2}, builtin_binary_call);
}

void register_number_parsing_binary_builtins(BinaryBuiltinTable& table) {
    table.add("toNumber", binary_to_number);
}

}  // namespace lorvex
