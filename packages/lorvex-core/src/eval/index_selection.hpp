// value[index] and value[from to to] on strings, arrays and objects.
#pragma once

#include "lorvex/value.hpp"

namespace lorvex {

EvalResult<Value> select_index(const Value& base, const Value& index);
EvalResult<Value> select_range(const Value& base, const Value& from, const Value& to);

}  // namespace lorvex
