// `toString` with a pattern and `toNumber` with a unit or locale.
#pragma once

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"
#include "time/calendar.hpp"

namespace lorvex {

// A value written by a number or date pattern, or binary bytes decoded in the
// encoding the format names. Optional arguments are null pointers when
// absent; a null locale or rounding mode counts as absent. Without a format
// this is the one-argument `toString`. `budget` is the run's, where there is
// one, so that its number formatters are made once per run.
EvalResult<Value> format_value_text(const Value& value, const Value* format, const Value* locale,
                                    const Value* rounding, EvalBudget* budget);
// The same with a pattern text alone (no locale, half-up rounding), for a
// value that is neither null nor binary: `as String {format}` writes one per
// item without making its pattern a value each time.
EvalResult<Value> format_value_with_pattern(const Value& value, std::string_view pattern,
                                            EvalBudget* budget);

// What a text read by a date pattern names: the date and the time of day,
// each present only when the pattern reads all of it.
struct PatternFields {
    std::optional<CivilDate> date;
    std::optional<ClockFields> clock;
    std::string fraction;  // digits after the seconds' point, trailing zeros dropped
};

// A text read by one of the patterns `format_value_text` writes for dates
// and times. None when the pattern is not one of them, or the text does not
// fit it whole (a field out of range, fields that disagree, text left over).
std::optional<PatternFields> read_date_pattern(std::string_view text, std::string_view pattern,
                                               bool spanish);

// The locale whose month and day names the date patterns write in Spanish.
bool is_spanish_locale(std::string_view locale);

// A Number read from a value's text; with a unit, "PT" duration texts are
// converted to that unit; a Spanish locale reads a decimal comma.
EvalResult<Value> call_to_number(const Value& value, const Value* unit = nullptr,
                                 const Value* locale = nullptr);

}  // namespace lorvex
