// Arithmetic on dates, times and periods: "+" and "-" between them, shifting
// by a period, instants, numbers of a unit, and between / daysBetween /
// isLeapYear.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"
#include "core/periods.hpp"

namespace lorvex {

// None when neither side calls for temporal arithmetic; the operator then
// goes on with its own rules.
std::optional<EvalResult<Value>> apply_temporal_plus_minus(const Value& left, std::string_view op,
                                                           const Value& right);
EvalResult<Value> shift_temporal_by_period(std::string_view kind, std::string_view text,
                                           const PeriodParts& period);
// Milliseconds since 1970-01-01T00:00:00; a date-time's zone is ignored, a
// time's offset is applied.
std::optional<std::int64_t> to_epoch_millis(std::string_view text);
// A period or temporal value as a whole number of the unit; none when the
// value or the unit does not fit, an error when the period's count is not finite.
std::optional<EvalResult<Value>> coerce_temporal_to_number(const Value& value,
                                                           std::string_view unit);

// The count `(a - b) as Number {unit}` gives for two dates, times or
// date-times of these texts whose fields read whole, without making their
// period; none where the difference is made another way or the count is
// none (the coercion's own error follows).
std::optional<EvalResult<Value>> count_difference_in_unit(std::string_view left,
                                                          std::string_view right,
                                                          std::string_view unit);

EvalResult<Value> make_period_between(const Value& first, const Value& second);
EvalResult<Value> count_days_between(const Value& first, const Value& second);
EvalResult<Value> is_leap_year_of_date(const Value& value);

// A whole double as an integer Number of any length, others in shortest form,
// non-finite values as 0.
Value make_period_number(double x);

}  // namespace lorvex
