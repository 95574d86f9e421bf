/*
 * Reads a text that is wholly an ISO date, time of day or date-time into TemporalFields with a
 * cursor-based parser, then turns those fields into order keys, equality keys and exact instants.
 * read_fields_into picks the shape: a colon at byte 2 means a bare time; otherwise it reads a
 * date, optionally followed by "T" and a time with an offset and/or a bracketed zone name. A zone
 * name with no offset takes its offset from that zone's rules at the local time. Durations get
 * keys of the same shape from their length, so one comparison orders both.
 */
#include "time/ordering.hpp"

#include "core/periods.hpp"
#include "core/temporal_equality.hpp"
#include "lorvex/markers.hpp"

#include "time/calendar.hpp"
#include "time/zones.hpp"

namespace lorvex {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `count` ASCII digits at `at`, moving past them.
std::optional<std::int64_t> read_digits(std::string_view text, std::size_t& at, std::size_t count) {
    // Expects at <= text.size(); the size difference is unsigned. On failure the cursor is left
    // where it was.
    if (text.size() - at < count) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(text[at + i])) return std::nullopt;
        n = n * 10 + (text[at + i] - '0');
    }
    at += count;
    return n;
}

// Leading zeros aside, a year is within `kMaxYear`.
constexpr std::size_t kMaxYearDigits = 15;

// year-mm-dd at the start of `text`; the year is four digits or more, or a
// sign and three or more (as the engine writes years below zero).
bool read_date(std::string_view text, std::size_t& at, TemporalFields& out) {
    bool negative = false;
    std::size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::size_t digits_from = at;
    std::int64_t year = 0;
    while (at < text.size() && is_digit(text[at])) {
        // A sixteenth digit rejects the text, which keeps year far inside int64 before it is
        // compared with kMaxYear.
        if (at - digits_from == kMaxYearDigits) return false;
        year = year * 10 + (text[at] - '0');
        ++at;
    }
    std::size_t digits = at - digits_from;
    // The sign counts toward the four bytes: "-001" passes, while "001" and "+12" do not.
    if (digits == 0 || at - start < 4 || year > kMaxYear) return false;
    if (at >= text.size() || text[at++] != '-') return false;
    auto month = read_digits(text, at, 2);
    if (!month || at >= text.size() || text[at++] != '-') return false;
    auto day = read_digits(text, at, 2);
    // The day is checked only against 1–31 here, not against the month's length.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return false;
    out.year = negative ? -year : year;
    out.month = *month;
    out.day = *day;
    return true;
}

// "Z", "+hh:mm", "+hh:mm:ss", "+hhmm" or "+hh" at `at`, moving past it.
std::optional<std::int64_t> read_offset(std::string_view text, std::size_t& at) {
    if (at < text.size() && text[at] == 'Z') {
        ++at;
        return 0;
    }
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    // A minus sign means west of UTC, so the result is negated below.
    bool west = text[at++] == '-';
    auto hours = read_digits(text, at, 2);
    if (!hours) return std::nullopt;
    std::optional<std::int64_t> minutes = 0, seconds = 0;
    // The colon form may carry seconds. The compact form (+hhmm) takes two more digits and no
    // seconds. A bare "+hh" keeps minutes and seconds at zero.
    if (at < text.size() && text[at] == ':') {
        ++at;
        minutes = read_digits(text, at, 2);
        if (minutes && at < text.size() && text[at] == ':') {
            ++at;
            seconds = read_digits(text, at, 2);
        }
    } else if (at < text.size() && is_digit(text[at])) {
        minutes = read_digits(text, at, 2);
    }
    // A failed minutes or seconds read rejects the whole offset, as does an hour above 23 (so
    // "+24:00" is refused).
    if (!minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 59) return std::nullopt;
    // For example, "-05:30" gives -(5*3600 + 30*60) = -19800.
    std::int64_t offset = *hours * 3600 + *minutes * 60 + *seconds;
    return west ? -offset : offset;
}

// hh:mm, hh:mm:ss or hh:mm:ss.fff, then nothing, a zone, and a zone name in
// brackets, up to the end.
bool read_time_of_day(std::string_view text, std::size_t at, TemporalFields& out) {
    // at is taken by value, so the caller's cursor is not moved.
    auto hour = read_digits(text, at, 2);
    if (!hour || at >= text.size() || text[at++] != ':') return false;
    auto minute = read_digits(text, at, 2);
    if (!minute || *hour > 23 || *minute > 59) return false;
    std::int64_t second = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        auto read = read_digits(text, at, 2);
        // A second of 60 is let through for a leap second.
        if (!read || *read > 60) return false;
        second = *read;
        if (at < text.size() && text[at] == '.') {
            ++at;
            std::size_t from = at;
            // The first fraction digit counts 10^17 units of 10^-18 s, so ".5" adds 5*10^17. After
            // eighteen digits the scale reaches 0, and any further digits are consumed but add
            // nothing.
            std::uint64_t scale = 100'000'000'000'000'000ULL;
            while (at < text.size() && is_digit(text[at])) {
                out.fraction += static_cast<std::uint64_t>(text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            // A dot with no digits after it, as in "10:00:00.", is rejected.
            if (at == from) return false;
        }
    }
    out.hour = *hour;
    out.minute = *minute;
    out.second = second;
    // Recorded before any zone is read; it equals text.size() when the text has no zone.
    out.zone_at = at;
    if (at == text.size()) return true;
    // A bracketed name may follow the time directly, with no offset, in which case offset stays
    // empty.
    if (text[at] != '[') {
        out.offset = read_offset(text, at);
        if (!out.offset) return false;
    }
    if (at == text.size()) return true;
    // A zone name: letters, digits and "/_+-", closed by "]" at the end.
    if (text[at] != '[' || text.back() != ']' || text.size() - at < 3) return false;
    std::string_view name = text.substr(at + 1, text.size() - at - 2);
    for (char c : name)
        if (!(is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' ||
              c == '_' || c == '+' || c == '-'))
            return false;
    out.zone_name = name;
    return true;
}

// Seconds from 1970-01-01 as if the fields were UTC, used only to look up a named zone's offset at
// that wall-clock time.
std::int64_t local_seconds_of(const TemporalFields& f) {
    return count_days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 +
           f.second;
}

}  // namespace

namespace {

bool read_fields_into(std::string_view text, TemporalFields& out) {
    using Kind = TemporalOrderKey::Kind;
    // Every shape is at least "hh:mm" long and begins with a digit or a sign.
    if (text.size() < 5 || !(is_digit(text[0]) || text[0] == '+' || text[0] == '-'))
        return false;
    // A date's byte 2 is always a year digit, so a colon there can only mean a bare time. A bare
    // time may not carry a zone name.
    if (text[2] == ':') {
        if (!read_time_of_day(text, 0, out) || !out.zone_name.empty()) return false;
        out.kind = out.offset ? Kind::ZonedTime : Kind::LocalTime;
        return true;
    }
    std::size_t at = 0;
    if (!read_date(text, at, out)) return false;
    out.kind = Kind::Date;
    if (at == text.size()) return true;
    if (text[at] != 'T' || !read_time_of_day(text, at + 1, out)) return false;
    // When the text has a name but no offset, the zone's rules supply the offset. If that lookup
    // gives none, the text is rejected.
    if (!out.offset && !out.zone_name.empty()) {
        out.offset = named_zone_offset_at_local(out.zone_name, local_seconds_of(out));
        if (!out.offset) return false;
    }
    out.kind = out.offset ? Kind::ZonedDateTime : Kind::LocalDateTime;
    return true;
}

}  // namespace

std::optional<TemporalFields> read_temporal_fields(std::string_view text) {
    // Read where the caller's answer lies: a copy of fields just written
    // piecewise waits on the pieces.
    std::optional<TemporalFields> fields(std::in_place);
    // On failure the optional is emptied, so partly filled fields never reach the caller.
    if (!read_fields_into(text, *fields)) fields.reset();
    return fields;
}

ExactInstant exact_instant_of(const TemporalFields& f) {
    // Subtracting the offset moves the time to UTC: 10:00+02:00 gives 36000 - 7200 = 28800, which
    // is 08:00Z.
    std::int64_t seconds = f.hour * 3600 + f.minute * 60 + f.second - f.offset.value_or(0);
    if (f.has_date()) seconds += count_days_from_civil(f.year, f.month, f.day) * 86400;
    // The fraction is truncated to whole nanoseconds.
    return ExactInstant{seconds, static_cast<std::int64_t>(f.nanos())};
}

// For example, -19800 gives "-05:30", 3661 gives "+01:01:01", and 0 gives "Z".
std::string write_zone_offset(std::int64_t offset) {
    if (offset == 0) return "Z";
    std::int64_t magnitude = offset < 0 ? -offset : offset;
    std::string out = std::string(offset < 0 ? "-" : "+") + pad_integer(magnitude / 3600, 2) + ":" +
                      pad_integer((magnitude % 3600) / 60, 2);
    if (magnitude % 60 != 0) out += ":" + pad_integer(magnitude % 60, 2);
    return out;
}

std::optional<TemporalOrderKey> temporal_order_key(std::string_view text) {
    auto fields = read_temporal_fields(text);
    if (!fields) return std::nullopt;
    TemporalOrderKey key;
    key.kind = fields->kind;
    key.fraction = fields->fraction;
    // "10:00:00+02:00" gives 28800 and "09:00:00Z" gives 32400, so the first sorts earlier.
    std::int64_t seconds = fields->hour * 3600 + fields->minute * 60 + fields->second -
                           fields->offset.value_or(0);
    if (!fields->has_date()) {
        // On one day: an offset may carry the moment past either midnight.
        key.seconds = seconds;
        return key;
    }
    key.days = count_days_from_civil(fields->year, fields->month, fields->day);
    // A bare date keeps seconds and fraction at zero.
    if (!fields->has_time()) return key;
    // Floor division moves whole days out of the seconds. For 2024-01-01T01:00+02:00, seconds is
    // -3600, so days drops by one and seconds becomes 82800.
    key.days += floor_div(seconds, 86400);
    key.seconds = seconds - floor_div(seconds, 86400) * 86400;
    return key;
}

std::optional<TemporalOrderKey> duration_order_key(const Value& stored) {
    const Value& value = look_through_metadata(stored);
    // Only objects that may hold reserved keys can be period markers; others are refused before
    // any field is read.
    if (!value.is_object() || !value.as_object().may_hold_reserved_keys()) return std::nullopt;
    auto parts = read_period_value(value);
    // duration_length gives none for a period with calendar fields, so such periods get no key.
    auto length = parts ? duration_length(*parts) : std::nullopt;
    if (!length) return std::nullopt;
    constexpr Picos kDay = 86400 * kPicosPerSecond;
    Picos days = *length / kDay;
    Picos rest = *length % kDay;
    // Turns truncating division into floor division: a length of -1 s becomes days -1 and rest
    // 86399 s.
    if (rest < 0) {
        rest += kDay;
        days -= 1;
    }
    // Keeps the day count within the int64 cast below.
    if (days > INT64_MAX || days < INT64_MIN) return std::nullopt;
    TemporalOrderKey key;
    key.kind = TemporalOrderKey::Kind::Duration;
    key.days = static_cast<std::int64_t>(days);
    key.seconds = static_cast<std::int64_t>(rest / kPicosPerSecond);
    // Each picosecond is 10^6 units of 10^-18 s, the unit the fraction field uses.
    key.fraction = static_cast<std::uint64_t>(rest % kPicosPerSecond) * 1'000'000ULL;
    return key;
}

// Unreadable texts, and texts of different kinds, are never the same.
bool texts_name_same_temporal(std::string_view a, std::string_view b) {
    auto x = temporal_order_key(a);
    if (!x) return false;
    auto y = temporal_order_key(b);
    return y && compare_temporal_order_keys(*x, *y) == Ordering::Equal;
}

// Equal instants share a key, so "10:00:00+02:00" and "08:00:00Z" give the same string.
std::optional<std::string> temporal_equality_key(std::string_view text) {
    auto key = temporal_order_key(text);
    if (!key) return std::nullopt;
    // Starts with a byte no canonical text of another value starts with.
    return "\x01" + std::to_string(static_cast<int>(key->kind)) + ":" + std::to_string(key->days) +
           ":" + std::to_string(key->seconds) + ":" + std::to_string(key->fraction);
}

}  // namespace lorvex
