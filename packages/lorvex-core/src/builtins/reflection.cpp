/*
 * Answers the reflection built-ins from a type's source text rather than from a value. The text is
 * trimmed and its aliases are expanded against the scope. The expanded text is then taken apart by
 * plain text scanning (angle brackets, braces, top-level separators, the lambda arrow) into type
 * texts, arrays, objects or literal values. eval_type_function sends a predicate argument through
 * parse_type_function_call and eval_type_reflection when it is a single-text call; otherwise it
 * only expands aliases. is_known_type_name and is_declared_type_name decide whether an argument
 * text reads as a type at all, the latter by looking in the scope's declared types object.
 */
#include "builtins/reflection.hpp"

#include <array>
#include <utility>
#include <vector>

#include "builtins/debug_text.hpp"
#include "builtins/type_predicates.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "ops/type_aliases.hpp"

namespace lorvex {

namespace {

// is_type_reflection_name accepts exactly these names, so a name added here needs a matching
// branch in eval_type_reflection or it ends in the unsupported error there.
constexpr std::array<std::string_view, 9> kReflectionNames{
    "nameOf",           "baseTypeOf",         "arrayItem",
    "unionItems",       "intersectionItems",  "metadataOf",
    "literalValueOf",   "functionParamTypes", "functionReturnType",
};

// The reflection built-ins whose answer is one type text.
constexpr std::array<std::string_view, 6> kTypeFunctionNames{
    "nameOf", "arrayItem", "baseTypeOf", "metadataOf", "literalValueOf", "functionReturnType",
};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

Value classified(std::string_view text) { return Value::string(classify_type_text(text)); }

bool is_json_digit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number_text(std::string_view t) {
    // Example: "-0.5e+3" passes through the minus, a lone 0, ".5" and "e+3". "01" fails because a
    // leading 0 takes no more digits and the final check finds the "1" left over; "1." and "1e"
    // fail because a fraction and an exponent each need a digit.
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < t.size() && is_json_digit(t[i])) ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Example: "Array<String>" gives "String", classified; "Array" or "Array<>" gives "Any". Taking
// the last ">" keeps a nested pair such as Array<Array<Number>> inside the item.
Value array_item(std::string_view expanded) {
    std::string_view t = trim(expanded);
    std::size_t open = t.find('<');
    std::size_t close = t.rfind('>');
    // A ">" before the first "<" has nothing between them to read.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return Value::string("Any");
    std::string_view inner = trim(t.substr(open + 1, close - open - 1));
    if (inner.empty()) return Value::string("Any");
    return classified(inner);
}

Value split_items(std::string_view expanded, char separator) {
    Array items;
    for (std::string_view piece : split_top_level(expanded, separator))
        items.push_back(classified(trim(piece)));
    return Value::array(std::move(items));
}

std::string_view strip_edge_chars(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Example: `String {format: "yyyy", x: 'a'}` gives {format: "yyyy", x: "a"}. A piece with no colon
// is dropped, and only the first colon splits, so a value may hold colons.
Value metadata_of(std::string_view expanded) {
    ObjectMap entries;
    std::size_t open = expanded.find('{');
    std::size_t close = expanded.rfind('}');
    // A "}" before the first "{" encloses no entries.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return Value::object(std::move(entries));
    std::string_view inner = expanded.substr(open + 1, close - open - 1);
    for (std::string_view piece : split_top_level(inner, ',')) {
        std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = trim(piece.substr(0, colon));
        std::string_view value = trim(piece.substr(colon + 1));
        // Double quotes are stripped first, then single quotes; the value stays a String whatever
        // it looks like.
        value = strip_edge_chars(strip_edge_chars(value, '"'), '\'');
        entries.insert(std::string(key), Value::string(value));
    }
    return Value::object(std::move(entries));
}

EvalResult<Value> literal_value_of(std::string_view expanded) {
    std::string_view v = trim(expanded);
    // Quoted text must open and close with the same quote, so `"a'` falls through to the checks
    // below.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return Value::string(v.substr(1, v.size() - 2));
    if (v == "true" || v == "false") return Value::boolean(v == "true");
    // Only JSON number syntax is accepted, so "+1", "01" and ".5" end in the unsupported error.
    if (is_json_number_text(v)) return Value::number(std::string(v));
    return unsupported("literalValueOf(" + std::string(expanded) + ")");
}

// Example: "(String, Number) -> Boolean" gives two records, each with its classified paramType and
// optional false; no arrow, or "() -> X", gives an empty array.
Value function_param_types(std::string_view expanded) {
    Array params;
    std::optional<TextSplit> arrow = split_lambda_arrow(expanded);
    if (!arrow) return Value::array(std::move(params));
    std::string_view list = trim(strip_outer_parens(trim(arrow->before)));
    if (list.empty()) return Value::array(std::move(params));
    for (std::string_view piece : split_top_level(list, ',')) {
        ObjectMap param;
        param.append_unique("paramType", classified(trim(piece)));
        param.append_unique("optional", Value::boolean(false));
        params.push_back(Value::object(std::move(param)));
    }
    return Value::array(std::move(params));
}

Value function_return_type(std::string_view expanded) {
    std::optional<TextSplit> arrow = split_lambda_arrow(expanded);
    if (!arrow) return Value::string("Null");
    return classified(trim(arrow->after));
}

}  // namespace

bool is_type_reflection_name(std::string_view name) { return is_one_of(name, kReflectionNames); }

EvalResult<Value> eval_type_reflection(std::string_view name, std::string_view text,
                                       const Scope& scope) {
    std::string_view trimmed = trim(text);
    // Expansion runs before any branch, so a failing expansion fails every name, nameOf included.
    LORVEX_TRY(std::string expanded, expand_type_alias(trimmed, scope));
    if (name == "nameOf") {
        // A declared name answers with itself rather than with what it expands to.
        if (is_declared_type_name(trimmed, scope)) return Value::string(trimmed);
        return classified(expanded);
    }
    if (name == "baseTypeOf") return classified(expanded);
    if (name == "arrayItem") return array_item(expanded);
    if (name == "unionItems") return split_items(expanded, '|');
    if (name == "intersectionItems") return split_items(expanded, '&');
    if (name == "metadataOf") return metadata_of(expanded);
    if (name == "literalValueOf") return literal_value_of(expanded);
    if (name == "functionParamTypes") return function_param_types(expanded);
    if (name == "functionReturnType") return function_return_type(expanded);
    return unsupported(std::string(name));
}

EvalResult<std::string> eval_type_function(std::string_view text, const Scope& scope) {
    std::string_view t = trim(text);
    if (std::optional<TypeFunctionCall> call = parse_type_function_call(t)) {
        LORVEX_TRY(Value result, eval_type_reflection(call->name, call->argument, scope));
        // metadataOf answers an Object and literalValueOf may answer a Boolean or Number; this
        // function must return a type text, so those fail here.
        if (!result.is_string())
            return unsupported("type predicate argument " + to_debug_text(result));
        return std::string(result.as_string());
    }
    return expand_type_alias(t, scope);
}

// Example: "nameOf(Foo)" gives {nameOf, Foo}; "nameOf(A, B)", "unionItems(X)" and a text with a
// trailing space give nothing. The views point into `text`.
std::optional<TypeFunctionCall> parse_type_function_call(std::string_view text) {
    std::size_t open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view name = trim(text.substr(0, open));
    if (!is_one_of(name, kTypeFunctionNames)) return std::nullopt;
    if (!text.ends_with(')')) return std::nullopt;
    std::string_view inner = text.substr(open + 1, text.size() - 1 - (open + 1));
    std::vector<std::string_view> pieces = split_top_level(inner, ',');
    if (pieces.size() != 1) return std::nullopt;
    return TypeFunctionCall{name, trim(pieces.front())};
}

bool is_known_type_name(std::string_view text, const Scope& scope) {
    std::string_view t = trim(text);
    // A single-text reflection call or a declared name counts as a type before the first-character
    // rules.
    if (parse_type_function_call(t)) return true;
    if (is_declared_type_name(t, scope)) return true;
    if (t.empty()) return false;
    char first = t.front();
    // Upper-case names, quoted literals, parenthesised texts, negative numbers and texts opening
    // with a brace read as types; a lower-case name does only if declared.
    if ((first >= 'A' && first <= 'Z') || first == '"' || first == '\'' || first == '(' ||
        first == '-' || first == '{')
        return true;
    if (parse_float_text(t)) return true;
    return t == "true" || t == "false";
}

// Declared types live in one Object under kTypesKey; a missing or non-Object entry means nothing
// is declared.
bool is_declared_type_name(std::string_view text, const Scope& scope) {
    const Value* types = scope.find(kTypesKey);
    return types && types->is_object() && types->as_object().contains(trim(text));
}

}  // namespace lorvex
