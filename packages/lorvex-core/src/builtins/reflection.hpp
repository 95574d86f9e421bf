// The built-ins that take a type rather than a value: the reflection
// built-ins and the reading of a type predicate's argument. Their argument is
// source text; aliases are expanded and the text itself is inspected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

struct TypeFunctionCall {
    std::string_view name;
    std::string_view argument;
};

// The nine reflection built-ins, on an unevaluated type text.
bool is_type_reflection_name(std::string_view name);
EvalResult<Value> eval_type_reflection(std::string_view name, std::string_view text,
                                       const Scope& scope);
// A type predicate's argument as a type text: a type function call answered,
// otherwise the text with its aliases expanded.
EvalResult<std::string> eval_type_function(std::string_view text, const Scope& scope);
// name(argument) for the reflection built-ins that give one type text.
std::optional<TypeFunctionCall> parse_type_function_call(std::string_view text);
// Whether an argument text is to be read as a type (a lower-case name such
// as a variable is not).
bool is_known_type_name(std::string_view text, const Scope& scope);
bool is_declared_type_name(std::string_view text, const Scope& scope);

}  // namespace lorvex
