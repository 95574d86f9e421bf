// The run-time type test behind `x is T` and the type cases of `match`. Types
// stay text: aliases are expanded, then only the top-level kind of the value
// is tested (type arguments and field types are ignored).
#pragma once

#include <string_view>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// A malformed or unknown type text gives false; an alias that expands without
// end, or a test that nests or expands past the run's bounds, is an error.
EvalResult<bool> is_value_of_type(const Value& value, std::string_view type, const Scope& scope);

// Ten bytes "dddd-dd-dd"; ranges are not tested.
bool is_iso_date_text(std::string_view text);

}  // namespace lorvex
