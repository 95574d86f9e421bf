// value[index] and value[from to to] on strings, arrays and objects.
#pragma once

#include "core/scope.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// `budget` is the run's (it remembers where long texts' characters lie), or null.
EvalResult<Value> select_index(const Value& base, const Value& index,
                               EvalBudget* budget = nullptr);
// Where what select_index gives lies in `base` itself (an object's entry, an
// array's item; a static null for none), so a chain of selections need not
// copy each step; null where select_index must run to tell.
const Value* index_in_place(const Value& base, const Value& index);
EvalResult<Value> select_range(const Value& base, const Value& from, const Value& to,
                               EvalBudget* budget = nullptr);
// The same with the bounds as numbers already read from their values.
EvalResult<Value> select_range_between(const Value& base, double from, double to,
                                       EvalBudget* budget);

}  // namespace lorvex
