// Type inference: the descriptor of a script body's result, worked out from
// the body text and the descriptors of the sample payload and variables,
// without evaluating anything or reading the header.
#pragma once

#include <optional>
#include <string_view>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// `scope` lends only its evaluation budget, which bounds how deep the text
// may nest.
EvalResult<Value> infer_expression_type(std::string_view text, const Value& payload_type,
                                        const Value& vars_type, const Scope& scope);
EvalResult<Value> infer_path_type(std::string_view text, std::string_view root,
                                  const Value& root_type);
Value select_descriptor_member(const Value& descriptor, std::string_view name);
Value select_descriptor_index(const Value& base, const Value& index);
Value infer_plus_type(const Value& left, const Value& right);

}  // namespace lorvex
