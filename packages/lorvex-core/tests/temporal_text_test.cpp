/*
 * These tests pin down how strings and marker objects are recognized as temporal values, how
 * time-with-zone text splits into fields, how period parts render as ISO text and are read from a
 * period marker, and how temporal order keys are built and compared. classify_temporal goes by the
 * shape of the text, while temporal_order_key accepts only whole, in-range ISO texts. So a text
 * with an out-of-range field can classify as a date and still get no order key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/periods.hpp"
#include "time/ordering.hpp"
#include "time/temporal.hpp"

namespace lorvex {
namespace {

// The table shows that classification checks layout, not validity: out-of-range fields still
// classify, a date followed by a part that is not a time stays a date, and a leading blank, a
// one-digit month or an empty string gives no result.
TEST(ClassifyTemporal, StringsByShape) {
    struct Case {
        std::string text;
        const char* kind;  // nullptr: not temporal
    } cases[] = {
        {"2020-01-01", "date"},
        {"10:30", "time"},
        {"10:30:00.250", "time"},
        {"2020-01-01T10:30", "datetime"},
        {"2020-01-01T10:30:00-05:00", "datetime"},
        {"2020-01-01T10:00:00Z", "datetime"},
        {"2020-02-30", "date"},
        {"2020-13-45", "date"},
        {"25:99", "time"},
        {"2020-1-01", nullptr},
        {"20200101", nullptr},
        {"2020-01-01T25:00", "datetime"},
        {"2020-01-01Tnoon", "date"},
        {"2020-01-01 10:00", "date"},
        {"2020-01-01T10:00:00[Europe/Paris]", "datetime"},
        {"2020-01-01T10:00:00-05:00[America/New_York]", "datetime"},
        {"10:00:00-04:56:02", "time"},
        {"12020-01-01", "date"},
        {"+202-01-01", "date"},
        {"2020-+1-+2", "date"},
        {"10:30:", nullptr},
        {"10", nullptr},
        {"10:30:15:99", "time"},
        {"10:00+00:00", "time"},
        {"10:00+0530", nullptr},
        {"10:00+05:30", "time"},
        {"1e1:5", "time"},
        {"", nullptr},
        {" 10:30", nullptr},
        {"2020-01-01\xC3\xA9", "date"},
        {"2020-01-0\xC3\xA9", nullptr},
    };
    // Every classified result must also carry the input text unchanged, which is checked after the
    // kind.
    for (const auto& c : cases) {
        auto result = classify_temporal(Value::string(c.text));
        if (!c.kind) {
            EXPECT_FALSE(result) << c.text;
            continue;
        }
        ASSERT_TRUE(result) << c.text;
        EXPECT_EQ(result->kind, c.kind) << c.text;
        EXPECT_EQ(result->text, c.text);
    }
}

// The kind comes from "__lorvex_temporal" and the text from "value", with no check that the text
// fits that kind. A non-string value rejects the marker, and integers and arrays are never
// temporal, even when their content is shaped like a date.
TEST(ClassifyTemporal, MarkersAndOtherValues) {
    ObjectMap marker;
    marker.append_unique("__lorvex_temporal", Value::string("week"));
    marker.append_unique("value", Value::string("not a date"));
    auto result = classify_temporal(Value::object(marker));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, "week");
    EXPECT_EQ(result->text, "not a date");

    ObjectMap bad;
    bad.append_unique("__lorvex_temporal", Value::string("date"));
    bad.append_unique("value", Value::integer(5));
    EXPECT_FALSE(classify_temporal(Value::object(bad)));
    EXPECT_FALSE(classify_temporal(Value::integer(20200101)));
    EXPECT_FALSE(classify_temporal(Value::array({Value::string("2020-01-01")})));
}

// An offset of +00:00 comes back as "Z", seconds keep their fraction as a double, and a fourth
// colon-separated field is dropped, so "10:20:30:40" gives second 30.
TEST(ParseTimeWithZoneText, ZoneAndFields) {
    auto t = parse_time_with_zone_text("10:00+00:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->zone, "Z");
    t = parse_time_with_zone_text("13:05:07.25-03:30");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->hour, 13);
    EXPECT_EQ(t->minute, 5);
    EXPECT_EQ(t->second, 7.25);
    EXPECT_EQ(t->zone, "-03:30");
    t = parse_time_with_zone_text("10:20:30:40");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->second, 30);
}

// Setting date_based selects the P…Y…M…D form when rendering, as the first cases below show.
PeriodParts date_period(std::int64_t y, std::int64_t m, double d) {
    PeriodParts p;
    p.years = y;
    p.months = m;
    p.days = d;
    p.date_based = true;
    return p;
}

// date_based is left at its default, and these parts render in the PT form, with days folded into
// hours, so 1 day and 12 hours gives PT36H.
PeriodParts duration(double d, double h, double m, double s) {
    PeriodParts p;
    p.days = d;
    p.hours = h;
    p.minutes = m;
    p.seconds = s;
    return p;
}

TEST(RenderPeriodIsoText, DateAndTimeForms) {
    struct Case {
        PeriodParts parts;
        const char* text;
    } cases[] = {
        {date_period(1, 2, 3), "P1Y2M3D"},
        {date_period(0, 0, 0), "P0D"},
        {date_period(1, 0, 0), "P1Y"},
        {date_period(0, 0, -1), "P-1D"},
        {date_period(0, 0, 1.5), "P1.5D"},
        {duration(1, 12, 0, 0), "PT36H"},
        {duration(0, 0, 90, 0), "PT1H30M"},
        {duration(0, 0, -90, 0), "PT-1H-30M"},
        {duration(0, 0, 0, 0), "PT0S"},
        {duration(0, 0, 0, 3725.5), "PT1H2M5.5S"},
        {duration(0, 0, 0, 0.000000000001), "PT0.000000000001S"},
        {duration(0, 0, 0, 0.1 + 0.2), "PT0.3S"},
        {duration(0, 0, 0, std::nan("")), "PTNaNHNaNMNaNS"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_period_iso_text(c.parts), c.text) << c.text;
}

// The marker flag false gives a period that is not date-based. The integer field given "1.0" reads
// as 0, and seconds given as a string read as 0. The stored "P9Y" text is ignored, so the period
// is built from the fields alone, and a plain string is not a period.
TEST(ReadPeriodValue, FieldsFromTheMarker) {
    ObjectMap map;
    map.append_unique("__lorvex_period", Value::boolean(false));
    map.append_unique("years", Value::number("1.0"));
    map.append_unique("months", Value::number("2"));
    map.append_unique("hours", Value::number("1.5"));
    map.append_unique("seconds", Value::string("5"));
    map.append_unique("text", Value::string("P9Y"));
    auto parts = read_period_value(Value::object(map));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->years, 0);
    EXPECT_EQ(parts->months, 2);
    EXPECT_EQ(parts->hours, 1.5);
    EXPECT_EQ(parts->seconds, 0);
    EXPECT_FALSE(parts->date_based);
    // The 1.5 hours render as T1H30M after the months.
    EXPECT_EQ(render_period_iso_text(*parts), "P2MT1H30M");
    EXPECT_FALSE(read_period_value(Value::string("P1D")));
}

// Only whole ISO texts get a moment; anything else keeps the order of texts.
TEST(TemporalOrderKey, WholeIsoTextsOnly) {
    using Kind = TemporalOrderKey::Kind;
    struct Case {
        const char* text;
        // nullopt means the text must get no order key.
        std::optional<Kind> kind;
    } cases[] = {
        {"2024-03-01", Kind::Date},
        {"-001-01-01", Kind::Date},
        {"10000-01-01", Kind::Date},
        {"+10000-01-01", Kind::Date},
        {"2024-03-01T10:00", Kind::LocalDateTime},
        {"2024-03-01T10:00:00.123456789", Kind::LocalDateTime},
        {"2024-03-01T10:00:00Z", Kind::ZonedDateTime},
        {"2024-03-01T10:00:00-05:30", Kind::ZonedDateTime},
        {"10:00", Kind::LocalTime},
        {"23:59:60", Kind::LocalTime},
        {"10:00+01:00", Kind::ZonedTime},
        // Offsets in the basic forms, as typeOf reads them.
        {"2024-03-01T10:00:00+0200", Kind::ZonedDateTime},
        {"2024-03-01T10:00:00-02", Kind::ZonedDateTime},
        {"10:00+0100", Kind::ZonedTime},
        // Offsets with seconds, zone names after an offset or alone.
        {"1800-01-01T00:00:00-04:56:02", Kind::ZonedDateTime},
        {"10:00:00-04:56:02", Kind::ZonedTime},
        {"2024-03-01T10:00:00+02:00[Europe/Paris]", Kind::ZonedDateTime},
        {"2024-03-01T10:00:00[Europe/Paris]", Kind::ZonedDateTime},
        // Not wholly an ISO value: a short year, a broken offset, a region,
        // a field out of range, a trailing blank, no fraction digits.
        {"202-03-01", std::nullopt},
        {"2024-3-01", std::nullopt},
        {"2024-03-01T10:00:00+02:", std::nullopt},
        {"2024-03-01T10:00:00+020", std::nullopt},
        {"2024-03-01T10:00:00+2", std::nullopt},
        {"2024-03-01T10:00:00[Nowhere/Such_Place]", std::nullopt},
        {"2024-03-01T10:00:00+02:00[Europe/Paris", std::nullopt},
        {"10:00[Europe/Paris]", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-03-00", std::nullopt},
        {"2024-03-01T24:00", std::nullopt},
        {"10:60", std::nullopt},
        {"10:00:00.", std::nullopt},
        {"2024-03-01 ", std::nullopt},
        {"2024-03-01t10:00", std::nullopt},
        {"1234567890123456-01-01", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
    };
    // Only whether a key exists and its kind are checked here; ordering between keys is tested
    // next.
    for (const Case& c : cases) {
        std::optional<TemporalOrderKey> key = temporal_order_key(c.text);
        ASSERT_EQ(key.has_value(), c.kind.has_value()) << c.text;
        if (key) {
            EXPECT_EQ(key->kind, *c.kind) << c.text;
        }
    }
}

// Zoned values compare as moments by removing their offset, and times with offsets compare within
// a single day. Keys of different kinds, zoned against local or date against datetime, give no
// ordering.
TEST(TemporalOrderKey, MomentsAcrossOffsetsAndMidnight) {
    // The lambda dereferences both keys, so every text passed to it must produce one.
    auto order = [](const char* a, const char* b) {
        return compare_temporal_order_keys(*temporal_order_key(a), *temporal_order_key(b));
    };
    EXPECT_EQ(order("2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00Z"), Ordering::Equal);
    // 23:30 at -01:00 is 00:30Z on 2025-01-01, which is later than 00:15Z.
    EXPECT_EQ(order("2024-12-31T23:30:00-01:00", "2025-01-01T00:15:00Z"), Ordering::Greater);
    // 00:30+01:00 is 23:30Z on the same day, so it comes before 23:45Z.
    EXPECT_EQ(order("00:30+01:00", "23:45Z"), Ordering::Less);  // on one day
    EXPECT_EQ(order("2024-03-01T10:00:00+0200", "2024-03-01T08:00:00Z"), Ordering::Equal);
    // A bare +02 offset is two hours, so 10:00+02 is 08:00Z, which is before 08:30Z.
    EXPECT_EQ(order("2024-03-01T10:00:00+02", "2024-03-01T08:30:00+00:00"), Ordering::Less);
    // Fractions compare by value, not as text, so .5 is greater than .45 and equal to .50.
    EXPECT_EQ(order("10:00:00.5", "10:00:00.45"), Ordering::Greater);
    EXPECT_EQ(order("10:00:00.50", "10:00:00.5"), Ordering::Equal);
    // Year -1 comes before year 0.
    EXPECT_EQ(order("-001-12-31", "0000-01-01"), Ordering::Less);
    EXPECT_EQ(order("2024-03-01T10:00Z", "2024-03-01T10:00"), std::nullopt);
    EXPECT_EQ(order("2024-03-01", "2024-03-01T00:00"), std::nullopt);
}

}  // namespace
}  // namespace lorvex
