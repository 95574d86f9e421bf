/*
 * Builds date and time values from an object's fields, and reads the system clock as a UTC civil
 * date and time. read_fields collects year, month and day strictly, hour, minutes and seconds
 * leniently, and any timeZone as text. make_temporal_from_fields pads these into a date, clock or
 * date-time text for make_temporal_value without checking ranges. The clock readers split whole
 * seconds since the epoch into a day count and a time of day, turning the day count into a date
 * with civil_from_day_count.
 */
#include "time/constructors.hpp"

#include <chrono>
#include <cmath>

#include "time/calendar.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

struct Fields {
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string zone;
};

EvalResult<std::string> zone_text(const Value& value) {
    if (auto period = read_period_value(value)) return render_period_iso_text(*period);
    if (auto temporal = classify_temporal(value)) return std::move(temporal->text);
    return to_text_within_bound(value);
}

EvalResult<Fields> read_fields(const Value& object) {
    Fields fields;
    std::int64_t* strict[] = {&fields.year, &fields.month, &fields.day};
    static constexpr std::string_view kStrictKeys[] = {"year", "month", "day"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Value* field = object.get(kStrictKeys[i]);
        // A missing key leaves its field 0, so an empty object makes 0000-01-01 and 00:00:00.
        if (!field) continue;
        LORVEX_TRY(double x, coerce_to_f64(*field));
        if (!std::isfinite(x)) return unsupported(std::string(kNotFiniteMessage));
        *strict[i] = saturating_i64(x);
    }
    // The clock fields forgive what does not read as a number.
    std::int64_t* lenient[] = {&fields.hour, &fields.minute, &fields.second};
    static constexpr std::string_view kLenientKeys[] = {"hour", "minutes", "seconds"};
    for (std::size_t i = 0; i < 3; ++i) {
        const Value* field = object.get(kLenientKeys[i]);
        if (!field) continue;
        auto x = coerce_to_f64(*field);
        // A Number that fails to coerce lies beyond the double range (1e400):
        // it is infinite, not unreadable.
        if ((x && !std::isfinite(*x)) || (!x && field->is_number()))
            return unsupported(std::string(kNotFiniteMessage));
        *lenient[i] = x ? saturating_i64(*x) : 0;
    }
    if (const Value* zone = object.get("timeZone")) {
        // The zone text is appended verbatim after the clock for time and dateTime; nothing here
        // checks its shape.
        LORVEX_TRY(fields.zone, zone_text(*zone));
    }
    return fields;
}

std::string date_text(std::int64_t y, std::int64_t m, std::int64_t d) {
    return pad_integer(y, 4) + "-" + pad_integer(m, 2) + "-" + pad_integer(d, 2);
}

std::string clock_text(std::int64_t h, std::int64_t m, std::int64_t s) {
    return pad_integer(h, 2) + ":" + pad_integer(m, 2) + ":" + pad_integer(s, 2);
}

}  // namespace

EvalResult<Value> make_temporal_from_fields(std::string_view name, const Value& value) {
    if (!value.is_object())
        return unsupported(std::string(name) + "(" + to_diagnostic_text(value) + ")");
    LORVEX_TRY(Fields f, read_fields(value));
    std::string date = date_text(f.year, f.month, f.day);
    std::string clock = clock_text(f.hour, f.minute, f.second);
    // Month and day are not range-checked, so month 13 is written as 13. Only time and dateTime
    // carry the zone; date and the local forms drop it.
    if (name == "date") return make_temporal_value("date", std::move(date));
    if (name == "time") return make_temporal_value("time", clock + f.zone);
    if (name == "localTime") return make_temporal_value("time", std::move(clock));
    if (name == "dateTime") return make_temporal_value("datetime", date + "T" + clock + f.zone);
    if (name == "localDateTime") return make_temporal_value("datetime", date + "T" + clock);
    return unsupported(std::string(name));
}

ClockDateTime read_clock_civil_datetime(std::int64_t day_offset) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock before the epoch reads as the epoch itself.
    if (seconds < 0) seconds = 0;
    std::int64_t days = floor_div(seconds, 86400);
    // s is the second of the day, 0 to 86399: 45296 gives 12:34:56.
    std::int64_t s = seconds - 86400 * days;
    CivilDate date = civil_from_day_count(wrap_add(days, day_offset));
    return ClockDateTime{date.year, date.month, date.day, s / 3600, (s % 3600) / 60, s % 60};
}

std::string make_relative_day_text(std::int64_t day_offset) {
    ClockDateTime now = read_clock_civil_datetime(day_offset);
    return date_text(now.year, now.month, now.day);
}

std::string make_now_text() {
    ClockDateTime now = read_clock_civil_datetime(0);
    return date_text(now.year, now.month, now.day) + "T" +
           clock_text(now.hour, now.minute, now.second) + "Z";
}

}  // namespace lorvex
