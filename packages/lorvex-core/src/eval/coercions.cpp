#include "eval/coercions.hpp"
#include "time/ordering.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "builtins/formatting.hpp"
#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"
#include "time/arithmetic.hpp"
#include "time/calendar.hpp"
#include "core/periods.hpp"

namespace lorvex {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string cannot_coerce_string(std::string_view text, std::string_view target) {
    return "cannot coerce string '" + std::string(text) + "' to " + std::string(target);
}

std::string does_not_fit(std::string_view text, std::string_view target, std::string_view format) {
    return "cannot coerce string '" + std::string(text) + "' to " + std::string(target) +
           " with format '" + std::string(format) + "'";
}

std::string cannot_coerce(std::string_view shown, std::string_view target) {
    return "cannot coerce " + std::string(shown) + " to " + std::string(target);
}

// An optional "+" or "-" and one or more decimal digits, within the int64 range.
std::optional<std::int64_t> parse_i64_text(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        if (magnitude > (UINT64_MAX - 9) / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (negative) {
        if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Two characters: two digits, or a sign and one digit.
std::optional<std::int64_t> parse_two_char_field(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    if (is_digit(text[0]) && is_digit(text[1])) return (text[0] - '0') * 10 + (text[1] - '0');
    if ((text[0] == '+' || text[0] == '-') && is_digit(text[1]))
        return text[0] == '-' ? -(text[1] - '0') : text[1] - '0';
    return std::nullopt;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string written_date(std::int64_t y, std::int64_t m, std::int64_t d) {
    return format_civil_date(CivilDate{y, m, d});
}

std::string written_date_time(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h,
                              std::int64_t mi, std::int64_t s) {
    return written_date(y, mo, d) + "T" + pad_integer(h, 2) + ":" + pad_integer(mi, 2) + ":" +
           pad_integer(s, 2);
}

// A field of a date pattern: between min_digits and max_digits ASCII digits,
// no sign, within [low, high]. A text that does not fit is refused rather
// than read into another field's place.
std::optional<std::int64_t> pattern_field(std::string_view text, std::size_t min_digits,
                                          std::size_t max_digits, std::int64_t low,
                                          std::int64_t high) {
    if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) return std::nullopt;
    return n;
}

std::optional<CivilDate> checked_date(std::optional<std::int64_t> y, std::optional<std::int64_t> m,
                                      std::string_view day_text) {
    if (!y || !m) return std::nullopt;
    auto d = pattern_field(day_text, 1, 2, 1, days_in_month(*y, *m));
    if (!d) return std::nullopt;
    return CivilDate{*y, *m, *d};
}

std::optional<std::string> date_dd_mm_yyyy(std::string_view text) {
    auto parts = split_on(text, '-');
    if (parts.size() != 3) return std::nullopt;
    auto date = checked_date(pattern_field(parts[2], 4, 4, 0, 9999),
                             pattern_field(parts[1], 1, 2, 1, 12), parts[0]);
    if (!date) return std::nullopt;
    return format_civil_date(*date);
}

std::optional<std::string> date_dd_mmm_yy(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    auto parts = split_on(text, '-');
    if (parts.size() != 3) return std::nullopt;
    std::string month_name(parts[1]);
    for (char& c : month_name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    while (month_name.ends_with('.')) month_name.pop_back();
    std::optional<std::int64_t> month;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (month_name == kMonths[i]) month = static_cast<std::int64_t>(i) + 1;
    auto year = pattern_field(parts[2], 2, 2, 0, 99);
    if (year) *year += 2000;
    auto date = checked_date(year, month, parts[0]);
    if (!date) return std::nullopt;
    return format_civil_date(*date);
}

std::optional<std::string> date_time_m_dd_uuuu(std::string_view text) {
    auto words = split_whitespace_words(text);
    if (words.size() != 3) return std::nullopt;
    auto date = split_on(words[0], '/');
    auto time = split_on(words[1], ':');
    if (date.size() != 3 || time.size() != 3) return std::nullopt;
    auto day = checked_date(pattern_field(date[2], 4, 4, 0, 9999),
                            pattern_field(date[0], 1, 2, 1, 12), date[1]);
    auto hour = pattern_field(time[0], 1, 2, 1, 12);
    auto minute = pattern_field(time[1], 2, 2, 0, 59);
    auto second = pattern_field(time[2], 2, 2, 0, 59);
    if (!day || !hour || !minute || !second) return std::nullopt;
    if (words[2] == "AM") {
        if (*hour == 12) *hour = 0;
    } else if (words[2] == "PM") {
        if (*hour != 12) *hour += 12;
    } else {
        return std::nullopt;
    }
    return written_date_time(day->year, day->month, day->day, *hour, *minute, *second);
}

EvalResult<Value> coerce_to_binary(const Value& value) {
    if (value.is_null()) return Value::null();
    if (value.is_number()) {
        std::string_view text = value.number_text();
        std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
        bool plain = !digits.empty();
        for (char c : digits) plain = plain && is_digit(c);
        if (plain) {
            std::size_t start = digits.find_first_not_of('0');
            std::string_view significant =
                start == std::string_view::npos ? std::string_view() : digits.substr(start);
            if (significant.size() <= 3) {
                int byte = 0;
                for (char c : significant) byte = byte * 10 + (c - '0');
                if (byte < 256) {
                    std::array<std::uint8_t, 1> bytes = {static_cast<std::uint8_t>(byte)};
                    return make_binary_marker(std::span<const std::uint8_t>(bytes));
                }
            }
        }
        return unsupported(cannot_coerce(text, "Binary"));
    }
    if (value.is_string()) {
        // A binary holds one value per byte: a long text would take tens of
        // times its size.
        if (value.as_string().size() > kMaxConcatItems)
            return unsupported("Binary result exceeds " + std::to_string(kMaxConcatItems) +
                               " bytes");
        return make_binary_marker(std::string_view(value.as_string()));
    }
    if (value.is_object() && value.has(kBinaryKey)) return value;
    return unsupported(cannot_coerce(to_diagnostic_text(value), "Binary"));
}

EvalResult<Value> coerce_to_boolean(const Value& value) {
    if (value.is_null() || value.is_bool()) return value;
    if (value.is_number()) {
        std::optional<double> x = number_to_f64(value.number_text());
        return Value::boolean(x && std::isfinite(*x) && *x != 0);
    }
    if (value.is_string()) {
        std::string_view text = value.as_string();
        if (text.empty()) return Value::boolean(false);
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower == "true") return Value::boolean(true);
        if (lower == "false") return Value::boolean(false);
        return unsupported(cannot_coerce_string(text, "Boolean"));
    }
    return unsupported(cannot_coerce(to_diagnostic_text(value), "Boolean"));
}

constexpr std::string_view kRoundModeOption = "roundMode";

std::string unserved(std::string_view text) {
    return "coercion as " + std::string(text);
}

// A " as " left in the type text hands the date on, through `rest`, to a
// further coercion by the text after it.
EvalResult<Value> coerce_to_date(const Value& value, std::string_view type,
                                 std::optional<std::string_view>& rest) {
    LORVEX_TRY(std::optional<CoercionOptions> options, parse_coercion_options(type));
    std::optional<std::string> format = options ? options->format : std::nullopt;
    LORVEX_TRY(Value date, parse_date_with_format(value, format));
    if (auto clause = split_as_clause(type)) {
        rest = clause->after;
        return date;
    }
    if (!options) return date;
    ObjectMap metadata = options->extra;
    if (options->format) metadata.insert("format", Value::string(*options->format));
    if (options->locale) metadata.insert("locale", Value::string(*options->locale));
    if (metadata.empty()) return date;
    return wrap_with_metadata(std::move(date), Value::object(std::move(metadata)));
}

EvalResult<Value> coerce_to_number_with_unit(const Value& value, std::string_view type) {
    LORVEX_TRY(std::optional<CoercionOptions> options, parse_coercion_options(type));
    if (options && options->unit)
        if (auto number = coerce_temporal_to_number(value, *options->unit))
            return std::move(*number);
    return coerce_to_number(value);
}

EvalResult<Value> coerce_to_string(const Value& value, std::string_view type, EvalBudget& budget) {
    if (value.is_null()) return Value::null();
    LORVEX_TRY(std::optional<CoercionOptions> options, parse_coercion_options(type));
    if (!options) {
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        return Value::string(std::move(text));
    }
    if (options->format) {
        Value format = Value::string(*options->format);
        std::optional<Value> locale;
        if (options->locale) locale = Value::string(*options->locale);
        // The rounding mode is an argument of the pattern, as for `toString`,
        // not metadata of the text.
        ObjectMap extra = options->extra;
        std::optional<Value> rounding;
        if (const Value* mode = extra.find(kRoundModeOption)) {
            rounding = *mode;
            extra.erase(kRoundModeOption);
        }
        LORVEX_TRY(Value text, format_value_text(value, &format, locale ? &*locale : nullptr,
                                                 rounding ? &*rounding : nullptr, &budget));
        if (extra.empty()) return text;
        return wrap_with_metadata(std::move(text), Value::object(std::move(extra)));
    }
    if (options->extra.empty()) {
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        return Value::string(std::move(text));
    }
    return wrap_with_metadata(value, Value::object(options->extra));
}

}  // namespace

std::optional<TextSplit> split_as_clause(std::string_view text) {
    std::size_t at = text.find(" as ");
    if (at == std::string_view::npos) return std::nullopt;
    return TextSplit{text.substr(0, at), text.substr(at + 4)};
}

EvalResult<std::optional<CoercionOptions>> parse_coercion_options(std::string_view type) {
    std::size_t open = type.find('{');
    if (open == std::string_view::npos) return std::optional<CoercionOptions>();
    std::size_t close = type.rfind('}');
    if (close == std::string_view::npos)
        return parse_error("invalid coercion options " + std::string(type));
    // A "}" before the "{" leaves no block: read as empty.
    std::string_view inner =
        close > open ? type.substr(open + 1, close - open - 1) : std::string_view();
    CoercionOptions options;
    bool any = false;
    for (std::string_view piece : split_top_level(inner, ',')) {
        std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = trim(piece.substr(0, colon));
        LORVEX_TRY(std::optional<std::string> text,
                   parse_string_literal(trim(piece.substr(colon + 1))));
        std::optional<std::string>* field = key == "unit"     ? &options.unit
                                            : key == "format" ? &options.format
                                            : key == "locale" ? &options.locale
                                                              : nullptr;
        if (field) {
            *field = std::move(text);
        } else if (text) {
            options.extra.insert(std::string(key), Value::string(std::move(*text)));
        }
    }
    any = options.unit || options.format || options.locale || !options.extra.empty();
    if (!any) return std::optional<CoercionOptions>();
    return std::optional<CoercionOptions>(std::move(options));
}

EvalResult<Value> parse_date_with_format(const Value& value,
                                         std::optional<std::string> format) {
    if (value.is_null()) return Value::null();
    if (!value.is_string()) return unsupported(cannot_coerce(to_diagnostic_text(value), "Date"));
    std::string_view text = value.as_string();
    if (format == "dd-MM-yyyy" || format == "dd-MMM-yy") {
        auto date = format == "dd-MM-yyyy" ? date_dd_mm_yyyy(text) : date_dd_mmm_yy(text);
        if (date) return Value::string(std::move(*date));
        return unsupported(does_not_fit(text, "Date", *format));
    }
    // Any other pattern reads the plain date shape; the error names it.
    if (parse_ymd_prefix(text)) return Value::string(text.substr(0, 10));
    if (format) return unsupported(does_not_fit(text, "Date", *format));
    return unsupported(cannot_coerce_string(text, "Date"));
}

EvalResult<Value> coerce_to_time_text(const Value& value, bool zoned) {
    LORVEX_TRY(std::string text, to_text_within_bound(value));
    std::size_t t = text.find('T');
    std::string part = t == std::string::npos ? text : text.substr(t + 1);
    if (!zoned) return Value::string(std::move(part));
    std::size_t n = part.size();
    bool has_zone = part.ends_with('Z') ||
                    (n > 6 && (part[n - 6] == '+' || part[n - 6] == '-') && part[n - 3] == ':');
    if (!has_zone) part += 'Z';
    return Value::string(std::move(part));
}

EvalResult<Value> coerce_date_time_text(const Value& value,
                                        const std::optional<std::string>& format) {
    std::string text;
    if (!value.is_null()) {
        LORVEX_TRY(text, to_text_within_bound(value));
    }
    if (format == "uuuuMMddHHmm") {
        if (text.size() != 12) return unsupported(does_not_fit(text, "LocalDateTime", *format));
        std::string_view t = text;
        LORVEX_TRY(std::int64_t year, parse_signed_digits(t.substr(0, 4), 4));
        LORVEX_TRY(std::int64_t month, parse_signed_digits(t.substr(4, 2), 2));
        LORVEX_TRY(std::int64_t day, parse_signed_digits(t.substr(6, 2), 2));
        LORVEX_TRY(std::int64_t hour, parse_signed_digits(t.substr(8, 2), 2));
        LORVEX_TRY(std::int64_t minute, parse_signed_digits(t.substr(10, 2), 2));
        // The year may carry a sign (proleptic years before 1); the other
        // fields must lie in their ranges.
        bool fits = month >= 1 && month <= 12 && day >= 1 &&
                    day <= days_in_month(year, month) && hour >= 0 && hour <= 23 &&
                    minute >= 0 && minute <= 59;
        if (!fits) return unsupported(does_not_fit(text, "LocalDateTime", *format));
        return Value::string(written_date_time(year, month, day, hour, minute, 0));
    }
    if (format == "M/dd/uuuu h:mm:ss a") {
        if (auto written = date_time_m_dd_uuuu(text)) return Value::string(std::move(*written));
        return unsupported(does_not_fit(text, "LocalDateTime", *format));
    }
    if (text.size() >= 19 && text[10] == 'T') return Value::string(std::move(text));
    if (format) return unsupported(does_not_fit(text, "LocalDateTime", *format));
    return unsupported(cannot_coerce_string(text, "LocalDateTime"));
}

EvalResult<std::int64_t> parse_signed_digits(std::string_view text, std::size_t width) {
    std::string_view field = text.substr(0, width);
    auto fail_field = [&] {
        return unsupported("invalid datetime component " + std::string(field));
    };
    if (field.size() != width || width == 0) return fail_field();
    bool negative = false;
    std::string_view digits = field;
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        digits = field.substr(1);
        if (digits.empty()) return fail_field();
    }
    std::int64_t n = 0;
    for (char c : digits) {
        if (!is_digit(c)) return fail_field();
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

std::optional<FractionAndOffset> parse_fraction_and_offset(std::string_view rest) {
    FractionAndOffset result;
    if (rest.starts_with('.')) {
        std::size_t end = 1;
        while (end < rest.size() && is_digit(rest[end])) ++end;
        std::string digits(rest.substr(1, end - 1));
        digits.resize(3, '0');
        result.millis = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
        rest.remove_prefix(end);
    }
    if (rest == "Z") return result;
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':')
        return std::nullopt;
    auto hours = parse_two_char_field(rest.substr(1, 2));
    auto minutes = parse_two_char_field(rest.substr(4, 2));
    if (!hours || !minutes) return std::nullopt;
    std::int64_t offset = 3600 * *hours + 60 * *minutes;
    result.offset_seconds = rest[0] == '-' ? -offset : offset;
    return result;
}

std::optional<Instant> parse_iso_date_time_text(std::string_view text) {
    if (text.size() < 20 || text[10] != 'T') return std::nullopt;
    auto date = parse_ymd_prefix(text);
    if (!date) return std::nullopt;
    auto hour = parse_two_char_field(text.substr(11, 2));
    auto minute = parse_i64_text(text.substr(14, 2));
    auto second = parse_i64_text(text.substr(17, 2));
    if (!hour || !minute || !second) return std::nullopt;
    auto rest = parse_fraction_and_offset(text.substr(19));
    if (!rest) return std::nullopt;
    std::int64_t days = count_days_from_civil(date->year, date->month, date->day);
    return Instant{*second + 60 * *minute + 3600 * *hour + 86400 * days - rest->offset_seconds,
                   rest->millis};
}

EvalResult<Value> coerce_to_number(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Null:
            return Value::null();
        case ValueKind::Boolean:
            return Value::integer(value.as_bool() ? 1 : 0);
        case ValueKind::Number:
            return value;
        case ValueKind::String: {
            std::string_view text = value.as_string();
            if (auto instant = parse_iso_date_time_text(text))
                return Value::integer(instant->seconds);
            // A zone name or an offset with seconds: the instant it names.
            if (auto fields = read_temporal_fields(text);
                fields && fields->kind == TemporalOrderKey::Kind::ZonedDateTime)
                return Value::integer(exact_instant_of(*fields).seconds);
            if (auto n = parse_i64_text(text)) return Value::integer(*n);
            if (auto x = parse_float_text(text)) return make_number_from_f64(*x);
            return unsupported(cannot_coerce_string(text, "Number"));
        }
        default:
            return unsupported(cannot_coerce(to_diagnostic_text(value), "Number"));
    }
}

EvalResult<Value> coerce_to_period(const Value& value) {
    if (value.is_null()) return Value::null();
    if (value.is_string()) {
        if (auto parts = parse_period_text(value.as_string())) return make_period_value(*parts);
        return unsupported(cannot_coerce_string(value.as_string(), "Period"));
    }
    if (value.is_object() && value.has(kPeriodKey)) return value;
    LORVEX_TRY(std::string shown, to_text_within_bound(value));
    return unsupported(cannot_coerce(shown, "Period"));
}

namespace {

// The first of split_whitespace_words, without splitting a long rest.
std::string_view first_word(std::string_view text) {
    std::string_view rest = trim_start(text);
    std::size_t end = 0;
    while (end < rest.size() && whitespace_length_at(rest, end) == 0) ++end;
    return rest.substr(0, end);
}

EvalResult<Value> coerce_once(const Value& value, std::string_view type,
                              std::optional<std::string_view>& rest, EvalBudget& budget) {
    if (type.size() >= 6 && type.starts_with("Array<") && type.ends_with(">")) {
        if (value.is_null() || value.is_array()) return value;
        return unsupported(cannot_coerce(to_diagnostic_text(value), type));
    }
    std::string_view target = first_word(type);
    // Options may follow the name without a blank ("String{format: ...}").
    target = target.substr(0, target.find('{'));
    // A union written without blanks ("Number|Time") names its first
    // alternative, as it does with blanks.
    if (std::size_t bar = target.find('|');
        bar != std::string_view::npos && is_identifier(target.substr(0, bar)))
        target = target.substr(0, bar);
    if (target.empty() || type.find('<') != std::string_view::npos)
        return unsupported(unserved(type));
    if (target == "Key" || target == "Uri" || target == "Regex") {
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        return Value::string(std::move(text));
    }
    if (target == "Time") return coerce_to_time_text(value, true);
    if (target == "LocalTime") return coerce_to_time_text(value, false);
    if (target == "Date") return coerce_to_date(value, type, rest);
    if (target == "DateTime" || target == "LocalDateTime") {
        LORVEX_TRY(std::optional<CoercionOptions> options, parse_coercion_options(type));
        return coerce_date_time_text(value, options ? options->format : std::nullopt);
    }
    if (target == "Number") return coerce_to_number_with_unit(value, type);
    if (target == "String") return coerce_to_string(value, type, budget);
    if (target == "Binary") return coerce_to_binary(value);
    if (target == "Period") return coerce_to_period(value);
    if (target == "Boolean") return coerce_to_boolean(value);
    return unsupported(unserved(target));
}

}  // namespace

// The chain of dates coerced again by the text after each " as " is walked in
// a loop, and a runaway one ends like any other runaway nesting.
EvalResult<Value> coerce_as(const Value& value, std::string_view type, EvalBudget& budget) {
    std::optional<std::string_view> rest;
    LORVEX_TRY(Value result, coerce_once(script_face(value), type, rest, budget));
    for (int chained = 1; rest; ++chained) {
        if (chained > kMaxEvalDepth) return unsupported(std::string(kTooDeepMessage));
        std::string_view next = *rest;
        rest.reset();
        LORVEX_TRY(result, coerce_once(result, next, rest, budget));
    }
    return result;
}

}  // namespace lorvex
