/*
 * Checks the calendar and temporal helpers through their outputs. It covers day counts in both
 * directions, weekdays, days of the year and ISO weeks, and the reading of date, time and zone
 * text. It also covers the writing of times and date parts, and the turning of values into epoch
 * milliseconds or a count of some unit. Each test builds its own inputs from literals, and the two
 * limit constants below are used only by the extreme-input test.
 */
#include "time/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "time/arithmetic.hpp"
#include "time/temporal.hpp"

namespace lorvex {
namespace {

// The largest and smallest 64-bit counts, fed to every calendar function so the wrapping
// arithmetic meets both ends and their neighbours.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each count must survive the trip to a civil date and back unchanged, whether it is negative,
// zero or far in either direction.
TEST(Calendar, DayCountsRoundTripAcrossEras) {
    for (std::int64_t days :
         {std::int64_t{-719468}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{59},
          std::int64_t{11016}, std::int64_t{2932896}, std::int64_t{-50000000}}) {
        CivilDate date = civil_from_day_count(days);
        EXPECT_EQ(count_days_from_civil(date.year, date.month, date.day), days) << days;
    }
    // Day 0 is 1970-01-01. Thirty years with seven leap days give 10957 days to 2000-01-01, and
    // January plus a leap February add 60, so 11017.
    EXPECT_EQ(count_days_from_civil(2000, 3, 1), 11017);
    // A year before zero keeps its sign and is still padded to three digits here.
    EXPECT_EQ(format_civil_date(civil_from_day_count(-719529)), "-001-12-31");
}

TEST(Calendar, ExtremeInputsWrapWithoutFaults) {
    // Only the absence of undefined behaviour is checked here (the sanitizer
    // lane runs these); the values are whatever the wrapping formulas give.
    for (std::int64_t n : {kMin, kMin + 1, kMax - 1, kMax}) {
        (void)civil_from_day_count(n);
        (void)count_days_from_civil(n, n, n);
        (void)add_days_to_civil_date(n, 2, 29, n);
        (void)compute_iso_day_of_week(n, n, n);
        (void)compute_day_of_year_for_member(2020, n, n);
        (void)compute_iso_week_of_year(n, 12, 31);
        (void)is_leap_year(n);
    }
}

// ISO weekdays run from Monday as 1 to Sunday as 7. So 1970-01-01, a Thursday, is 4, and
// 1969-12-29, a Monday, is 1.
TEST(Calendar, DayOfWeekAndDayOfYear) {
    EXPECT_EQ(compute_iso_day_of_week(1970, 1, 1), 4);
    EXPECT_EQ(compute_iso_day_of_week(2020, 5, 17), 7);
    EXPECT_EQ(compute_iso_day_of_week(1969, 12, 29), 1);
    EXPECT_EQ(compute_day_of_year(2020, 12, 31), 366);
    // 2021 is not a leap year, so March 1 is 31 + 28 + 1 = 60.
    EXPECT_EQ(compute_day_of_year(2021, 3, 1), 60);
    EXPECT_EQ(compute_day_of_year(2021, 1, 9), 9);
    // Months beyond December count 30 days each.
    EXPECT_EQ(compute_day_of_year(2021, 14, 1), 365 + 30 + 1);
}

// The dates sit near year boundaries, where the ISO week can belong to the neighbouring year. For
// example, 2021-01-03 is still in week 53 of 2020 and 2019-12-30 already in week 1 of 2020; the
// mid-year date is a plain control.
TEST(Calendar, IsoWeeks) {
    struct Case {
        std::int64_t y, m, d, week;
    } cases[] = {
        {2021, 1, 3, 53},   {2020, 12, 31, 53}, {2019, 12, 30, 1}, {2024, 1, 1, 1},
        {2015, 12, 31, 53}, {2016, 1, 3, 53},   {2016, 1, 4, 1},   {2023, 6, 15, 24},
    };
    // The streamed date names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(compute_iso_week_of_year(c.y, c.m, c.d), c.week)
            << c.y << "-" << c.m << "-" << c.d;
}

// Date text is checked only for its shape, so month 13 and day 45 pass while one-digit fields are
// refused. The time cases show signed fields of any width being read, fractions and trailing
// letters after the seconds being ignored, and text without seconds or with a signed offset giving
// nothing.
TEST(CalendarText, DateAndTimeFields) {
    auto date = parse_date_text("2020-13-45");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->month, 13);
    EXPECT_EQ(date->day, 45);
    EXPECT_FALSE(parse_date_text("2020-1-1"));

    struct Case {
        const char* text;
        std::optional<std::int64_t> h, m, s;
    } cases[] = {
        {"10:30:15ZZ", 10, 30, 15},    {"10:30:15.999", 10, 30, 15}, {"7:5:3", 7, 5, 3},
        {"10:30:15.250Z", 10, 30, 15}, {"10:30", {}, {}, {}},        {"10:30:00+05:00", {}, {}, {}},
        {"-1:+2:3:9", -1, 2, 3},
    };
    for (const Case& c : cases) {
        auto fields = parse_time_text(c.text);
        // Presence must match before the fields are compared, since the expected hour is
        // dereferenced below.
        ASSERT_EQ(fields.has_value(), c.h.has_value()) << c.text;
        if (!fields) continue;
        EXPECT_EQ(fields->hour, *c.h) << c.text;
        EXPECT_EQ(fields->minute, *c.m) << c.text;
        EXPECT_EQ(fields->second, *c.s) << c.text;
    }
}

// A zone suffix is looked for only after the time of a date-time, so a bare time with an offset
// yields none. Display names turn any zero offset into GMT, drop the leading zero of the hour and
// show minutes only when they are not zero.
TEST(CalendarText, ZonesAndTheirNames) {
    EXPECT_FALSE(find_datetime_zone_suffix("2020-01-01"));
    EXPECT_EQ(find_datetime_zone_suffix("2020-01-01T10:00Z"), "Z");
    EXPECT_EQ(find_datetime_zone_suffix("2020-01-01T10:00:00.5+01:00"), "+01:00");
    EXPECT_EQ(find_datetime_zone_suffix("2020-01-01T10:00:00-0500"), "-0500");
    EXPECT_FALSE(find_datetime_zone_suffix("10:00:00-05:00"));

    EXPECT_EQ(zone_display_name("-00:00"), "GMT");
    EXPECT_EQ(zone_display_name("+00:00"), "GMT");
    EXPECT_EQ(zone_display_name("Z"), "GMT");
    EXPECT_EQ(zone_display_name("+05:45"), "GMT+5:45");
    EXPECT_EQ(zone_display_name("-08:00"), "GMT-8");
    EXPECT_EQ(zone_display_name("+10:00"), "GMT+10");
    EXPECT_EQ(zone_display_name("+01"), "GMT+1");
    EXPECT_EQ(zone_display_name("+0530"), "GMT+5:30");
    EXPECT_FALSE(zone_display_name("+"));
    EXPECT_FALSE(zone_display_name(""));
}

// Missing seconds are padded with ":00", and the flag chooses whether the zone is kept. The offset
// split takes whatever follows the sign, even non-digits like "-ab:cd".
TEST(TemporalText, ZoneSuffixes) {
    EXPECT_EQ(split_zone_suffix("10:30Z", false), "10:30:00Z");
    EXPECT_EQ(split_zone_suffix("10:30Z", true), "10:30:00");
    EXPECT_EQ(split_zone_suffix("+05:00", false), "+05:00:00");
    EXPECT_EQ(split_zone_suffix("10:30:15-03:00", true), "10:30:15");

    ZoneSplit split = find_zone_suffix("10:45+05:30");
    EXPECT_EQ(split.body, "10:45");
    EXPECT_EQ(split.zone, "+05:30");
    split = find_zone_suffix("10:45-ab:cd");
    EXPECT_EQ(split.zone, "-ab:cd");
    split = find_zone_suffix("10:45");
    EXPECT_EQ(split.body, "10:45");
    EXPECT_TRUE(split.zone.empty());
}

// Seconds of the day become hh:mm:ss plus the shortest fraction. For example, 47107.25 is 13*3600
// + 5*60 + 7.25. Fractions round at the microsecond, so 59.9999999 carries into the minute. NaN
// and huge values only need to return without faults.
TEST(TemporalText, TimesOfDay) {
    EXPECT_EQ(format_time_of_day(3725.5, ""), "01:02:05.5");
    EXPECT_EQ(format_time_of_day(0, "Z"), "00:00:00Z");
    EXPECT_EQ(format_time_of_day(47107.25, "+01:00"), "13:05:07.25+01:00");
    EXPECT_EQ(format_time_of_day(0.000001, ""), "00:00:00.000001");
    EXPECT_EQ(format_time_of_day(59.9999999, ""), "00:01:00");
    (void)format_time_of_day(std::numeric_limits<double>::quiet_NaN(), "");
    (void)format_time_of_day(1e300, "");
    (void)format_time_of_day(-1e300, "");
}

// A date part is written as given, so month -1 shows as "-1" and the year is padded to four digits
// but never cut. When the flag is set, a date-time gets ".000" milliseconds. The hour field takes
// a leading signed number and refuses non-digits and values past 64 bits.
TEST(TemporalText, WritingParts) {
    DateParts date{5, -1, 3};
    EXPECT_EQ(format_temporal_parts("date", date, "x", "Z", true), "0005--1-03");
    EXPECT_EQ(format_temporal_parts("datetime", date, "00:00:00", "Z", true),
              "0005--1-03T00:00:00.000Z");
    EXPECT_EQ(format_temporal_parts("time", date, "07:00:00", "+01:00", false), "07:00:00+01:00");
    EXPECT_EQ(format_temporal_parts("date", DateParts{12345, 1, 1}, "", "", false), "12345-01-01");
    EXPECT_EQ(parse_hour_field("+7:45"), 7);
    EXPECT_FALSE(parse_hour_field("7h"));
    EXPECT_FALSE(parse_hour_field("99999999999999999999:00"));
}

// Dates count from 1970-01-01. A time's offset is subtracted: 10:00-01:30 is 10h + 1h30 later,
// 41400000 ms, and 01:00+05:00 gives -4 hours with no wrap into the day. A date-time's zone is
// ignored.
TEST(Instants, EpochMillis) {
    EXPECT_EQ(to_epoch_millis("1970-01-02"), 86400000);
    EXPECT_EQ(to_epoch_millis("1970-01-01T00:00:00.0005Z"), 1);        // halves away from zero
    EXPECT_EQ(to_epoch_millis("1970-01-01T01:00:00+05:00"), 3600000);  // date-time zone ignored
    EXPECT_EQ(to_epoch_millis("10:00+05:00"), 5 * 3600000);
    EXPECT_EQ(to_epoch_millis("10:00-01:30"), 11 * 3600000 + 1800000);
    EXPECT_EQ(to_epoch_millis("01:00+05:00"), -4 * 3600000);  // no wrap into the day
    EXPECT_FALSE(to_epoch_millis("noon"));
}

TEST(Instants, NumbersOfAUnit) {
    // Folds the two layers into one text: "none" when no number applies, else either the number or
    // the error message.
    auto number = [](const Value& v, std::string_view unit) -> std::string {
        auto n = coerce_temporal_to_number(v, unit);
        if (!n) return "none";
        return *n ? std::string((*n)->text()) : n->error().message;
    };
    Value pt90m = make_period_value(PeriodParts{0, 0, 0, 0, 90, 0, false});
    Value p1y6m = make_period_value(PeriodParts{1, 6, 0, 0, 0, 0, true});
    // Counts are truncated toward zero: 90 minutes is 1 hour, 5400000 ms, and 5400000000000 ns. A
    // year-month period converts only to years or months, not to weeks.
    EXPECT_EQ(number(pt90m, "hours"), "1");
    EXPECT_EQ(number(pt90m, "millis"), "5400000");
    EXPECT_EQ(number(pt90m, "nanoseconds"), "5400000000000");
    EXPECT_EQ(number(p1y6m, "years"), "1");
    EXPECT_EQ(number(p1y6m, "months"), "18");
    EXPECT_EQ(number(p1y6m, "weeks"), "none");
    EXPECT_EQ(number(Value::string("P2D"), "days"), "2");
    EXPECT_EQ(number(Value::string("1970-01-02"), "days"), "1");
    EXPECT_EQ(number(Value::string("1970-01-02"), "millis"), "86400000");
    // Noon of the day before the epoch is -0.5 day, which truncates to 0.
    EXPECT_EQ(number(Value::string("1969-12-31T12:00"), "days"), "0");
    EXPECT_EQ(number(Value::string("1970-01-01T00:00:01"), "nanos"), "1000000000");
    EXPECT_EQ(number(Value::string("1970-01-02"), "years"), "none");
    EXPECT_EQ(number(Value::string("hello"), "days"), "none");
    EXPECT_EQ(number(Value::integer(5), "days"), "none");
    // Exact past 64 bits, or an error naming the overflow; never saturated.
    Value huge = make_period_value(PeriodParts{0, 0, 1e200, 0, 0, 0, false});
    EXPECT_EQ(number(huge, "nanos"), "period out of range");
    Value wide = make_period_value(PeriodParts{0, 0, 1e20, 0, 0, 0, false});
    EXPECT_EQ(number(wide, "nanos"), "8640000000000000000000000000000000");
    EXPECT_EQ(number(Value::string("+999-01-01"), "nanos"), "-30641760000000000000");
}

TEST(Instants, ReadingTheDateOfAValue) {
    // Reading a date from a value needs date text. A bare time or a number fails with "date"
    // followed by the value.
    auto date = read_date_of_value(Value::string("2024-02-29T10:00"));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year, 2024);
    auto error = read_date_of_value(Value::string("10:30"));
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().message, "date 10:30");
    EXPECT_EQ(read_date_of_value(Value::integer(5)).error().message, "date 5");
}

}  // namespace
}  // namespace lorvex
