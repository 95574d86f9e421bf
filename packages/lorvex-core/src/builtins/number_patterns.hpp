// Numbers written by a decimal pattern ("#,##0.00", "0.0%", "0.###E0",
// "#;(#)") in a locale's symbols.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The standard rounding modes; `Unnecessary` refuses a number the pattern
// would have to round.
enum class RoundingMode { Up, Down, Ceiling, Floor, HalfUp, HalfDown, HalfEven, Unnecessary };

// A mode by its name ("HALF_EVEN"), in any letter case; none for another name.
std::optional<RoundingMode> read_rounding_mode(std::string_view name);

// `number` is a Number, written from its exact decimal text, or a non-finite
// number marker. Without a locale the symbols are English; a locale is a
// language tag ("de", "es-ES", "pt_BR"). A zero written after rounding
// carries no sign. With the run's `budget` the formatter is kept for the
// rest of the run; without one it is made for this number alone.
EvalResult<std::string> format_number_pattern(const Value& number, std::string_view pattern,
                                              std::optional<std::string_view> locale,
                                              RoundingMode rounding, EvalBudget* budget);

}  // namespace lorvex
