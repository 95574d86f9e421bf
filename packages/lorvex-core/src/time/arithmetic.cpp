#include "time/arithmetic.hpp"

#include <algorithm>
#include <cmath>

#include "core/marker_cache.hpp"
#include "time/calendar.hpp"
#include "time/ordering.hpp"
#include "time/zones.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

PeriodParts negated(PeriodParts p) {
    p.years = wrap_sub(0, p.years);
    p.months = wrap_sub(0, p.months);
    p.days = -p.days;
    p.hours = -p.hours;
    p.minutes = -p.minutes;
    p.seconds = -p.seconds;
    return p;
}

double clock_seconds(const PeriodParts& p) {
    return p.days * 86400 + p.hours * 3600 + p.minutes * 60 + p.seconds;
}

// The date moved by whole months, its day clamped to the new month's length.
DateParts shift_months(const DateParts& date, std::int64_t years, std::int64_t months) {
    std::int64_t k = wrap_add(
        wrap_add(wrap_mul(wrap_add(date.year, years), 12), wrap_sub(date.month, 1)), months);
    std::int64_t y = floor_div(k, 12);
    std::int64_t m = wrap_sub(k, wrap_mul(12, y)) + 1;
    return DateParts{y, m, std::min(date.day, days_in_month(y, m))};
}

__int128 floor_div_wide(__int128 a, __int128 b) {
    __int128 q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

// The date moved by years and months (its day clamped to the new month's
// length), then by days; none past the years a date holds. Counted in 128
// bits, so no sum wraps on the way.
std::optional<DateParts> moved_date(const DateParts& date, std::int64_t years, std::int64_t months,
                                    __int128 days) {
    __int128 wide_year = 0, k = 0;
    constexpr std::int64_t kNarrow = std::int64_t{1} << 40;
    auto narrow = [&](std::int64_t x) { return x < kNarrow && x > -kNarrow; };
    if (narrow(date.year) && narrow(date.month) && narrow(years) && narrow(months)) {
        // Fields of any date a script writes: counted in 64 bits, to the same sums.
        std::int64_t k64 = date.year * 12 + (date.month - 1) + years * 12 + months;
        k = k64;
        wide_year = floor_div(k64, 12);
    } else {
        k = static_cast<__int128>(date.year) * 12 + (static_cast<__int128>(date.month) - 1) +
            static_cast<__int128>(years) * 12 + months;
        wide_year = floor_div_wide(k, 12);
    }
    if (wide_year > kMaxYear + 1 || wide_year < -kMaxYear - 1) return std::nullopt;
    auto y = static_cast<std::int64_t>(wide_year);
    auto m = static_cast<std::int64_t>(k - wide_year * 12) + 1;
    DateParts out{y, m, std::min(date.day, days_in_month(y, m))};
    if (days != 0 || out.day < 1 || out.day > days_in_month(y, m)) {
        __int128 count = static_cast<__int128>(count_days_from_civil(y, m, out.day)) + days;
        if (count > kMaxDayCount || count < -kMaxDayCount) return std::nullopt;
        CivilDate c = civil_from_day_count(static_cast<std::int64_t>(count));
        out = DateParts{c.year, c.month, c.day};
    }
    if (out.year > kMaxYear || out.year < -kMaxYear) return std::nullopt;
    return out;
}

double time_seconds(const TimeParts& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

// A time whose fields read as NaN or an infinity ("inf:00") is no instant
// and no time of day; a text without such a time passes.
bool time_fields_finite(std::string_view text) {
    std::size_t t = text.find('T');
    if (t != std::string_view::npos && parse_iso_date_text(text.substr(0, t))) {
        if (auto time = parse_time_with_zone_text(text.substr(t + 1)))
            return std::isfinite(time_seconds(*time));
    }
    if (parse_iso_date_text(text)) return true;
    if (auto time = parse_time_with_zone_text(text)) return std::isfinite(time_seconds(*time));
    return true;
}

std::int64_t round_millis(double seconds) {
    return saturating_i64(std::round(seconds * 1000));
}

std::optional<PeriodParts> read_period_or_text(const Value& value) {
    if (auto parts = read_period_value(value)) return parts;
    if (value.is_string()) return parse_period_text(value.text());
    return std::nullopt;
}

// A time of day is written to the microsecond, so one that rounds up to a
// whole day is the next day's midnight, never 24:00:00.
bool rounds_to_midnight(double seconds_of_day) {
    return std::round(seconds_of_day * 1e6) / 1e6 >= 86400;
}

// The offset of a date-time's own zone in milliseconds; none without one.
std::optional<std::int64_t> date_time_offset_millis(const TemporalView& value) {
    std::size_t t = value.text.find('T');
    if (value.kind != "datetime" || t == std::string_view::npos) return std::nullopt;
    auto time = parse_time_with_zone_text(value.text.substr(t + 1));
    if (!time) return std::nullopt;
    auto offset = zone_offset_of_text(time->zone);
    if (!offset) return std::nullopt;
    return *offset * 1000;
}

// The difference of two instants as a clock duration. Two date-times that
// both carry a zone are compared as instants; otherwise their zones are not
// looked at.
// Seconds and nanoseconds of a value read whole, as `to_epoch_millis` counts
// them; a date-time's offset only when `with_offset`.
ExactInstant counted_instant(const TemporalFields& fields, bool with_offset) {
    // The offset taken back out rather than the fields copied without it:
    // within the calendar's years no sum nears 64 bits.
    ExactInstant at = exact_instant_of(fields);
    if (fields.has_date() && !with_offset) at.seconds += fields.offset.value_or(0);
    return at;
}

bool is_zoned_date_time(const TemporalFields& f) {
    return f.kind == TemporalOrderKey::Kind::ZonedDateTime;
}

// A text whose date lies past the calendar's years: its instant does not
// fit, so a computation with it ends with the range error.
bool date_beyond_calendar(std::string_view text) {
    auto date = parse_iso_date_text(text);
    return date && (date->year > kMaxYear || date->year < -kMaxYear);
}

// The time between two values whose fields read whole, exact to the
// nanosecond; none when either does not so read.
std::optional<Picos> exact_difference(std::string_view left, std::string_view right) {
    auto l = read_temporal_fields(left);
    auto r = l ? read_temporal_fields(right) : std::nullopt;
    if (!l || !r) return std::nullopt;
    bool zoned = is_zoned_date_time(*l) && is_zoned_date_time(*r);
    ExactInstant a = counted_instant(*l, zoned), b = counted_instant(*r, zoned);
    return (static_cast<Picos>(a.seconds) - b.seconds) * kPicosPerSecond +
           (static_cast<Picos>(a.nanos) - b.nanos) * 1000;
}

// That time as a period: the clock parts are whole units and the seconds
// the nearest double to their decimal text.
PeriodParts difference_parts(Picos diff) {
    constexpr Picos kDay = 86400 * kPicosPerSecond;
    PeriodParts parts;
    Picos magnitude = diff < 0 ? -diff : diff;
    set_clock_from_picos(parts, (diff < 0 ? -1 : 1) * (magnitude % kDay));
    parts.days = (diff < 0 ? -1.0 : 1.0) * static_cast<double>(magnitude / kDay);
    return parts;
}

EvalResult<Value> subtract_temporals(const TemporalView& left, const TemporalView& right) {
    if (auto diff = exact_difference(left.text, right.text)) return make_period_value(difference_parts(*diff));
    if (date_beyond_calendar(left.text) || date_beyond_calendar(right.text))
        return unsupported(date_out_of_range());
    auto ms_left = to_epoch_millis(left.text);
    if (!ms_left) return unsupported("datetime " + std::string(left.text));
    if (!time_fields_finite(left.text)) return unsupported(std::string(kNotFiniteMessage));
    auto ms_right = to_epoch_millis(right.text);
    if (!ms_right) return unsupported("datetime " + std::string(right.text));
    if (!time_fields_finite(right.text)) return unsupported(std::string(kNotFiniteMessage));
    auto left_offset = date_time_offset_millis(left);
    auto right_offset = date_time_offset_millis(right);
    if (left_offset && right_offset) {
        ms_left = wrap_sub(*ms_left, *left_offset);
        ms_right = wrap_sub(*ms_right, *right_offset);
    }
    std::int64_t diff = wrap_sub(*ms_left, *ms_right);
    double a = std::fabs(static_cast<double>(diff)) / 1000;
    double sign = diff < 0 ? -1 : 1;
    PeriodParts parts;
    parts.days = std::floor(a / 86400);
    a -= 86400 * parts.days;
    parts.hours = std::floor(a / 3600);
    a -= 3600 * parts.hours;
    parts.minutes = std::floor(a / 60);
    parts.seconds = a - 60 * parts.minutes;
    parts.days *= sign;
    parts.hours *= sign;
    parts.minutes *= sign;
    parts.seconds *= sign;
    return make_period_value(parts);
}

// Two fields of one unit added as decimals, so 0.1 and 0.2 seconds make 0.3.
double add_field(double a, double b) {
    auto x = exact_picos(a, 1), y = exact_picos(b, 1);
    Picos sum = 0;
    if (x && y && !__builtin_add_overflow(*x, *y, &sum)) return decimal_picos_value(sum);
    return a + b;
}

bool is_zero_period(const PeriodParts& p) {
    return p.years == 0 && p.months == 0 && p.days == 0 && p.hours == 0 && p.minutes == 0 &&
           p.seconds == 0;
}

// Field by field, so adding a zero period changes no field (PT90M stays 90
// minutes). A duration's days are clock days: added to a calendar period
// they join it as hours, which a calendar day is not.
EvalResult<Value> add_periods(PeriodParts l, PeriodParts r) {
    // Zero, of either kind, leaves the other as it is.
    if (is_zero_period(r)) return make_period_value(l);
    if (is_zero_period(l)) return make_period_value(r);
    for (PeriodParts* side : {&l, &r}) {
        const PeriodParts& other = side == &l ? r : l;
        if (!side->date_based && other.date_based && side->days != 0) {
            side->hours = add_field(side->hours, side->days * 24);
            side->days = 0;
        }
    }
    PeriodParts sum;
    if (__builtin_add_overflow(l.years, r.years, &sum.years) ||
        __builtin_add_overflow(l.months, r.months, &sum.months))
        return unsupported(std::string(kPeriodOutOfRange));
    sum.date_based = l.date_based || r.date_based;
    sum.days = add_field(l.days, r.days);
    sum.hours = add_field(l.hours, r.hours);
    sum.minutes = add_field(l.minutes, r.minutes);
    sum.seconds = add_field(l.seconds, r.seconds);
    for (double field : {sum.days, sum.hours, sum.minutes, sum.seconds})
        if (!std::isfinite(field)) return unsupported(std::string(kNotFiniteMessage));
    return make_period_value(sum);
}

// Whole units in an exact amount, truncated toward zero; none
// for a unit that is no clock unit.
std::optional<Value> count_of_unit(Picos total, std::string_view unit) {
    static constexpr std::pair<std::string_view, Picos> kUnits[] = {
        {"days", 86400 * kPicosPerSecond}, {"hours", 3600 * kPicosPerSecond},
        {"minutes", 60 * kPicosPerSecond}, {"seconds", kPicosPerSecond},
        {"millis", kPicosPerSecond / 1000}, {"milliseconds", kPicosPerSecond / 1000},
        {"nanos", 1000},                   {"nanoseconds", 1000},
    };
    for (const auto& [name, per_unit] : kUnits) {
        if (name != unit) continue;
        // Exact, as integers of any length are: nanoseconds pass 2^63 by year 2263.
        Picos count = total / per_unit;
        if (count <= INT64_MAX && count >= INT64_MIN)
            return Value::integer(static_cast<std::int64_t>(count));
        return Value::number(wide_integer_text(count));
    }
    return std::nullopt;
}

// hh:mm:ss and the nanoseconds as a trimmed fraction.
std::string write_exact_time_of_day(std::int64_t second_of_day, std::int64_t nanos) {
    std::string out = pad_integer(second_of_day / 3600, 2) + ":" +
                      pad_integer(second_of_day % 3600 / 60, 2) + ":" +
                      pad_integer(second_of_day % 60, 2);
    if (nanos != 0) {
        std::string digits = pad_integer(nanos, 9);
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

constexpr Picos kPicosPerDay = 86400 * kPicosPerSecond;

// A date-time's text from its date, second of the day and nanoseconds.
std::string write_date_time(const DateParts& date, std::int64_t second_of_day, std::int64_t nanos,
                            std::string_view zone) {
    return format_temporal_parts("date", date, {}, {}, false) + "T" +
           write_exact_time_of_day(second_of_day, nanos) + std::string(zone);
}

// A time or date-time read whole, moved to the nanosecond: the calendar
// fields by months, the clock fields and days as one exact amount. None
// when the text or the period does not read exactly; the caller then moves
// it by its own rule.
std::optional<EvalResult<Value>> shift_exactly(std::string_view text, const PeriodParts& period,
                                               std::string_view zone) {
    auto fields = read_temporal_fields(text);
    auto clock = period_clock_picos(period, true);
    if (!fields || !clock || !fields->has_time() || !fields->zone_name.empty()) return std::nullopt;
    Picos at = static_cast<Picos>(fields->hour * 3600 + fields->minute * 60 + fields->second) *
                   kPicosPerSecond +
               static_cast<Picos>(fields->nanos()) * 1000;
    Picos moved = 0;
    if (__builtin_add_overflow(at, *clock, &moved)) return unsupported(date_out_of_range());
    Picos days = floor_div_wide(moved, kPicosPerDay);
    Picos of_day = moved - days * kPicosPerDay;
    auto second_of_day = static_cast<std::int64_t>(of_day / kPicosPerSecond);
    auto nanos = static_cast<std::int64_t>(of_day % kPicosPerSecond / 1000);
    if (!fields->has_date())
        return make_temporal_value("time", write_exact_time_of_day(second_of_day, nanos) + std::string(zone));
    auto date = moved_date(DateParts{fields->year, fields->month, fields->day}, period.years,
                           period.months, days);
    if (!date) return unsupported(date_out_of_range());
    return make_temporal_value("datetime", write_date_time(*date, second_of_day, nanos, zone));
}

// A date-time in a named zone moves as the zone's clocks do: calendar
// fields on the wall clock, clock fields on the instant to the nanosecond,
// and the offset is the zone's at the result. None when the text does not
// read whole.
std::optional<EvalResult<Value>> shift_named_zone_date_time(std::string_view text,
                                                            const PeriodParts& period) {
    auto fields = read_temporal_fields(text);
    auto clock = period_clock_picos(period, !period.date_based);
    if (!fields || fields->zone_name.empty() || !fields->has_date() || !fields->offset)
        return std::nullopt;
    if (!clock) return unsupported(date_out_of_range());
    std::string_view name = fields->zone_name;
    std::int64_t calendar_days = period.date_based ? saturating_i64(period.days) : 0;
    auto wall = moved_date(DateParts{fields->year, fields->month, fields->day}, period.years,
                           period.months, calendar_days);
    if (!wall) return unsupported(date_out_of_range());
    std::int64_t local = count_days_from_civil(wall->year, wall->month, wall->day) * 86400 +
                         fields->hour * 3600 + fields->minute * 60 + fields->second;
    // The written offset holds while the wall clock stays; a moved one takes
    // the zone's.
    std::optional<std::int64_t> offset = fields->offset;
    if (period.years != 0 || period.months != 0 || calendar_days != 0)
        offset = named_zone_offset_at_local(name, local);
    if (!offset) return unsupported("datetime " + std::string(text));
    Picos instant = static_cast<Picos>(local - *offset) * kPicosPerSecond +
                    static_cast<Picos>(fields->nanos()) * 1000;
    if (__builtin_add_overflow(instant, *clock, &instant)) return unsupported(date_out_of_range());
    Picos seconds = floor_div_wide(instant, kPicosPerSecond);
    auto nanos = static_cast<std::int64_t>((instant - seconds * kPicosPerSecond) / 1000);
    constexpr Picos kMaxSeconds = static_cast<Picos>(kMaxDayCount) * 86400;
    if (seconds > kMaxSeconds || seconds < -kMaxSeconds) return unsupported(date_out_of_range());
    auto at = static_cast<std::int64_t>(seconds);
    auto new_offset = named_zone_offset_at_instant(name, at);
    if (!new_offset) return unsupported("datetime " + std::string(text));
    std::int64_t wall_seconds = at + *new_offset;
    std::int64_t day = floor_div(wall_seconds, 86400);
    CivilDate civil = civil_from_day_count(day);
    if (civil.year > kMaxYear || civil.year < -kMaxYear) return unsupported(date_out_of_range());
    return make_temporal_value(
        "datetime", write_date_time(DateParts{civil.year, civil.month, civil.day},
                                    wall_seconds - day * 86400, nanos,
                                    write_zone_offset(*new_offset) + "[" + std::string(name) + "]"));
}

}  // namespace

Value make_period_number(double x) {
    if (!std::isfinite(x)) return Value::integer(0);
    return period_number_value(x);
}

std::optional<EvalResult<Value>> apply_temporal_plus_minus(const Value& left, std::string_view op,
                                                           const Value& right) {
    bool minus = op == "-";
    auto left_period = read_period_value(left);
    auto right_period = read_period_value(right);
    if (left_period && right_period)
        return add_periods(*left_period, minus ? negated(*right_period) : *right_period);
    auto left_temporal = left_period ? std::nullopt : classify_temporal_view(left);
    auto right_temporal = right_period ? std::nullopt : classify_temporal_view(right);
    if (left_temporal && right_period)
        return shift_temporal_by_period(left_temporal->kind, left_temporal->text,
                                        minus ? negated(*right_period) : *right_period);
    if (!minus && left_period && right_temporal)
        return shift_temporal_by_period(right_temporal->kind, right_temporal->text, *left_period);
    if (minus && left_temporal && right_temporal)
        return subtract_temporals(*left_temporal, *right_temporal);
    if (minus && left_period && right_temporal)
        return shift_temporal_by_period(right_temporal->kind, right_temporal->text,
                                        negated(*left_period));
    return std::nullopt;
}

EvalResult<Value> shift_temporal_by_period(std::string_view kind, std::string_view text,
                                           const PeriodParts& period) {
    if (!std::isfinite(period.days) || !std::isfinite(clock_seconds(period)))
        return unsupported(std::string(kNotFiniteMessage));
    if (kind == "date") {
        // The date is a function of its text and these fields alone.
        MarkerCache* cache = running_marker_cache();
        ShiftedDateKey key;
        std::uint64_t hash = 0;
        bool kept = cache && text.size() <= ShiftedDateKey::kLongest;
        if (kept) {
            key.text_size = static_cast<std::uint8_t>(text.size());
            std::copy(text.begin(), text.end(), key.text.begin());
            key.years = period.years;
            key.months = period.months;
            key.days = saturating_i64(period.days);
            hash = std::hash<std::string_view>{}(text);
            for (std::int64_t field : {key.years, key.months, key.days})
                hash = (hash ^ static_cast<std::uint64_t>(field)) * 0x100000001B3ull + (hash >> 29);
            if (const auto* found = cache->shifted_dates.find(hash, key)) return found->marker;
        }
        auto date = parse_iso_date_text(text);
        if (!date) return unsupported("date " + std::string(text));
        auto moved = moved_date(*date, period.years, period.months, saturating_i64(period.days));
        if (!moved) return unsupported(date_out_of_range());
        Value made = make_temporal_value("date", format_temporal_parts("date", *moved, {}, {}, false));
        if (kept) cache->shifted_dates.keep(hash, key, made);
        return made;
    }
    if (kind == "time") {
        auto time = parse_time_with_zone_text(text);
        if (!time) return unsupported("time " + std::string(text));
        if (auto exact = shift_exactly(text, period, time->zone)) return std::move(*exact);
        double x = time_seconds(*time) + clock_seconds(period);
        if (!std::isfinite(x)) return unsupported(std::string(kNotFiniteMessage));
        x = std::fmod(x, 86400);
        if (x < 0) x += 86400;
        if (rounds_to_midnight(x)) x = 0;
        return make_temporal_value("time", format_time_of_day(x, time->zone));
    }
    if (kind == "datetime") {
        std::size_t t = text.find('T');
        std::optional<DateParts> date;
        std::optional<TimeParts> time;
        if (t != std::string_view::npos) {
            date = parse_iso_date_text(text.substr(0, t));
            time = parse_time_with_zone_text(text.substr(t + 1));
        }
        if (!date || !time) return unsupported("datetime " + std::string(text));
        if (!time->zone_name.empty()) {
            if (auto exact = shift_named_zone_date_time(text, period)) return std::move(*exact);
            return unsupported("datetime " + std::string(text));
        }
        if (auto exact = shift_exactly(text, period, time->zone)) return std::move(*exact);
        double c = time_seconds(*time) + clock_seconds(period);
        if (!std::isfinite(c)) return unsupported(std::string(kNotFiniteMessage));
        std::int64_t carry = saturating_i64(c / 86400);
        double r = std::fmod(c, 86400);
        if (r < 0) {
            carry = wrap_sub(carry, 1);
            r += 86400;
        }
        if (rounds_to_midnight(r)) {
            carry = wrap_add(carry, 1);
            r = 0;
        }
        auto moved = moved_date(*date, period.years, period.months, carry);
        if (!moved) return unsupported(date_out_of_range());
        return make_temporal_value("datetime", format_temporal_parts("date", *moved, {}, {}, false) +
                                                   "T" + format_time_of_day(r, time->zone));
    }
    return unsupported("temporal kind " + std::string(kind));
}

std::optional<std::int64_t> to_epoch_millis(std::string_view text) {
    std::size_t t = text.find('T');
    if (t != std::string_view::npos) {
        auto date = parse_iso_date_text(text.substr(0, t));
        auto time = parse_time_with_zone_text(text.substr(t + 1));
        if (date && time)
            return wrap_add(
                wrap_mul(count_days_from_civil(date->year, date->month, date->day), 86400000),
                round_millis(time_seconds(*time)));
    }
    if (auto date = parse_iso_date_text(text))
        return wrap_mul(count_days_from_civil(date->year, date->month, date->day), 86400000);
    if (auto time = parse_time_with_zone_text(text)) {
        std::int64_t ms = round_millis(time_seconds(*time));
        if (auto offset = zone_offset_of_text(time->zone)) ms = wrap_sub(ms, *offset * 1000);
        return ms;
    }
    return std::nullopt;
}

namespace {

// A period as a whole number of the unit, as `as Number {unit}` counts it.
std::optional<EvalResult<Value>> count_period_in_unit(const PeriodParts& period,
                                                      std::string_view unit) {
    if (unit == "years")
        return Value::integer(wrap_add(period.years, floor_div(period.months, 12)));
    if (unit == "months")
        return Value::integer(wrap_add(wrap_mul(period.years, 12), period.months));
    struct Factor {
        std::string_view unit;
        double factor;
    };
    static constexpr Factor kFactors[] = {
        {"days", 1.0 / 86400}, {"hours", 1.0 / 3600}, {"minutes", 1.0 / 60},
        {"seconds", 1},        {"millis", 1000},      {"milliseconds", 1000},
        {"nanos", 1e9},        {"nanoseconds", 1e9},
    };
    if (auto total = period_clock_picos(period, true))
        if (auto count = count_of_unit(*total, unit)) return std::move(*count);
    for (const Factor& f : kFactors) {
        if (f.unit != unit) continue;
        double x = clock_seconds(period) * f.factor;
        if (!std::isfinite(x)) return unsupported(std::string(kNotFiniteMessage));
        // Past 64 bits a count saturated would be a wrong answer.
        if (!(std::fabs(x) < 9.2e18)) return unsupported(std::string(kPeriodOutOfRange));
        return Value::integer(saturating_i64(x));
    }
    return std::nullopt;
}

}  // namespace

std::optional<EvalResult<Value>> count_difference_in_unit(std::string_view left,
                                                          std::string_view right,
                                                          std::string_view unit) {
    // The period's fields read back from its marker as they were made (whole
    // amounts below 2^53, a fraction as its shortest text), so counting them
    // here gives what counting the marker would.
    auto diff = exact_difference(left, right);
    if (!diff) return std::nullopt;
    // Whole seconds make whole fields, whose clock amount is the difference
    // itself, and no years or months.
    if (*diff % kPicosPerSecond == 0) {
        if (unit == "years" || unit == "months") return Value::integer(0);
        if (auto count = count_of_unit(*diff, unit)) return std::move(*count);
    }
    return count_period_in_unit(difference_parts(*diff), unit);
}

std::optional<EvalResult<Value>> coerce_temporal_to_number(const Value& value,
                                                           std::string_view unit) {
    if (auto period = read_period_or_text(value)) return count_period_in_unit(*period, unit);
    auto temporal = classify_temporal_view(value);
    if (!temporal) return std::nullopt;
    if (auto fields = read_temporal_fields(temporal->text)) {
        // Every unit counts from the value's instant.
        ExactInstant at = exact_instant_of(*fields);
        Picos total = static_cast<Picos>(at.seconds) * kPicosPerSecond +
                      static_cast<Picos>(at.nanos) * 1000;
        return count_of_unit(total, unit);
    }
    if (date_beyond_calendar(temporal->text)) return unsupported(date_out_of_range());
    auto ms = to_epoch_millis(temporal->text);
    if (!ms) return std::nullopt;
    if (!time_fields_finite(temporal->text)) return unsupported(std::string(kNotFiniteMessage));
    if (unit == "days") return Value::integer(*ms / 86400000);
    if (unit == "hours") return Value::integer(*ms / 3600000);
    if (unit == "minutes") return Value::integer(*ms / 60000);
    if (unit == "seconds") return Value::integer(*ms / 1000);
    if (unit == "millis" || unit == "milliseconds") return Value::integer(*ms);
    if (unit == "nanos" || unit == "nanoseconds")
        return Value::number(wide_integer_text(static_cast<Picos>(*ms) * 1000000));
    return std::nullopt;
}

EvalResult<Value> make_period_between(const Value& first, const Value& second) {
    LORVEX_TRY(DateParts a, read_date_of_value(first));
    LORVEX_TRY(DateParts b, read_date_of_value(second));
    std::int64_t total =
        wrap_sub(wrap_add(wrap_mul(12, a.year), a.month), wrap_add(wrap_mul(12, b.year), b.month));
    std::int64_t end = count_days_from_civil(a.year, a.month, a.day);
    auto days_after = [&](std::int64_t months) {
        DateParts calc = shift_months(b, 0, months);
        return wrap_sub(end, count_days_from_civil(calc.year, calc.month, calc.day));
    };
    std::int64_t days = days_after(total);
    if (total > 0 && days < 0) {
        total -= 1;
        days = days_after(total);
    } else if (total < 0 && days > 0) {
        total += 1;
        days -= days_in_month(a.year, a.month);
    } else if (total < 0 && days == 0 && a.day < b.day) {
        days = -1;
    }
    PeriodParts parts;
    parts.years = total / 12;
    parts.months = total % 12;
    parts.days = static_cast<double>(days);
    parts.date_based = true;
    return make_period_value(parts);
}

EvalResult<Value> count_days_between(const Value& first, const Value& second) {
    LORVEX_TRY(DateParts a, read_date_of_value(first));
    LORVEX_TRY(DateParts b, read_date_of_value(second));
    return Value::integer(wrap_sub(count_days_from_civil(b.year, b.month, b.day),
                                   count_days_from_civil(a.year, a.month, a.day)));
}

EvalResult<Value> is_leap_year_of_date(const Value& value) {
    LORVEX_TRY(DateParts date, read_date_of_value(value));
    return Value::boolean(is_leap_year(date.year));
}

}  // namespace lorvex
