#include "collections/lambdas.hpp"

#include <string>

#include "core/evaluator.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

std::string join_argument_texts(std::span<const std::string_view> texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += ", ";
        joined += texts[i];
    }
    return joined;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether one piece of a parameter type (already lower-cased) accepts the argument.
bool type_piece_accepts(std::string_view piece, const Value& argument) {
    if (piece == "any" || piece == "nothing") return true;
    if (piece == "key" || piece == "string") return argument.is_string();
    if (piece == "null") return argument.is_null();
    if (piece == "bool" || piece == "boolean") return argument.is_bool();
    if (piece == "long" || piece == "byte" || piece == "integer" || piece == "number" ||
        piece == "double")
        return argument.is_number();
    if (piece == "function") return argument.has(kFunctionRefKey) || argument.has(kLambdaKey);
    if (piece.size() >= 5 && piece.starts_with("array")) return argument.is_array();
    if (piece.size() >= 6 && piece.find("object") != std::string_view::npos)
        return argument.is_object();
    return true;
}

}  // namespace

// ---- Lambda text --------------------------------------------------------------

LambdaText parse_lambda_text(std::string_view text) {
    text = strip_outer_parens(trim(text));
    LambdaText lambda;
    auto arrow = split_lambda_arrow(text);
    if (!arrow) {
        lambda.body = text;
        return lambda;
    }
    lambda.body = trim(arrow->after);
    std::string_view params = strip_outer_parens(trim(arrow->before));
    std::vector<std::string_view> pieces = split_top_level(params, ',');
    lambda.params = parse_lambda_params(pieces);
    return lambda;
}

std::vector<LambdaParam> parse_lambda_params(std::span<const std::string_view> pieces) {
    std::vector<LambdaParam> params;
    for (std::string_view raw : pieces) {
        std::string_view piece = trim(raw);
        if (piece.empty()) continue;
        LambdaParam param;
        std::string_view declaration = piece;
        if (auto split = split_once_top_level_char(piece, '=')) {
            declaration = trim(split->before);
            param.default_text = trim(split->after);
        }
        // A type annotation ("x: Number") is not part of the name.
        if (auto typed = split_once_top_level_char(declaration, ':'))
            declaration = trim(typed->before);
        param.name = declaration;
        params.push_back(param);
    }
    return params;
}

Scope bind_item_lambda_scope(const Scope& scope, const Value& item, const Value& index,
                             const LambdaText& lambda) {
    std::vector<Scope::Binding> bindings;
    bindings.reserve(4);
    bindings.emplace_back("$", item);
    bindings.emplace_back("$$", index);
    if (lambda.params.size() > 0) bindings.emplace_back(std::string(lambda.params[0].name), item);
    if (lambda.params.size() > 1) bindings.emplace_back(std::string(lambda.params[1].name), index);
    return scope.bind_all(std::move(bindings));
}

Scope bind_entry_lambda_scope(const Scope& scope, const Value& value, std::string_view key,
                              const Value& index, const LambdaText& lambda) {
    Value key_value = Value::string(key);
    std::vector<Scope::Binding> bindings;
    bindings.reserve(6);
    bindings.emplace_back("$", value);
    bindings.emplace_back("$$", key_value);
    bindings.emplace_back("$$$", index);
    if (lambda.params.size() > 0) bindings.emplace_back(std::string(lambda.params[0].name), value);
    if (lambda.params.size() > 1)
        bindings.emplace_back(std::string(lambda.params[1].name), key_value);
    if (lambda.params.size() > 2) bindings.emplace_back(std::string(lambda.params[2].name), index);
    return scope.bind_all(std::move(bindings));
}

EvalResult<Value> bind_leaf_lambda_scope(const LambdaText& lambda, const Scope& scope,
                                         const Value& value, const Value& path,
                                         const Value& payload) {
    std::vector<Scope::Binding> bindings;
    bindings.reserve(4);
    bindings.emplace_back("$", value);
    bindings.emplace_back("$$", path);
    if (lambda.params.size() > 0) bindings.emplace_back(std::string(lambda.params[0].name), value);
    if (lambda.params.size() > 1) bindings.emplace_back(std::string(lambda.params[1].name), path);
    return eval_expression(lambda.body, payload, scope.bind_all(std::move(bindings)));
}

EvalResult<Value> invoke_lambda(const LambdaText& lambda, const Scope& scope, const Value& item,
                                const Value& index, const Value& payload) {
    return eval_expression(lambda.body, payload,
                           bind_item_lambda_scope(scope, item, index, lambda));
}

EvalResult<bool> call_entry_predicate(const LambdaText& lambda, const Scope& scope,
                                      const Value& value, std::string_view key, const Value& index,
                                      const Value& payload) {
    LORVEX_TRY(Value verdict,
               eval_expression(lambda.body, payload,
                               bind_entry_lambda_scope(scope, value, key, index, lambda)));
    return verdict.truthy();
}

EvalResult<Value> apply_then_or_on_null(const Value& value, std::string_view lambda_text,
                                        const Value& payload, const Scope& scope) {
    LambdaText lambda = parse_lambda_text(lambda_text);
    return invoke_lambda(lambda, scope, value, Value::integer(0), payload);
}

// ---- Lambda values and parameters -------------------------------------------------

EvalResult<Value> parse_parameter(std::string_view text) {
    text = trim(text);
    std::string_view declaration = text;
    std::optional<std::string_view> default_text;
    if (auto split = split_once_top_level_char(text, '=')) {
        declaration = trim(split->before);
        default_text = trim(split->after);
    }
    std::string_view name = declaration;
    std::string_view type;
    if (std::size_t colon = declaration.find(':'); colon != std::string_view::npos) {
        name = trim(declaration.substr(0, colon));
        type = trim(declaration.substr(colon + 1));
    }
    if (!is_identifier(name)) return parse_error("invalid function parameter " + std::string(name));
    ObjectMap record;
    record.append_unique("name", Value::string(name));
    if (!type.empty()) record.append_unique("type", Value::string(type));
    if (default_text) record.append_unique("default", Value::string(*default_text));
    return Value::object(std::move(record));
}

std::size_t count_required_params(const Array& params) {
    std::size_t required = 0;
    for (const Value& param : params)
        if (!param.is_object() || !param.has("default")) ++required;
    return required;
}

bool is_arg_of_param_type(const Value& param, const Value& argument) {
    const Value* type = param.get("type");
    if (!type || !type->is_string()) return true;
    std::string_view text = type->text();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) bar = text.size();
        std::string_view piece = trim(text.substr(start, bar - start));
        if (!piece.empty() && type_piece_accepts(ascii_lower(piece), argument)) return true;
        start = bar + 1;
    }
    return false;
}

std::optional<Value> make_lambda(std::string_view text, const Scope& scope) {
    if (text.find("->") == std::string_view::npos) return std::nullopt;
    text = strip_outer_parens(trim(text));
    auto arrow = split_lambda_arrow(text);
    if (!arrow) return std::nullopt;
    std::string_view params_text = trim(arrow->before);
    if (params_text.empty() || params_text.front() != '(' || params_text.back() != ')')
        return std::nullopt;
    auto close = find_matching_bracket(params_text, 0, '(', ')');
    if (!close || *close != params_text.size() - 1) return std::nullopt;
    Array params;
    for (std::string_view piece : split_top_level(strip_outer_parens(params_text), ',')) {
        if (trim(piece).empty()) continue;
        auto param = parse_parameter(piece);
        if (!param) return std::nullopt;
        params.push_back(std::move(*param));
    }
    ObjectMap lambda;
    lambda.append_unique(std::string(kLambdaKey), Value::boolean(true));
    lambda.append_unique("params", Value::array(std::move(params)));
    lambda.append_unique("body", Value::string(trim(arrow->after)));
    lambda.append_unique("captures", scope.as_value());
    return Value::object(std::move(lambda));
}

EvalResult<Scope> bind_parameters(const Array& params, std::span<const Value> arguments,
                                  const Value& payload, Scope scope, const ParamErrors& errors) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Value& param = params[i];
        if (!param.is_object()) return parse_error(errors.not_an_object);
        const Value* name = param.get("name");
        if (!name || !name->is_string()) return parse_error(errors.no_name);
        if (i < arguments.size()) {
            scope = scope.bind(name->text(), arguments[i]);
            continue;
        }
        const Value* default_text = param.get("default");
        if (!default_text || !default_text->is_string()) continue;
        LORVEX_TRY(Value value, eval_expression(default_text->text(), payload, scope));
        scope = scope.bind(name->text(), std::move(value));
    }
    return scope;
}

std::optional<EvalResult<Value>> call_lambda(const Value& callee, const CallArguments& args,
                                             const Value& payload, const Scope& caller) {
    if (!callee.is_object() || !callee.has(kLambdaKey)) return std::nullopt;
    const Value* params = callee.get("params");
    if (!params || !params->is_array()) return parse_error("invalid lambda parameters");
    const Value* body = callee.get("body");
    if (!body || !body->is_string()) return parse_error("invalid lambda body");
    std::vector<Value> arguments;
    arguments.reserve(args.arguments.size());
    for (std::string_view text : args.arguments) {
        EvalResult<Value> value = eval_expression(text, payload, caller);
        if (!value) return value;
        arguments.push_back(std::move(*value));
    }
    const Array& declared = params->as_array();
    bool fits =
        count_required_params(declared) <= arguments.size() && arguments.size() <= declared.size();
    for (std::size_t i = 0; fits && i < arguments.size(); ++i)
        fits = is_arg_of_param_type(declared[i], arguments[i]);
    if (!fits) return unsupported("lambda(" + join_argument_texts(args.arguments) + ")");
    const Value* captures = callee.get("captures");
    Scope scope = captures && captures->is_object() ? Scope(*captures, caller) : caller;
    static const ParamErrors kLambdaParamErrors{"invalid lambda parameter",
                                                "invalid lambda parameter name"};
    EvalResult<Scope> bound =
        bind_parameters(declared, arguments, payload, std::move(scope), kLambdaParamErrors);
    if (!bound) return fail(std::move(bound).error());
    // A shared handle keeps the body text alive for the views made into it.
    Value body_text = *body;
    return eval_expression(body_text.text(), payload, *bound);
}

}  // namespace lorvex
