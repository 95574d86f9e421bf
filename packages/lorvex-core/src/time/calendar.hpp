// The proleptic Gregorian calendar on day counts since 1970-01-01. Months and
// days outside their usual ranges are never rejected: the formulas count on.
// Integer overflow wraps (explicitly), never undefined behaviour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

// Wrapping arithmetic: the calendar formulas are defined on 64-bit integers
// whose overflow wraps.
inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Division rounding toward negative infinity; b is a positive constant.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The years a date may hold: a computation that would pass them ends with
// `date_out_of_range` rather than wrapping. Within them every day count and
// every instant in seconds fits 64 bits.
inline constexpr std::int64_t kMaxYear = 999'999'999;
inline constexpr std::int64_t kMaxDayCount = 366'000'000'000;
std::string date_out_of_range();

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
// An integer zero-padded to a width, a minus sign counting toward it.
std::string pad_integer(std::int64_t n, std::size_t width);
// The same, appended to `out`.
void append_padded_integer(std::string& out, std::int64_t n, std::size_t width);
// The same, written at `at` (room for 21 bytes past the width); returns the end.
char* write_padded_integer(char* at, std::int64_t n, std::size_t width);

// 1 Monday to 7 Sunday; 1970-01-01 is a Thursday.
std::int64_t compute_iso_day_of_week(std::int64_t year, std::int64_t month, std::int64_t day);
// The day plus the lengths of the months before it (30 days for a month above 12).
std::int64_t compute_day_of_year_for_member(std::int64_t year, std::int64_t month,
                                            std::int64_t day);
std::int64_t compute_day_of_year(std::int64_t year, std::int64_t month, std::int64_t day);
// The ISO-8601 week number, 1 to 53.
std::int64_t compute_iso_week_of_year(std::int64_t year, std::int64_t month, std::int64_t day);

// Fields of date and time texts for pattern formatting.
struct ClockFields {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
};
std::optional<CivilDate> parse_date_text(std::string_view text);
std::optional<ClockFields> parse_time_text(std::string_view text);
// "Z", or the tail from the last sign after the first ten bytes.
std::optional<std::string> find_datetime_zone_suffix(std::string_view text);
// A zone ("Z" or an offset) as "GMT", or "GMT" with the sign, the hours and
// any minutes (GMT+5:30, GMT-8).
std::optional<std::string> zone_display_name(std::string_view zone);

}  // namespace lorvex
