#include "builtins/functions.hpp"

#include <vector>

#include "collections/lambdas.hpp"
#include "core/evaluator.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

std::string joined_arguments(const CallArguments& args) {
    std::string joined;
    for (std::size_t i = 0; i < args.arguments.size(); ++i) {
        if (i) joined += ", ";
        joined += args.arguments[i];
    }
    return joined;
}

bool overload_fits(const Value& overload, std::span<const Value> arguments) {
    if (!overload.is_object()) return false;
    const Value* params = overload.get("params");
    if (!params || !params->is_array()) return false;
    const Array& declared = params->as_array();
    if (count_required_params(declared) > arguments.size() || declared.size() < arguments.size())
        return false;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!is_arg_of_param_type(declared[i], arguments[i])) return false;
    return true;
}

}  // namespace

std::string format_call_text(std::string_view name, const CallArguments& args) {
    return std::string(name) + "(" + joined_arguments(args) + ")";
}

std::optional<std::string> resolve_callee_name(std::string_view name, const Scope& scope) {
    return resolve_callee_name(name, scope.find(name), scope);
}

std::optional<std::string> resolve_callee_name(std::string_view name, const Value* bound,
                                               const Scope& scope) {
    if (bound)
        if (const Value* target = bound->get(kFunctionRefKey); target && target->is_string())
            return std::string(target->text());
    if (const Value* aliases = scope.find(kAliasesKey); aliases && aliases->is_object())
        if (const Value* target = aliases->get(name);
            target && target->is_string() && target->text() != name)
            return std::string(target->text());
    return std::nullopt;
}

bool is_user_function(std::string_view name, const Scope& scope) {
    if (!is_identifier(name)) return false;
    const Value* functions = scope.find(kFunctionsKey);
    return functions && functions->is_object() && functions->has(name);
}

Value make_function_ref(std::string_view name) {
    ObjectMap map;
    map.append_unique(std::string(kFunctionRefKey), Value::string(name));
    return Value::object(std::move(map));
}

EvalResult<Value> call_user_function(std::string_view name, const CallArguments& args,
                                     const Value& payload, const Scope& scope) {
    const Value* functions = scope.find(kFunctionsKey);
    const Value* overloads = functions && functions->is_object() ? functions->get(name) : nullptr;
    if (!overloads || !overloads->is_array()) return unsupported(format_call_text(name, args));
    // Held so that the registry entry outlives any rebinding during the call.
    Value held = *overloads;
    std::vector<Value> arguments;
    arguments.reserve(args.arguments.size());
    for (std::string_view text : args.arguments) {
        LORVEX_TRY(Value value, eval_expression(text, payload, scope));
        arguments.push_back(std::move(value));
    }
    for (const Value& overload : held.as_array()) {
        if (!overload_fits(overload, arguments)) continue;
        ParamErrors errors{"invalid parameter in ", "invalid parameter name in ", name};
        LORVEX_TRY(Scope bound, bind_parameters(overload.get("params")->as_array(), arguments,
                                                payload, scope, errors));
        // The call's frame is an object of its parameters: each bound one
        // counted as its own frame, and the call once more, as an object is.
        ++scope.budget().items_built;
        const Value* body = overload.get("body");
        if (!body || !body->is_string()) return parse_error("invalid body in " + std::string(name));
        return eval_expression(body->text(), payload, bound);
    }
    return unsupported("no matching overload for " + std::string(name) + "(" +
                       joined_arguments(args) + ")");
}

}  // namespace lorvex
