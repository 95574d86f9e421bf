/*
 * Binds and runs calls to header functions, which the scope's functions registry keeps as arrays
 * of overload records, and resolves callee names through function references and import aliases.
 * bind_user_function_call evaluates the arguments once, then tries each overload in order. For
 * each overload it first asks overload_shape for a cached summary; the summary lives in the run's
 * EvalBudget and is keyed by the overload node's identity. When there is no summary, or the
 * overload is not plain, it falls back to overload_fits. The first overload that fits gets a copy
 * of the caller's scope with its parameters bound, and call_user_function evaluates that
 * overload's body text in it.
 */
#include "builtins/functions.hpp"

#include <span>
#include <unordered_map>
#include <vector>

#include "collections/lambdas.hpp"
#include "core/evaluator.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// Joins the arguments' source texts with ", "; no arguments give an empty string, so a message
// reads "name()".
std::string joined_arguments(const CallArguments& args) {
    std::string joined;
    for (std::size_t i = 0; i < args.arguments.size(); ++i) {
        if (i) joined += ", ";
        joined += args.arguments[i];
    }
    return joined;
}

// The general fit test: the arguments must number at least the required parameters and at most the
// declared ones, and each argument must match its parameter's type in order. With 2 declared
// parameters of which 1 is required, 1 or 2 arguments pass the count test, while 0 or 3 do not.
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

// A recursive header function is called millions of times per run: what its
// overload's record says about the call (arity, untyped parameters, the body)
// is read once. Each entry holds its overload, so the node's address names it
// for the whole run.
struct OverloadShapes {
    struct Shape {
        // Keeps the overload with its entry; `params` and `body` point into it for as long as the
        // entry lives.
        Value held;
        // Parameters all untyped records and a text body: arity alone decides.
        bool plain = false;
        // Set only for plain shapes, from count_required_params of the parameters.
        std::size_t required = 0;
        const Array* params = nullptr;
        const Value* body = nullptr;
        // The parameters' names, when every one has a String name.
        bool named = false;
        std::vector<std::string> names;
    };
    // Once the map holds this many entries, new overloads get no shape and take the general path.
    static constexpr std::size_t kMaxShapes = 4096;
    // Keyed by the overload's node identity.
    std::unordered_map<const void*, Shape> shapes;
    // The overload met last: a recursive function meets the same one again.
    const void* last_id = nullptr;
    // Points at a map value, which stays valid across later inserts because unordered_map does not
    // move its elements on rehash.
    const Shape* last = nullptr;
};

namespace {

using Shape = OverloadShapes::Shape;

// Returns nullptr when the overload has no node identity, is not an object, or the cache is full.
// The cache is created on first use and shared through the budget.
const OverloadShapes::Shape* overload_shape(const Value& overload, EvalBudget& budget) {
    const void* id = overload.node_identity();
    if (!id || !overload.is_object()) return nullptr;
    // One-entry fast path: a recursive call that meets the same overload skips the hash lookup.
    if (budget.overload_shapes && budget.overload_shapes->last_id == id)
        return budget.overload_shapes->last;
    if (!budget.overload_shapes) budget.overload_shapes = std::make_shared<OverloadShapes>();
    OverloadShapes& known = *budget.overload_shapes;
    auto& shapes = known.shapes;
    if (auto it = shapes.find(id); it != shapes.end()) {
        known.last_id = id;
        known.last = &it->second;
        return &it->second;
    }
    if (shapes.size() >= OverloadShapes::kMaxShapes) return nullptr;
    OverloadShapes::Shape shape;
    shape.held = overload;
    const Value* params = shape.held.get("params");
    const Value* body = shape.held.get("body");
    // Plain needs a params array and a string body; any non-object or typed parameter then clears
    // it.
    shape.plain = params && params->is_array() && body && body->is_string();
    if (shape.plain)
        for (const Value& param : params->as_array())
            if (!param.is_object() || param.has("type")) shape.plain = false;
    if (shape.plain) {
        shape.params = &params->as_array();
        shape.required = count_required_params(*shape.params);
        shape.body = body;
        // `named` ends false if any parameter lacks a String name; `names` may then hold only a
        // prefix, and it is not read.
        shape.named = true;
        for (const Value& param : *shape.params) {
            const Value* name = param.get("name");
            if (!name || !name->is_string()) {
                shape.named = false;
                break;
            }
            shape.names.emplace_back(name->text());
        }
    }
    // The id is new here, since the find above missed.
    const Shape* made = &shapes.emplace(id, std::move(shape)).first->second;
    known.last_id = id;
    known.last = made;
    return made;
}

}  // namespace

// E.g. name "f" with arguments "1" and "x" gives "f(1, x)".
std::string format_call_text(std::string_view name, const CallArguments& args) {
    return std::string(name) + "(" + joined_arguments(args) + ")";
}

std::optional<std::string> resolve_callee_name(std::string_view name, const Scope& scope) {
    return resolve_callee_name(name, scope.find(name), scope);
}

std::optional<std::string> resolve_callee_name(std::string_view name, const Value* bound,
                                               const Scope& scope) {
    // A bound value holding a String under the function-reference key wins over any alias.
    if (bound)
        if (const Value* target = bound->get(kFunctionRefKey); target && target->is_string())
            return std::string(target->text());
    // An alias that maps a name to itself counts as no alias.
    if (const Value* aliases = scope.find(kAliasesKey); aliases && aliases->is_object())
        if (const Value* target = aliases->get(name);
            target && target->is_string() && target->text() != name)
            return std::string(target->text());
    return std::nullopt;
}

bool is_user_function(std::string_view name, const Scope& scope) {
    // Only identifier-shaped names are looked up.
    if (!is_identifier(name)) return false;
    const Value* functions = scope.find(kFunctionsKey);
    return functions && functions->is_object() && functions->has(name);
}

// A one-entry object that resolve_callee_name reads back through the same key.
Value make_function_ref(std::string_view name) {
    ObjectMap map;
    map.append_unique(std::string(kFunctionRefKey), Value::string(name));
    return Value::object(std::move(map));
}

EvalResult<Value> call_user_function(std::string_view name, const CallArguments& args,
                                     const Value& payload, const Scope& scope) {
    LORVEX_TRY(BoundCall call, bind_user_function_call(name, args, payload, scope));
    // The body runs with the caller's payload in the bound scope.
    return eval_expression(call.body.text(), payload, call.scope);
}

EvalResult<BoundCall> bind_user_function_call(std::string_view name, const CallArguments& args,
                                              const Value& payload, const Scope& scope) {
    const Value* functions = scope.find(kFunctionsKey);
    const Value* overloads = functions && functions->is_object() ? functions->get(name) : nullptr;
    // No registry, or an entry that is not an array, gives Unsupported with the call's text.
    if (!overloads || !overloads->is_array()) return unsupported(format_call_text(name, args));
    // Held so that the registry entry outlives any rebinding during the call.
    Value held = *overloads;
    ArgumentValues values;
    // Arguments are evaluated once in the caller's scope before any overload is tried; an
    // evaluation error returns at once.
    LORVEX_CHECK(values.evaluate(args, payload, scope));
    std::span<const Value> arguments = values.view();
    for (const Value& overload : held.as_array()) {
        const Array* params = nullptr;
        const Value* body = nullptr;
        const Shape* shape = overload_shape(overload, scope.budget());
        // A plain shape has only untyped parameters, so the count alone decides.
        if (shape && shape->plain) {
            if (shape->required > arguments.size() || shape->params->size() < arguments.size())
                continue;
            params = shape->params;
            body = shape->body;
        } else {
            if (!overload_fits(overload, arguments)) continue;
            params = &overload.get("params")->as_array();
            body = overload.get("body");
            // Cleared so the fast binding below is not taken for this overload.
            shape = nullptr;
        }
        Scope bound = scope;
        // The fast path needs the counts to match exactly; with fewer arguments, the general
        // binding handles the rest. Moving out of `values` happens at most once, since every path
        // after binding returns.
        if (shape && shape->named && arguments.size() == shape->names.size()) {
            // Every parameter takes its argument, one frame each, as the
            // general binding below does; the arguments move into the frames.
            bind_each(bound, shape->names, values.view_mutable());
        } else {
            ParamErrors errors{"invalid parameter in ", "invalid parameter name in ", name};
            // A binding error returns at once; later overloads are not tried.
            LORVEX_TRY(bound, bind_parameters(*params, arguments, payload, scope, errors));
        }
        // The call's frame is an object of its parameters: each bound one
        // counted as its own frame, and the call once more, as an object is.
        ++scope.budget().items_built;
        // The body is checked only after binding, so a non-text body on the general path is a
        // parse error and not a reason to try the next overload; plain shapes always have a String
        // body.
        if (!body || !body->is_string())
            return unplaced_parse_error("invalid body in " + std::string(name));
        return BoundCall{*body, std::move(bound)};
    }
    // Reached only when no overload passed its count or type test.
    return unsupported("no matching overload for " + std::string(name) + "(" +
                       joined_arguments(args) + ")");
}

}  // namespace lorvex
