// `target update { case ... }` and `target update selector with value`: a
// copy of the target with parts replaced. The target is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// A case of an update block, read as evaluation reads it: the name it binds
// ("$" or the name before "at"), the path it selects, its guard and body.
struct UpdateCase {
    std::string_view name;
    std::vector<SelectorSegment> segments;
    std::optional<std::string_view> guard;
    std::string_view body;
};
// The cases of `right`, a block whose every case reads without error and
// selects a path written without names filled in; none otherwise, and for
// the with-form.
std::optional<std::vector<UpdateCase>> read_update_cases(std::string_view right);
// What a case binds: the value at `segments` of `value`, or null.
Value update_case_value(const Value& value, std::span<const SelectorSegment> segments);
// The target as the cases see it: metadata is no part of what they select.
Value update_target(Value target);
EvalResult<UpdateStep> resolve_update_selector(const Value& selector);
// The walks end with the depth error where the thread's stack runs short.
EvalResult<Value> apply_update_step(const Value& value, const UpdateStep& step,
                                    const Value& replacement);
EvalResult<Value> update_along_path(const Value& value, std::span<const UpdateStep> steps,
                                    const Value& replacement);
EvalResult<Value> set_at_selector_path(Value value, std::span<const SelectorSegment> segments,
                                       const Value& replacement);

}  // namespace lorvex
