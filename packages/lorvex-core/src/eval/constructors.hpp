// Object and array constructors: "{...}" and "[...]" built entry by entry
// from the text between their brackets.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/entries.hpp"
#include "core/scope.hpp"
#include "eval/run_cache.hpp"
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

// How the constructor reads the entries of an object constructor text, or
// the items of an array constructor text, as it remembers them for the run;
// none (for objects) when its plan cannot describe the text.
const ObjectPlan* object_entry_plan(std::string_view text, EvalBudget& budget,
                                    std::optional<ObjectPlan>& planned);
const std::vector<ArrayItemPlan>* array_item_plan(std::string_view text, EvalBudget& budget,
                                                  std::vector<ArrayItemPlan>& planned);

}  // namespace lorvex
