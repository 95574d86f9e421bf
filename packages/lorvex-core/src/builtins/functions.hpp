// Header functions and function references: calls by name that reach the
// overloads recorded in the scope's "__functions" registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/scope.hpp"
#include "collections/lambdas.hpp"
#include "core/syntax.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// A function reference held by a variable of that name, else an import alias
// naming something else; none otherwise.
std::optional<std::string> resolve_callee_name(std::string_view name, const Scope& scope);
// The same, given what `name` is bound to in `scope` (nullptr when nothing).
std::optional<std::string> resolve_callee_name(std::string_view name, const Value* bound,
                                               const Scope& scope);
// The first overload whose arity and parameter types fit, called in a copy of
// the caller's scope; a name without overloads is Unsupported "name(args)".
EvalResult<Value> call_user_function(std::string_view name, const CallArguments& args,
                                     const Value& payload, const Scope& scope);
// The same call bound but not run, with the same errors.
EvalResult<BoundCall> bind_user_function_call(std::string_view name, const CallArguments& args,
                                              const Value& payload, const Scope& scope);
bool is_user_function(std::string_view name, const Scope& scope);
Value make_function_ref(std::string_view name);

// "name(arg, arg)": the text of a call that nothing accepts.
std::string format_call_text(std::string_view name, const CallArguments& args);

}  // namespace lorvex
