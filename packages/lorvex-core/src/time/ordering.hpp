// Dates, times and date-times order by what they name, not by their texts:
// "10:00:00+02:00" comes before "09:00:00Z", "10:00:00.5" after "10:00:00".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lorvex/value.hpp"

namespace lorvex {

// A text that is wholly an ISO date, time or date-time, read once so that a
// sort compares numbers rather than reparsing texts. Zoned values hold the
// moment they name (UTC), local ones their fields.
struct TemporalOrderKey {
    // A Duration (a period marker without calendar fields) holds its length.
    enum class Kind : std::uint8_t { Date, LocalDateTime, ZonedDateTime, LocalTime, ZonedTime, Duration };
    Kind kind = Kind::Date;
    std::int64_t days = 0;
    // Of the day; a time's offset may carry it past either midnight.
    std::int64_t seconds = 0;
    std::uint64_t fraction = 0;  // of a second, in units of 10^-18
};

// A text that is wholly an ISO date, time or date-time, field by field.
// A zone may be "Z", an offset ("+hh:mm", "+hh:mm:ss", "+hhmm", "+hh") and
// a zone name in brackets after it; a name alone takes its offset from the
// zone's rules at that local time.
struct TemporalFields {
    TemporalOrderKey::Kind kind = TemporalOrderKey::Kind::Date;
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::uint64_t fraction = 0;  // of a second, in units of 10^-18
    std::optional<std::int64_t> offset;  // seconds east of UTC, when zoned
    std::string_view zone_name;          // inside the brackets, when named
    std::size_t zone_at = 0;             // where the zone's text begins
    bool has_date() const {
        using Kind = TemporalOrderKey::Kind;
        return kind == Kind::Date || kind == Kind::LocalDateTime || kind == Kind::ZonedDateTime;
    }
    bool has_time() const { return kind != TemporalOrderKey::Kind::Date; }
    std::uint64_t nanos() const { return fraction / 1'000'000'000ULL; }
};

std::optional<TemporalFields> read_temporal_fields(std::string_view text);

// Whole seconds since 1970-01-01T00:00:00Z of a zoned date-time (a local one
// or a date counts as UTC), and the nanoseconds past them.
struct ExactInstant {
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
};
ExactInstant exact_instant_of(const TemporalFields& fields);

// An offset of seconds east as "Z", "+hh:mm", or "+hh:mm:ss" when it has seconds.
std::string write_zone_offset(std::int64_t offset_seconds);

// None unless the whole text is one: a date (a year of four digits or more,
// or signed), a time of day ("10:00", "10:00:00.250") or both joined by "T",
// with no zone, "Z" or an offset "+hh:mm", "+hhmm" or "+hh". Fields are
// checked for range.
std::optional<TemporalOrderKey> temporal_order_key(std::string_view text);

// The length of a duration marker (looked at through metadata) as an order
// key; none for any other value, a period with calendar fields included.
std::optional<TemporalOrderKey> duration_order_key(const Value& value);

// None when the two are not of one kind: such pairs keep the order of texts.
inline std::optional<Ordering> compare_temporal_order_keys(const TemporalOrderKey& a,
                                                           const TemporalOrderKey& b) {
    if (a.kind != b.kind) return std::nullopt;
    auto order = [](auto x, auto y) {
        return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
    };
    if (a.days != b.days) return order(a.days, b.days);
    if (a.seconds != b.seconds) return order(a.seconds, b.seconds);
    return order(a.fraction, b.fraction);
}

}  // namespace lorvex
