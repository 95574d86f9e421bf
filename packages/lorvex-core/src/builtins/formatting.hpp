// `toString` with a pattern and `toNumber` with a unit or locale.
#pragma once

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// A value written by a number or date pattern, or binary bytes decoded in the
// encoding the format names. Optional arguments are null pointers when
// absent; a null locale or rounding mode counts as absent. Without a format
// this is the one-argument `toString`. `budget` is the run's, where there is
// one, so that its number formatters are made once per run.
EvalResult<Value> format_value_text(const Value& value, const Value* format, const Value* locale,
                                    const Value* rounding, EvalBudget* budget);

// A Number read from a value's text; with a unit, "PT" duration texts are
// converted to that unit; a Spanish locale reads a decimal comma.
EvalResult<Value> call_to_number(const Value& value, const Value* unit = nullptr,
                                 const Value* locale = nullptr);

}  // namespace lorvex
