// Numbers written by a decimal pattern ("#,##0.00", "0.0%", "0.###E0",
// "#;(#)") in a locale's symbols.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// `number` is a Number, written from its exact decimal text, or a non-finite
// number marker. Without a locale the symbols are English; a locale is a
// language tag ("de", "es-ES", "pt_BR"). Halves round away from zero unless
// `half_even`. A zero written after rounding carries no sign.
EvalResult<std::string> format_number_pattern(const Value& number, std::string_view pattern,
                                              std::optional<std::string_view> locale,
                                              bool half_even);

}  // namespace lorvex
