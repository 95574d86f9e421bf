/*
 * Answers member access on periods and temporal values, and computes the atBeginningOf starts.
 * select_temporal_member reads a period's own fields; otherwise it takes the value's text, lets
 * read_temporal_fields answer when it can, and falls back to parse_iso_date_text for the date and
 * read_clock_part for the clock after 'T'. apply_at_beginning_of parses a date, date-time or time
 * text, moves its date or hour to the start asked for, and builds a new value of the same kind.
 * Its results are kept in the running marker cache, keyed by call, kind, zone, date and, for hours
 * only, the hour.
 */
#include "time/members.hpp"

#include <algorithm>

#include "time/arithmetic.hpp"
#include "time/calendar.hpp"
#include "time/ordering.hpp"
#include "core/marker_cache.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

struct ClockPart {
    // present is false for a date without 'T'; clock members then give none, while milliseconds,
    // nanoseconds and offsetSeconds give 0.
    bool present = false;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t millis = 0;
    std::int64_t offset = 0;
};

// A "+hh:mm" / "-hh:mm" tail starting at the last sign, as seconds.
std::optional<std::int64_t> read_offset_tail(std::string_view part, char sign, std::size_t& at) {
    // Only a sign exactly six bytes from the end, with ':' three bytes after it, counts: -05:30
    // gives -19800 seconds.
    at = part.rfind(sign);
    if (at == std::string_view::npos || part.size() - at != 6 || part[at + 3] != ':')
        return std::nullopt;
    auto hh = read_signed_decimal(part.substr(at + 1, 2));
    auto mm = read_signed_decimal(part.substr(at + 4, 2));
    if (!hh || !mm) return std::nullopt;
    std::int64_t seconds = *hh * 3600 + *mm * 60;
    return sign == '-' ? -seconds : seconds;
}

std::optional<ClockPart> read_clock_part(std::string_view part) {
    ClockPart clock;
    clock.present = true;
    std::string_view body = part;
    std::size_t at = 0;
    if (part.ends_with('Z')) {
        body = part.substr(0, part.size() - 1);
    } else if (auto plus = read_offset_tail(part, '+', at)) {
        clock.offset = *plus;
        body = part.substr(0, at);
    } else if (auto minus = read_offset_tail(part, '-', at)) {
        clock.offset = *minus;
        body = part.substr(0, at);
    }
    std::size_t first = body.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = body.substr(first + 1);
    std::size_t second = rest.find(':');
    auto hour = read_signed_decimal(body.substr(0, first));
    auto minute = read_signed_decimal(rest.substr(0, second));
    if (!hour || !minute) return std::nullopt;
    // Without a second colon, as in hh:mm, the seconds default to the text 0.
    std::string_view third = "0";
    if (second != std::string_view::npos) {
        third = rest.substr(second + 1);
        third = third.substr(0, third.find(':'));
    }
    std::size_t dot = third.find('.');
    auto whole = read_signed_decimal(third.substr(0, dot));
    if (!whole) return std::nullopt;
    std::string millis(dot == std::string_view::npos ? std::string_view() : third.substr(dot + 1));
    // The fraction is padded on the right to three digits and cut there: .5 gives 500 milliseconds
    // and .123456 gives 123.
    if (millis.size() < 3) millis.append(3 - millis.size(), '0');
    clock.millis = read_signed_decimal(std::string_view(millis).substr(0, 3)).value_or(0);
    clock.hour = *hour;
    clock.minute = *minute;
    clock.second = *whole;
    return clock;
}

EvalResult<std::string> operand_text(const Value& value) {
    if (auto period = read_period_value(value)) return render_period_iso_text(*period);
    if (auto temporal = classify_temporal(value)) return std::move(temporal->text);
    return to_text_within_bound(value);
}

// A value read whole: a time has its clock members, a date its calendar
// members, a date-time both; the fraction is exact to the nanosecond.
std::optional<Value> member_of_fields(const TemporalFields& f, std::string_view name) {
    if (f.has_date()) {
        if (name == "year") return Value::integer(f.year);
        if (name == "month") return Value::integer(f.month);
        if (name == "day") return Value::integer(f.day);
        // Three months per quarter: month 11 gives 10 / 3 + 1 = 4.
        if (name == "quarter") return Value::integer((f.month - 1) / 3 + 1);
        if (name == "dayOfWeek")
            return Value::integer(compute_iso_day_of_week(f.year, f.month, f.day));
        if (name == "dayOfYear")
            return Value::integer(compute_day_of_year_for_member(f.year, f.month, f.day));
    }
    if (f.has_time()) {
        if (name == "hour") return Value::integer(f.hour);
        if (name == "minutes") return Value::integer(f.minute);
        if (name == "seconds") return Value::integer(f.second);
    }
    // The fraction and offset members apply to every kind; milliseconds truncate the nanoseconds,
    // so 1999999 gives 1.
    auto nanos = static_cast<std::int64_t>(f.nanos());
    if (name == "milliseconds") return Value::integer(nanos / 1000000);
    if (name == "nanoseconds") return Value::integer(nanos);
    if (name == "offsetSeconds") return Value::integer(f.offset.value_or(0));
    return std::nullopt;
}

}  // namespace

std::optional<Value> select_temporal_member(const Value& value, std::string_view name) {
    if (auto period = read_period_value(value)) {
        // Years and months too, now that a period shows no entries of its own.
        if (name == "years") return Value::integer(period->years);
        if (name == "months") return Value::integer(period->months);
        // Days and smaller units go through make_period_number, while years and months stay plain
        // integers.
        if (name == "days") return make_period_number(period->days);
        if (name == "hours") return make_period_number(period->hours);
        if (name == "minutes") return make_period_number(period->minutes);
        // secs is accepted as another name for seconds.
        if (name == "seconds" || name == "secs") return make_period_number(period->seconds);
        return std::nullopt;
    }
    // Only values whose text could hold a date are read at all.
    if (!value.is_string() && !value.is_object()) return std::nullopt;
    std::string text;
    if (auto temporal = classify_temporal(value))
        text = std::move(temporal->text);
    else if (value.is_string())
        text = value.text();
    else
        return std::nullopt;
    // Text that read_temporal_fields accepts is answered there; the parsing below runs only for
    // other text.
    if (auto fields = read_temporal_fields(text)) return member_of_fields(*fields, name);
    auto date = parse_iso_date_text(text);
    if (!date) return std::nullopt;
    ClockPart clock;
    std::size_t t = text.find('T');
    if (t != std::string::npos) {
        // A 'T' whose clock does not parse makes every member none, the date members included.
        auto read = read_clock_part(std::string_view(text).substr(t + 1));
        if (!read) return std::nullopt;
        clock = *read;
    }
    auto clock_member = [&](std::int64_t field) -> std::optional<Value> {
        if (!clock.present) return std::nullopt;
        return Value::integer(field);
    };
    if (name == "year") return Value::integer(date->year);
    if (name == "month") return Value::integer(date->month);
    if (name == "day") return Value::integer(date->day);
    // wrap_sub keeps a huge negative month from overflowing before the division.
    if (name == "quarter") return Value::integer(wrap_sub(date->month, 1) / 3 + 1);
    if (name == "dayOfWeek")
        return Value::integer(compute_iso_day_of_week(date->year, date->month, date->day));
    if (name == "dayOfYear")
        return Value::integer(compute_day_of_year_for_member(date->year, date->month, date->day));
    if (name == "hour") return clock_member(clock.hour);
    if (name == "minutes") return clock_member(clock.minute);
    if (name == "seconds") return clock_member(clock.second);
    if (name == "milliseconds") return Value::integer(clock.millis);
    // This path knows only milliseconds, so its nanoseconds are always a multiple of 1000000.
    if (name == "nanoseconds") return Value::integer(clock.millis * 1000000);
    if (name == "offsetSeconds") return Value::integer(clock.offset);
    return std::nullopt;
}

EvalResult<Value> apply_at_beginning_of(std::string_view name, const Value& value) {
    // A date is read where it lies; only other values are written out first.
    std::string written;
    std::string_view text;
    // A temporal text is viewed without copying; written owns the text only when operand_text had
    // to produce one, and it must outlive text.
    if (auto temporal = classify_temporal_view(value)) {
        text = temporal->text;
    } else {
        LORVEX_TRY(written, operand_text(value));
        text = written;
    }
    auto unreadable = [&] { return unsupported(std::string(name) + "(" + std::string(text) + ")"); };
    std::string_view kind;
    DateParts date{1970, 1, 1};
    std::string_view zone;
    std::optional<std::int64_t> hour;
    bool has_t = false;
    std::size_t t = text.find('T');
    // Three shapes: a 'T' splits a date from a clock whose hour must parse, a text that parses as
    // a date is a date, and anything else must be a time with a readable hour.
    if (t != std::string_view::npos) {
        has_t = true;
        auto parsed = parse_iso_date_text(text.substr(0, t));
        if (!parsed) return unreadable();
        date = *parsed;
        ZoneSplit split = find_zone_suffix(text.substr(t + 1));
        hour = parse_hour_field(split.body);
        if (!hour) return unreadable();
        zone = split.zone;
        kind = "datetime";
    } else if (auto parsed = parse_iso_date_text(text)) {
        date = *parsed;
        kind = "date";
    } else {
        ZoneSplit split = find_zone_suffix(text);
        hour = parse_hour_field(split.body);
        if (!hour) return unreadable();
        zone = split.zone;
        kind = "time";
    }
    // The start is a function of these alone: kept for the run.
    MarkerCache* cache = running_marker_cache();
    DayStartKey key;
    std::uint64_t hash = 0;
    // A zone longer than the key's fixed storage is not cached, and nothing is cached when no
    // cache is running.
    bool kept = cache && zone.size() <= DayStartKey::kLongestZone;
    if (kept) {
        static constexpr std::string_view kCalls[] = {"atBeginningOfDay", "atBeginningOfHour",
                                                      "atBeginningOfWeek", "atBeginningOfMonth",
                                                      "atBeginningOfYear"};
        // The index of name in kCalls; an unlisted name gets 5, one past the end, and is rejected
        // below before anything is kept.
        key.call = static_cast<std::uint8_t>(std::find(std::begin(kCalls), std::end(kCalls), name) -
                                             std::begin(kCalls));
        key.kind = kind == "date" ? 0 : kind == "datetime" ? 1 : 2;
        key.zone_size = static_cast<std::uint8_t>(zone.size());
        std::copy(zone.begin(), zone.end(), key.zone.begin());
        key.year = date.year;
        key.month = date.month;
        key.day = date.day;
        // Only atBeginningOfHour depends on the hour; for the other calls it is 0, so date-times
        // that differ only in their clock share one entry.
        key.hour = hour && name == "atBeginningOfHour" ? *hour : 0;
        // The hash mixes zone, call and kind, then folds in each date field by xor, multiplication
        // and a shifted term; the lookup passes the key beside the hash.
        hash = std::hash<std::string_view>{}(zone) ^ key.call ^ (std::uint64_t{key.kind} << 8);
        for (std::int64_t field : {key.year, key.month, key.day, key.hour})
            hash = (hash ^ static_cast<std::uint64_t>(field)) * 0x100000001B3ull + (hash >> 29);
        if (const auto* found = cache->day_starts.find(hash, key)) return found->marker;
    }
    auto keep = [&](Value made) {
        if (kept) cache->day_starts.keep(hash, key, made);
        return made;
    };
    std::string time = "00:00:00";
    bool millis = false;
    if (name == "atBeginningOfDay") {
    } else if (name == "atBeginningOfHour") {
        if (kind == "date") return unsupported("atBeginningOfHour(date)");
        time = pad_integer(*hour, 2) + ":00:00";
    } else if (name == "atBeginningOfWeek") {
        // The week starts on Sunday: Sunday (7) moves back 0 days and Monday 1, so Friday
        // 2024-03-15 moves 5 days back to 2024-03-10.
        std::int64_t back = compute_iso_day_of_week(date.year, date.month, date.day) % 7;
        CivilDate moved = add_days_to_civil_date(date.year, date.month, date.day, -back);
        date = DateParts{moved.year, moved.month, moved.day};
    } else if (name == "atBeginningOfMonth") {
        date.day = 1;
    } else if (name == "atBeginningOfYear") {
        date.month = 1;
        date.day = 1;
        // Only a date-time with a zone gets .000 milliseconds.
        millis = has_t && !zone.empty();
    } else {
        return unsupported(std::string(name));
    }
    // A date or date-time whose time and zone fit in 32 bytes is written into a stack buffer; a
    // time, or a longer zone, goes through format_temporal_parts.
    if (kind != "time" && time.size() + zone.size() <= 32) {
        // format_temporal_parts's text, on the stack: a marker kept from
        // before needs no text of its own.
        char buffer[64];
        char* at = write_padded_integer(buffer, date.year, 4);
        *at++ = '-';
        at = write_padded_integer(at, date.month, 2);
        *at++ = '-';
        at = write_padded_integer(at, date.day, 2);
        if (kind == "datetime") {
            *at++ = 'T';
            at = std::copy(time.begin(), time.end(), at);
            if (millis) at = std::copy_n(".000", 4, at);
            at = std::copy(zone.begin(), zone.end(), at);
        }
        // keep stores the made value in the cache when kept is set, then returns it.
        return keep(make_temporal_value_of(
            kind, std::string_view(buffer, static_cast<std::size_t>(at - buffer))));
    }
    return keep(make_temporal_value(kind, format_temporal_parts(kind, date, time, zone, millis)));
}

}  // namespace lorvex
