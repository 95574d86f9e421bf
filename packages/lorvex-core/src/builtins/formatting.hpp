// `toString` with a pattern and `toNumber` with a unit or locale.
#pragma once

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// A value written by a number or date pattern, or binary bytes decoded in the
// encoding the format names. Optional arguments are null pointers when
// absent; a null locale or rounding mode counts as absent. Without a format
// this is the one-argument `toString`.
EvalResult<Value> format_value_text(const Value& value, const Value* format,
                                    const Value* locale = nullptr,
                                    const Value* rounding = nullptr);

// A Number read from a value's text; with a unit, "PT" duration texts are
// converted to that unit; a Spanish locale reads a decimal comma.
EvalResult<Value> call_to_number(const Value& value, const Value* unit = nullptr,
                                 const Value* locale = nullptr);

}  // namespace lorvex
