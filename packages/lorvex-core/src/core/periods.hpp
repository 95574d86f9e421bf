// Period values: calendar periods (P1Y2M3D) and clock durations (PT1H30M),
// carried as period marker objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lorvex/value.hpp"

namespace lorvex {

// NaN or an infinity in a field of a date, time or period has no text form.
inline constexpr std::string_view kNotFiniteMessage = "date, time or period field is not finite";
// A sum or count of a period past what its fields hold.
inline constexpr std::string_view kPeriodOutOfRange = "period out of range";

struct PeriodParts {
    std::int64_t years = 0;
    std::int64_t months = 0;
    double days = 0;
    double hours = 0;
    double minutes = 0;
    double seconds = 0;
    bool date_based = false;  // written P..., else a clock duration written PT...
};

// A whole finite number written whole, as its shortest decimal text reads
// ("1e20" as 100000000000000000000), never saturated.
std::string whole_number_text(double x);
// A period's field or member as a Number: whole values as integers of any
// length, others in shortest form.
Value period_number_value(double x);

// One unit field of a period text: absent, a number, or unreadable.
struct PeriodField {
    enum class State { Absent, Present, Invalid };
    State state = State::Absent;
    double value = 0;
};

// Any object holding the period key; unreadable fields count as zero.
std::optional<PeriodParts> read_period_value(const Value& value);
// Whether a map holds the keys of a period marker made here, each in its
// place, and no other: it is then no date marker and no metadata wrapper.
bool is_placed_period_marker(const ObjectMap& map);
std::optional<PeriodParts> parse_period_text(std::string_view text);
PeriodField read_period_field_number(std::string_view text, char letter);
std::string format_period_number(double x);
std::string render_period_iso_text(const PeriodParts& parts);
Value make_period_value(const PeriodParts& parts);

// Exact clock amounts in units of 10^-12 seconds, so that sums, differences
// and texts of fractions are decimal-exact (0.1 + 0.2 seconds is 0.3).
using Picos = __int128;
inline constexpr Picos kPicosPerSecond = 1'000'000'000'000;
// x units of `unit_seconds` each, read as the shortest decimal text of x;
// none when not finite or too large to hold.
std::optional<Picos> exact_picos(double x, std::int64_t unit_seconds);
// hours, minutes and seconds (and days too when `with_days`) as one amount.
std::optional<Picos> period_clock_picos(const PeriodParts& parts, bool with_days);
// An integer of 128 bits in decimal.
std::string wide_integer_text(Picos n);
// An amount as the double nearest its decimal text.
double decimal_picos_value(Picos amount);
// Sets hours, minutes and seconds (each with the amount's sign) from an amount.
void set_clock_from_picos(PeriodParts& parts, Picos amount);

// The length of a duration without calendar fields: no years or months, and
// days only as a duration's clock days of 24 hours (a calendar period whose
// only fields are clock ones, as a sum may make, counts too). None for a
// period with calendar fields, the zero calendar period P0D, or a length
// that is not exact. Such durations equal and order by this length.
std::optional<Picos> duration_length(const PeriodParts& parts);
// Two period markers that are both durations: whether they are equally
// long. None for any other pair, which compare field by field.
std::optional<bool> durations_equal(const Value& a, const Value& b);
// A text that stands for a duration marker's length in hashed equality;
// none for any other value.
std::optional<std::string> duration_equality_key(const Value& v);

// days, years, months, hours, minutes and seconds of one number.
EvalResult<Value> make_period_of_unit(std::string_view name, const Value& value);
// period (date-based) and duration (time-based) of an object of fields.
EvalResult<Value> make_period_from_fields(const Value& value, bool date_based);

}  // namespace lorvex
