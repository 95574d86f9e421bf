// `target update { case ... }` and `target update selector with value`: a
// copy of the target with parts replaced. The target is never changed.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/scope.hpp"
#include "eval/selectors.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// One step of a with-form selector: a key, an index, or a nested list.
struct UpdateStep {
    enum class Kind { Key, Index, Path };
    Kind kind = Kind::Key;
    std::string key;
    std::uint64_t index = 0;
    std::vector<UpdateStep> path;
};

EvalResult<Value> eval_update_expression(Value target, std::string_view right, const Value& payload,
                                         const Scope& scope);
EvalResult<UpdateStep> resolve_update_selector(const Value& selector);
// The walks end with the depth error where the thread's stack runs short.
EvalResult<Value> apply_update_step(const Value& value, const UpdateStep& step,
                                    const Value& replacement);
EvalResult<Value> update_along_path(const Value& value, std::span<const UpdateStep> steps,
                                    const Value& replacement);
EvalResult<Value> set_at_selector_path(Value value, std::span<const SelectorSegment> segments,
                                       const Value& replacement);

}  // namespace lorvex
