// Temporal values made from scratch: the date, time, dateTime, localTime and
// localDateTime constructors, and the clock read in UTC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

EvalResult<Value> make_temporal_from_fields(std::string_view name, const Value& value);

struct ClockDateTime {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
};

// The current UTC time, the day moved by the offset.
ClockDateTime read_clock_civil_datetime(std::int64_t day_offset);
// The UTC date moved by the offset, year-month-day.
std::string make_relative_day_text(std::int64_t day_offset);
// The UTC date and time to the second, ending in "Z".
std::string make_now_text();

}  // namespace lorvex
