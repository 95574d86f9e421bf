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
#include "lorvex/markers.hpp"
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

// An entry without a key spreads an object, or an array of objects, into the
// one being built (`entry` is its text); a date, period, binary or
// non-finite number is no object there (it spreads as a String does), and
// metadata is no entry.
EvalResult<void> store_spread(ObjectPairsBuilder& object, const Value& stored,
                              std::string_view entry, EvalBudget& budget);
// Counts an object a constructor built: every pair it holds, and itself one.
// An object its first entry spread is its base, counted as `++` counts its
// left operand: nothing again when built on in place (`built_on`), as a
// copy (from the size `++` counts copies at) otherwise.
EvalResult<void> charge_constructed_object(EvalBudget& budget, std::size_t pairs,
                                           std::size_t base_pairs, bool built_on);

}  // namespace lorvex
