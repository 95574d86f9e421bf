#include "eval/coercions.hpp"
#include "time/ordering.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "builtins/formatting.hpp"
#include "builtins/number_patterns.hpp"
#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"
#include "time/arithmetic.hpp"
#include "time/calendar.hpp"
#include "time/temporal.hpp"
#include "core/periods.hpp"
#include "eval/run_cache.hpp"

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

// ---- Dates and times ---------------------------------------------------------------------

enum class TemporalTarget { Date, DateTime, LocalDateTime, Time, LocalTime };

std::string_view target_name(TemporalTarget target) {
    switch (target) {
        case TemporalTarget::Date:
            return "Date";
        case TemporalTarget::DateTime:
            return "DateTime";
        case TemporalTarget::LocalDateTime:
            return "LocalDateTime";
        case TemporalTarget::Time:
            return "Time";
        case TemporalTarget::LocalTime:
            return "LocalTime";
    }
    return {};
}

std::optional<TemporalTarget> temporal_target(std::string_view name) {
    for (TemporalTarget target : {TemporalTarget::Date, TemporalTarget::DateTime,
                                  TemporalTarget::LocalDateTime, TemporalTarget::Time,
                                  TemporalTarget::LocalTime})
        if (target_name(target) == name) return target;
    return std::nullopt;
}

// A text of date or time form with the type `typeOf` gives it; a time
// written without seconds is the time with ":00".
struct TemporalForm {
    std::string_view type;
    // The text with the seconds it lacked; empty when read as written.
    std::string padded;
};

// The shape `typeOf` reads leaves the ranges open and the end of the text
// unread; a value is made only of a whole text whose fields name a day and a
// time of day (wide years and offsets with seconds, as the engine writes them).
bool fields_in_range(std::string_view type, std::string_view text) {
    auto fields = read_temporal_fields(text);
    if (!fields) return false;
    if (fields->has_date() && fields->day > days_in_month(fields->year, fields->month))
        return false;
    if (type == "Date") return true;
    return fields->second <= 59;
}

// Read in place: only a text that lacks its seconds is copied.
std::optional<TemporalForm> read_temporal_form(std::string_view text) {
    auto type_of = [](std::string_view text) -> std::optional<std::string_view> {
        auto type = temporal_type_name(text);
        if (!type || *type == "TimeZone" || !fields_in_range(*type, text)) return std::nullopt;
        return type;
    };
    if (auto type = type_of(text)) return TemporalForm{*type, {}};
    std::size_t t = text.find('T');
    std::size_t end = t == std::string_view::npos ? 5 : t + 6;
    bool minutes_end = end <= text.size() && text[end - 3] == ':' &&
                       (end == text.size() || std::string_view("Z+-[").find(text[end]) !=
                                                  std::string_view::npos);
    if (!minutes_end) return std::nullopt;
    std::string padded = std::string(text.substr(0, end)) + ":00" + std::string(text.substr(end));
    auto type = type_of(padded);
    if (!type) return std::nullopt;
    return TemporalForm{*type, std::move(padded)};
}

// Where the zone of a time (starting at `time`) begins: after the seconds and
// their fraction.
std::size_t zone_start(std::string_view text, std::size_t time) {
    std::size_t at = time + 8;
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && is_digit(text[at]);) ++at;
    return std::min(at, text.size());
}

// A date or time value of one type as another: a date-time gives its date
// or its time, a zoned value drops its zone for a local type, and a local
// value takes "Z" for a zoned one. None where the target holds what the
// value lacks (a date has no time) or the zone is only a name.
std::optional<std::string> convert_form(const TemporalForm& form, std::string_view written,
                                        TemporalTarget target) {
    std::string_view text = form.padded.empty() ? written : std::string_view(form.padded);
    std::string_view type = form.type;
    if (type == target_name(target)) return std::string(text);
    bool date_time = type == "DateTime" || type == "LocalDateTime";
    std::size_t t = date_time ? text.find('T') : std::string_view::npos;
    std::string_view time = date_time ? text.substr(t + 1) : text;
    std::string_view local_time = time.substr(0, zone_start(time, 0));
    std::string_view zone = time.substr(local_time.size());
    bool zoned = !zone.empty();
    switch (target) {
        case TemporalTarget::Date:
            if (date_time) return std::string(text.substr(0, t));
            return std::nullopt;
        case TemporalTarget::LocalDateTime:
            if (date_time) return std::string(text.substr(0, t + 1)) + std::string(local_time);
            return std::nullopt;
        case TemporalTarget::DateTime:
            if (date_time && !zoned) return std::string(text) + "Z";
            return std::nullopt;
        case TemporalTarget::LocalTime:
            if (type == "Date") return std::nullopt;
            return std::string(local_time);
        case TemporalTarget::Time: {
            if (type == "Date") return std::nullopt;
            std::string offset(zone.substr(0, zone.find('[')));
            // A zone named alone has the offset its rules give at that time.
            if (zoned && offset.empty()) {
                auto fields = read_temporal_fields(text);
                if (!fields || !fields->offset) return std::nullopt;
                offset = write_zone_offset(*fields->offset);
            }
            return std::string(local_time) + (zoned ? offset : "Z");
        }
    }
    return std::nullopt;
}

std::string clock_text(const PatternFields& fields) {
    const ClockFields& c = *fields.clock;
    std::string out = pad_integer(c.hour, 2) + ":" + pad_integer(c.minute, 2) + ":" +
                      pad_integer(c.second, 2);
    if (!fields.fraction.empty()) out += "." + fields.fraction;
    return out;
}

// The value of the target type that a pattern read: a zoned type takes "Z",
// as a local value coerced to it does.
std::optional<std::string> compose_target(const PatternFields& fields, TemporalTarget target) {
    bool needs_date = target == TemporalTarget::Date || target == TemporalTarget::DateTime ||
                      target == TemporalTarget::LocalDateTime;
    bool needs_clock = target != TemporalTarget::Date;
    if ((needs_date && !fields.date) || (needs_clock && !fields.clock)) return std::nullopt;
    switch (target) {
        case TemporalTarget::Date:
            return format_civil_date(*fields.date);
        case TemporalTarget::LocalDateTime:
            return format_civil_date(*fields.date) + "T" + clock_text(fields);
        case TemporalTarget::DateTime:
            return format_civil_date(*fields.date) + "T" + clock_text(fields) + "Z";
        case TemporalTarget::LocalTime:
            return clock_text(fields);
        case TemporalTarget::Time:
            return clock_text(fields) + "Z";
    }
    return std::nullopt;
}

// `typed` says the value is a date or time value rather than a text: its
// own type needs no reading, so a format (which reads texts) passes it by.
EvalResult<Value> coerce_to_temporal(const Value& value, bool typed, TemporalTarget target,
                                     const std::optional<CoercionOptions>& options) {
    if (value.is_null()) return Value::null();
    std::string_view name = target_name(target);
    if (!value.is_string()) return unsupported(cannot_coerce(to_diagnostic_text(value), name));
    std::string_view text = value.as_string();
    const std::optional<std::string>& format = options ? options->format : std::nullopt;
    if (format && !typed) {
        bool spanish = options->locale && is_spanish_locale(*options->locale);
        if (auto fields = read_date_pattern(text, *format, spanish))
            if (auto written = compose_target(*fields, target))
                return Value::string(std::move(*written));
        return unsupported(does_not_fit(text, name, *format));
    }
    if (auto form = read_temporal_form(text))
        if (auto converted = convert_form(*form, text, target))
            return Value::string(std::move(*converted));
    return unsupported(cannot_coerce_string(text, name));
}

// A type's options are read once per run: `as` meets the same type per item.
// What the run cannot keep is read into `local`, which the caller holds.
EvalResult<const std::optional<CoercionOptions>*> options_of(
    std::string_view type, EvalBudget& budget, std::optional<CoercionOptions>& local) {
    if (type.find('{') == std::string_view::npos) return &local;
    TextMemo<std::optional<CoercionOptions>>& memo = run_cache(budget).coercion_options;
    if (const auto* known = memo.find(type)) return known;
    LORVEX_TRY(local, parse_coercion_options(type));
    if (const auto* stored = memo.store(type, local)) return stored;
    return &local;
}

// A " as " left in the type text hands the date on, through `rest`, to a
// further coercion by the text after it.
EvalResult<Value> coerce_to_date_type(const Value& value, bool typed, TemporalTarget target,
                                      std::string_view type,
                                      std::optional<std::string_view>& rest, EvalBudget& budget) {
    std::optional<CoercionOptions> local;
    LORVEX_TRY(const std::optional<CoercionOptions>* read, options_of(type, budget, local));
    const std::optional<CoercionOptions>& options = *read;
    LORVEX_TRY(Value date, coerce_to_temporal(value, typed, target, options));
    if (target != TemporalTarget::Date) return date;
    if (auto clause = split_as_clause(type)) {
        rest = clause->after;
        return date;
    }
    if (!options) return date;
    ObjectMap metadata = options->extra;
    if (options->format) metadata.insert("format", Value::string(*options->format));
    if (options->locale) metadata.insert("locale", Value::string(*options->locale));
    if (metadata.empty()) return date;
    // A date read by a pattern is a date, not the text it was read from.
    if (date.is_string()) date = std::move(date).as_computed_date();
    return wrap_with_metadata(std::move(date), Value::object(std::move(metadata)));
}

EvalResult<Value> coerce_to_number_with_unit(const Value& value, std::string_view type,
                                             EvalBudget& budget) {
    std::optional<CoercionOptions> local;
    LORVEX_TRY(const std::optional<CoercionOptions>* read, options_of(type, budget, local));
    const std::optional<CoercionOptions>& options = *read;
    if (options && options->unit)
        if (auto number = coerce_temporal_to_number(value, *options->unit))
            return std::move(*number);
    return coerce_to_number(value);
}

EvalResult<Value> coerce_to_string(const Value& value, std::string_view type, EvalBudget& budget) {
    if (value.is_null()) return Value::null();
    std::optional<CoercionOptions> local;
    LORVEX_TRY(const std::optional<CoercionOptions>* read, options_of(type, budget, local));
    const std::optional<CoercionOptions>& options = *read;
    if (!options) {
        // A Number's text is its String: shared, not copied.
        if (value.is_number()) return value.text_as(ValueKind::String);
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        return Value::string(std::move(text));
    }
    if (options->format && !options->locale && options->extra.empty() &&
        !(value.is_object() && value.get(kBinaryKey)))
        return format_value_with_pattern(value, *options->format, &budget);
    if (options->format) {
        Value format = Value::string(*options->format);
        std::optional<Value> locale;
        if (options->locale) locale = Value::string(*options->locale);
        // The rounding mode is an argument of the pattern, as for `toString`,
        // not metadata of the text.
        std::optional<Value> rounding;
        if (const Value* mode = options->extra.find(kRoundModeOption)) rounding = *mode;
        LORVEX_TRY(Value text, format_value_text(value, &format, locale ? &*locale : nullptr,
                                                 rounding ? &*rounding : nullptr, &budget));
        if (options->extra.size() == (rounding ? 1u : 0u)) return text;
        ObjectMap extra = options->extra;
        extra.erase(kRoundModeOption);
        return wrap_with_metadata(std::move(text), Value::object(std::move(extra)));
    }
    // A rounding mode without a pattern rounds nothing, as in `toString`;
    // it is no metadata, so the value still becomes its text.
    ObjectMap extra = options->extra;
    if (const Value* mode = extra.find(kRoundModeOption)) {
        if (!mode->is_null()) {
            LORVEX_TRY(std::string name, to_text_within_bound(*mode));
            if (!read_rounding_mode(name))
                return unsupported("unknown rounding mode '" + name + "'");
        }
        extra.erase(kRoundModeOption);
    }
    if (extra.empty()) {
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        return Value::string(std::move(text));
    }
    return wrap_with_metadata(value, Value::object(std::move(extra)));
}

}  // namespace

std::optional<TextSplit> split_as_clause(std::string_view text) {
    std::size_t at = text.find(" as ");
    if (at == std::string_view::npos) return std::nullopt;
    return TextSplit{text.substr(0, at), text.substr(at + 4)};
}

EvalResult<Value> coerce_as_written(const Value& value, const std::string& expanded,
                                    std::string_view written, EvalBudget& budget,
                                    bool date_literal) {
    EvalResult<Value> result = coerce_as(value, expanded, budget, date_literal);
    if (!result && result.error().at && expanded == written) [[unlikely]] {
        const char* at = result.error().at;
        if (at >= expanded.data() && at <= expanded.data() + expanded.size())
            result.error().at = written.data() + (at - expanded.data());
    }
    return result;
}

EvalResult<std::optional<CoercionOptions>> parse_coercion_options(std::string_view type) {
    std::size_t open = type.find('{');
    if (open == std::string_view::npos) return std::optional<CoercionOptions>();
    std::size_t close = type.rfind('}');
    if (close == std::string_view::npos)
        return parse_error_at("invalid coercion options " + std::string(type), type.substr(open));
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

// A plain decimal text ("-12.50") of at most 15 digits with a fraction
// that is not zero, as make_number_from_f64 writes the double it reads: at
// that length the shortest digits that read back to the double are the
// text's own, so they are kept rather than found again. None for any other
// text, or a fraction that would be written with an exponent. At that
// length the double is finite and keeps a fraction the digits hold, so the
// text alone decides, without reading the double.
static std::optional<Value> plain_decimal_number(const Value& source, std::string_view text) {
    std::string_view body = text.starts_with('-') ? text.substr(1) : text;
    std::size_t point = body.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == body.size() ||
        body.size() > 16)
        return std::nullopt;
    for (std::size_t i = 0; i < body.size(); ++i)
        if (i != point && !is_digit(body[i])) return std::nullopt;
    std::string_view whole = body.substr(0, point);
    std::string_view fraction = body.substr(point + 1);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (fraction.empty()) return std::nullopt;
    // Below 1e-5 the writer turns to an exponent.
    if (whole == "0" && fraction.find_first_not_of('0') > 4) return std::nullopt;
    // A text already so written is the Number's text: shared, not copied.
    if (whole.data() == body.data() && fraction.end() == body.end())
        return source.text_as(ValueKind::Number);
    std::string out;
    out.reserve(text.size());
    if (text.starts_with('-')) out += '-';
    out += whole;
    out += '.';
    out += fraction;
    return Value::number(std::move(out));
}

EvalResult<std::optional<Value>> number_of(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Null:
            return Value::null();
        case ValueKind::Boolean:
            return Value::integer(value.as_bool() ? 1 : 0);
        case ValueKind::Number:
            return value;
        case ValueKind::String: {
            std::string_view text = value.as_string();
            // Both instant forms hold a "T" between date and time; a plain
            // number's text is not read as a date first.
            if (text.find('T') != std::string_view::npos) {
                if (auto instant = parse_iso_date_time_text(text))
                    return Value::integer(instant->seconds);
                // A zone name or an offset with seconds: the instant it names.
                if (auto fields = read_temporal_fields(text);
                    fields && fields->kind == TemporalOrderKey::Kind::ZonedDateTime)
                    return Value::integer(exact_instant_of(*fields).seconds);
            }
            if (auto n = parse_i64_text(text)) return Value::integer(*n);
            if (std::optional<Value> plain = plain_decimal_number(value, text)) return plain;
            if (auto x = parse_float_text(text)) {
                LORVEX_TRY(Value made, make_number_from_f64(*x));
                return std::optional<Value>(std::move(made));
            }
            return std::optional<Value>();
        }
        default:
            // A non-finite number is already a Number.
            if (read_nonfinite(value)) return std::optional<Value>(value);
            return std::optional<Value>();
    }
}

EvalResult<Value> coerce_to_number(const Value& value) {
    LORVEX_TRY(std::optional<Value> number, number_of(value));
    if (number) return std::move(*number);
    if (value.is_string()) return unsupported(cannot_coerce_string(value.as_string(), "Number"));
    return unsupported(cannot_coerce(to_diagnostic_text(value), "Number"));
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

EvalResult<Value> coerce_once(const Value& value, bool typed, std::string_view type,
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
    if (auto temporal = temporal_target(target))
        return coerce_to_date_type(value, typed, *temporal, type, rest, budget);
    if (target == "Number") return coerce_to_number_with_unit(value, type, budget);
    if (target == "String") return coerce_to_string(value, type, budget);
    if (target == "Binary") return coerce_to_binary(value);
    if (target == "Period") return coerce_to_period(value);
    if (target == "Boolean") return coerce_to_boolean(value);
    return unsupported(unserved(target));
}

}  // namespace

std::optional<std::string> number_unit_of_type(std::string_view type) {
    // coerce_once's reading of the target, its refusals first.
    if (type.starts_with("Array<") || type.find('<') != std::string_view::npos) return std::nullopt;
    std::string_view target = first_word(type);
    target = target.substr(0, target.find('{'));
    if (target != "Number") return std::nullopt;
    EvalResult<std::optional<CoercionOptions>> options = parse_coercion_options(type);
    if (!options || !*options || !(*options)->unit) return std::nullopt;
    return std::move((*options)->unit);
}

bool names_date_type(std::string_view type) {
    std::string_view target = first_word(type);
    return temporal_target(target.substr(0, target.find('{'))).has_value();
}

// The chain of dates coerced again by the text after each " as " is walked in
// a loop, and a runaway one ends like any other runaway nesting. What a
// step makes of a date is a date value for the next.
EvalResult<Value> coerce_as(const Value& value, std::string_view type, EvalBudget& budget,
                            bool date_literal) {
    // A Number as a plain String (a lookup key per item) shares its text, as
    // the reading of the type below would decide, without reading it.
    if (value.is_number() && type == "String") return value.text_as(ValueKind::String);
    // A plain Number takes no options and hands nothing on: its coercion alone.
    if (type == "Number") return coerce_to_number(script_face(value));
    const Value& seen = look_through_metadata(value);
    const Value* marker_text = read_temporal_marker_text(seen);
    bool typed = date_literal || seen.is_date_value() || marker_text;
    // The value's script face, read once: a date marker's text, else the
    // value under its metadata.
    const Value& face = marker_text ? *marker_text : seen;
    std::optional<std::string_view> rest;
    LORVEX_TRY(Value result, coerce_once(face, typed, type, rest, budget));
    for (int chained = 1; rest; ++chained) {
        if (chained > kMaxEvalDepth) return unsupported(std::string(kTooDeepMessage));
        std::string_view next = *rest;
        rest.reset();
        LORVEX_TRY(result, coerce_once(result, true, next, rest, budget));
    }
    return result;
}

}  // namespace lorvex
