// Object and array constructors: "{...}" and "[...]" built entry by entry
// from the text between their brackets.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/entries.hpp"
#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The text begins with "{" and ends with "}". An Object, or an object-pairs
// marker when a key repeats.
EvalResult<Value> eval_object_constructor(std::string_view text, const Value& payload,
                                          const Scope& scope);
// The text begins with "[" and ends with "]".
EvalResult<Value> eval_array_constructor(std::string_view text, const Value& payload,
                                         const Scope& scope);
// The value of an entry that the empty-scope fast path settles without the
// evaluator, or none.
std::optional<EvalResult<Value>> eval_static_entry_value(std::string_view text,
                                                         const Value& payload);

}  // namespace lorvex
