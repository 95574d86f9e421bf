// Dates, times and date-times: they travel as temporal markers or as plain
// Strings of a date, time or date-time shape. The shape rules decide
// everywhere whether a String counts as a temporal value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lorvex/value.hpp"

namespace lorvex {

// Calendar fields as written; no range is implied (month 13 passes).
struct DateParts {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
};

// A time of day; `zone` is empty, "Z" or an offset such as +05:30 or
// -04:56:02; `zone_name` the region name a date-time may carry in brackets.
struct TimeParts {
    double hour = 0;
    double minute = 0;
    double second = 0;
    std::string zone;
    std::string zone_name;
};

// The kind text ("date", "time", "datetime", or whatever a marker holds) and
// the value text exactly as stored.
struct TemporalText {
    std::string kind;
    std::string text;
};

// Date shape: ten bytes with "-" at positions 4 and 7 and signed decimal fields.
std::optional<DateParts> parse_iso_date_text(std::string_view text);
// The same, with the length of the date's text (ten bytes, more for a wide year).
std::optional<DateParts> parse_iso_date_prefix(std::string_view text, std::size_t& length);
// Time shape: hour and minute (and an optional second) fields with an optional zone.
std::optional<TimeParts> parse_time_with_zone_text(std::string_view text);
// A sign, two digits, ":" and two digits, and maybe ":" and two more.
bool is_zone_offset_text(std::string_view text);
// Seconds east of UTC of "Z" or an offset text; none for another text.
std::optional<std::int64_t> zone_offset_of_text(std::string_view zone);

// The kind and text of a temporal marker or of a String of temporal shape.
std::optional<TemporalText> classify_temporal(const Value& value);
// The same, read in place: the views live as long as `value`.
struct TemporalView {
    std::string_view kind;
    std::string_view text;
};
std::optional<TemporalView> classify_temporal_view(const Value& value);

// The type a text of temporal shape names, the one name `typeOf` gives and
// `is` accepts: "Date", "DateTime" or "LocalDateTime" (with or without a
// zone), "Time" or "LocalTime", "TimeZone" (an offset); none for another text.
std::optional<std::string_view> temporal_type_name(std::string_view text);

// A temporal marker: {"__lorvex_temporal": kind, "value": text}.
Value make_temporal_value(std::string_view kind, std::string text);
// The same of a text the caller keeps: copied only when no kept marker has it.
Value make_temporal_value_of(std::string_view kind, std::string_view text);

// The date part of a temporal value (a date-time gives its date); Unsupported
// "date {}" otherwise.
EvalResult<DateParts> read_date_of_value(const Value& value);

// An optional sign and at least one ASCII digit, nothing else, within 64 bits.
std::optional<std::int64_t> read_signed_decimal(std::string_view field);
// The text before the first ":" read by `read_signed_decimal`.
std::optional<std::int64_t> parse_hour_field(std::string_view text);

// The length of a trailing "Z", "+hh:mm" or "+hh:mm:ss"; 0 without one.
std::size_t trailing_zone_length(std::string_view text);

struct ZoneSplit {
    std::string_view body;
    std::string_view zone;
};
// A trailing "Z", or a trailing "+hh:mm" / "-hh:mm" (digits unchecked) or
// "+hh:mm:ss"; a zone name in brackets after it stays with the zone.
ZoneSplit find_zone_suffix(std::string_view text);
// A time with ":00" seconds added to an hours-and-minutes body, its zone kept
// or left off.
std::string split_zone_suffix(std::string_view text, bool drop_zone);

// Writes a date, date-time or time; the year takes at least four characters,
// month and day at least two, zero-padded after a sign.
std::string format_temporal_parts(std::string_view kind, const DateParts& date,
                                  std::string_view time_text, std::string_view zone,
                                  bool add_millis);
// hh:mm:ss with a trimmed fraction of a second, then the zone.
std::string format_time_of_day(double seconds, std::string_view zone);

}  // namespace lorvex
