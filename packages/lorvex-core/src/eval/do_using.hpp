// The two forms that bind names for one expression: a `do` block with its own
// declarations and body, and `using` with a list of bindings before its body.
// Both bind in a new scope only; the caller's scope is never changed.
#pragma once

#include <string_view>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// "do { declarations --- body }", or "do { expression }".
EvalResult<Value> eval_do_block(std::string_view text, const Value& payload, const Scope& scope);
// "using (name = value, ...) body".
EvalResult<Value> eval_using(std::string_view text, const Value& payload, const Scope& scope);

}  // namespace lorvex
