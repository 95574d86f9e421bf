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

// A time of day; `zone` is empty, "Z" or a six-byte offset such as +05:30.
struct TimeParts {
    double hour = 0;
    double minute = 0;
    double second = 0;
    std::string zone;
};

// The kind text ("date", "time", "datetime", or whatever a marker holds) and
// the value text exactly as stored.
struct TemporalText {
    std::string kind;
    std::string text;
};

// Date shape: ten bytes with "-" at positions 4 and 7 and signed decimal fields.
std::optional<DateParts> parse_iso_date_text(std::string_view text);
// Time shape: hour and minute (and an optional second) fields with an optional zone.
std::optional<TimeParts> parse_time_with_zone_text(std::string_view text);
// A sign, two digits, ":" and two digits.
bool is_zone_offset_text(std::string_view text);

// The kind and text of a temporal marker or of a String of temporal shape.
std::optional<TemporalText> classify_temporal(const Value& value);

}  // namespace lorvex
