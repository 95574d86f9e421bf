// The proleptic Gregorian calendar on day counts since 1970-01-01. Months and
// days outside their usual ranges are never rejected: the formulas count on.
// Integer overflow wraps (explicitly), never undefined behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

struct CivilDate {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
};

bool is_leap_year(std::int64_t year);
std::int64_t days_in_month(std::int64_t year, std::int64_t month);
std::int64_t count_days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
CivilDate civil_from_day_count(std::int64_t days);
CivilDate add_days_to_civil_date(std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t days);

// A calendar date at the start of a text: at least ten characters, "-" at the
// fifth and eighth, ASCII digits elsewhere in the first ten. Not validated.
std::optional<CivilDate> parse_ymd_prefix(std::string_view text);
// year-month-day with at least four, two and two digits, zero-padded after a sign.
std::string format_civil_date(const CivilDate& date);

}  // namespace lorvex
