// Text forms of values for the text built-ins.
#pragma once

#include <string>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The text of a value for `trim`, `upper`, `lower`, `fail` and the URL and
// runtime built-ins: scalars as written, XML-like objects by their simple
// value; an array or an object that does not simplify has none.
EvalResult<std::string> to_display_text(const Value& v);

// The one-argument `toString`.
EvalResult<Value> call_to_string(const Value& v);

}  // namespace lorvex
