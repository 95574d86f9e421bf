#include "collections/lambdas.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "collections/unicode_text.hpp"
#include "core/evaluator.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"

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

// ---- Plan helpers ----------------------------------------------------------------

constexpr std::array<std::string_view, 6> kPlanComparisons{"==", "!=", ">=", "<=", ">", "<"};
constexpr std::array<std::string_view, 1> kMapWord{"map"};
constexpr std::array<std::string_view, 1> kFilterWord{"filter"};

bool is_path_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '@' || c == '_';
}

// Digits with an optional single leading "+", within the unsigned 64-bit range.
std::optional<std::uint64_t> read_path_index(std::string_view content) {
    if (content.starts_with('+')) content.remove_prefix(1);
    if (content.empty()) return std::nullopt;
    for (char c : content)
        if (c < '0' || c > '9') return std::nullopt;
    return number_to_u64(content);
}

std::optional<PlanComparison> comparison_of(std::string_view op) {
    if (op == "==") return PlanComparison::Equal;
    if (op == "!=") return PlanComparison::NotEqual;
    if (op == ">=") return PlanComparison::GreaterOrEqual;
    if (op == "<=") return PlanComparison::LessOrEqual;
    if (op == ">") return PlanComparison::Greater;
    if (op == "<") return PlanComparison::Less;
    return std::nullopt;
}

// Any comparison with NaN is false, except that NaN differs from everything.
bool compare_number(PlanComparison comparison, double x, double n) {
    switch (comparison) {
        case PlanComparison::Equal: return x == n;
        case PlanComparison::NotEqual: return x != n;
        case PlanComparison::GreaterOrEqual: return x >= n;
        case PlanComparison::LessOrEqual: return x <= n;
        case PlanComparison::Greater: return x > n;
        case PlanComparison::Less: return x < n;
    }
    return false;
}

// "value <op> number" with the left side a path under the given names.
struct PlannedComparison {
    std::string_view left;
    PlanComparison comparison;
    double number;
};

std::optional<PlannedComparison> split_planned_comparison(std::string_view body) {
    auto split = split_last_top_level_operator(body, kPlanComparisons);
    if (!split) return std::nullopt;
    auto comparison = comparison_of(split->op);
    auto number = parse_float_text(split->right);
    if (!comparison || !number) return std::nullopt;
    return PlannedComparison{split->left, *comparison, *number};
}

std::string_view first_param_or(const LambdaText& lambda, std::size_t i, std::string_view name) {
    return lambda.params.size() > i ? lambda.params[i].name : name;
}

// A declared name that repeats another argument's name, or one of the other
// arguments' implicit names, is bound after it and hides it; a plan reads
// names in a fixed order, so such lambdas are evaluated instead.
template <std::size_t N>
bool names_clash(const std::array<std::string_view, N>& names) {
    constexpr std::array<std::string_view, 3> kImplicit{"$", "$$", "$$$"};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j)
            if (i != j && (names[i] == names[j] || names[i] == kImplicit[j])) return true;
    return false;
}

std::optional<LambdaPath> parse_inner_lambda_path(std::string_view lambda_text) {
    LambdaText inner = parse_lambda_text(lambda_text);
    return parse_lambda_path(inner.body, first_param_or(inner, 0, "$"), "$$");
}

std::optional<LambdaPlan> compile_upper(std::string_view inner, std::string_view item_name,
                                        std::string_view index_name) {
    if (auto split = split_once_top_level_keyword(inner, "default")) {
        std::string_view literal = trim(split->after);
        if (literal.size() < 2 || (literal.front() != '\'' && literal.front() != '"') ||
            literal.back() != literal.front())
            return std::nullopt;
        auto path = parse_lambda_path(trim(split->before), item_name, index_name);
        if (!path) return std::nullopt;
        return LambdaPlan{PlanUpperDefault{std::move(*path), literal.substr(1, literal.size() - 2)}};
    }
    auto path = parse_lambda_path(inner, item_name, index_name);
    if (!path) return std::nullopt;
    return LambdaPlan{PlanUpper{std::move(*path)}};
}

std::optional<LambdaPlan> compile_sum_of_map(std::string_view b, std::string_view item_name,
                                             std::string_view index_name) {
    if (b.size() < 5 || !b.starts_with("sum(") || !b.ends_with(')')) return std::nullopt;
    std::string_view inner = trim(b.substr(4, b.size() - 5));
    auto split = split_last_top_level_word_operator(inner, kMapWord, true);
    if (!split) return std::nullopt;
    auto source = parse_lambda_path(split->left, item_name, index_name);
    if (!source) return std::nullopt;
    auto item = parse_inner_lambda_path(split->right);
    if (!item) return std::nullopt;
    return LambdaPlan{PlanSumOfMap{std::move(*source), std::move(*item)}};
}

std::optional<LambdaPlan> compile_filter_map(std::string_view b, std::string_view item_name,
                                             std::string_view index_name) {
    auto map_split = split_last_top_level_word_operator(b, kMapWord, true);
    if (!map_split) return std::nullopt;
    auto filter_split =
        split_last_top_level_word_operator(strip_outer_parens(map_split->left), kFilterWord, true);
    if (!filter_split) return std::nullopt;
    auto source = parse_lambda_path(filter_split->left, item_name, index_name);
    if (!source) return std::nullopt;
    LambdaText filter = parse_lambda_text(filter_split->right);
    auto comparison = split_planned_comparison(filter.body);
    if (!comparison) return std::nullopt;
    auto filter_path = parse_lambda_path(comparison->left, first_param_or(filter, 0, "$"), "$$");
    if (!filter_path) return std::nullopt;
    auto map_path = parse_inner_lambda_path(map_split->right);
    if (!map_path) return std::nullopt;
    return LambdaPlan{PlanFilterMap{std::move(*source), std::move(*filter_path),
                                    comparison->comparison, comparison->number,
                                    std::move(*map_path)}};
}

// The key of an object-literal entry as the constructor would read it
// literally; none for keys it computes, binds or interpolates.
std::optional<std::string_view> read_plan_key(std::string_view key) {
    if (key.empty()) return std::nullopt;
    if (key.front() == '"' || key.front() == '\'') {
        if (key.size() == 1) return key;
        if (key.back() == key.front()) {
            std::string_view inner = key.substr(1, key.size() - 2);
            if (inner == "$" || inner == "$$" || inner == "$$$") return std::nullopt;
            // Escapes and interpolation are the evaluator's to read.
            if (inner.find_first_of("\\$") != std::string_view::npos) return std::nullopt;
            return inner;
        }
    }
    if (key.front() == '(' && key.back() == ')') return std::nullopt;
    if (key == "$" || key == "$$" || key == "$$$") return std::nullopt;
    // Attributes written on a key are no part of its name.
    if (key.find("@(") != std::string_view::npos) return std::nullopt;
    return key;
}

std::optional<LambdaPlan> compile_object_literal(std::string_view b, std::string_view item_name,
                                                 std::string_view index_name) {
    PlanObjectLiteral literal;
    for (std::string_view raw : split_top_level(b.substr(1, b.size() - 2), ',')) {
        std::string_view piece = trim(raw);
        if (piece.empty()) continue;
        auto colon = split_once_top_level_char(piece, ':');
        if (!colon) return std::nullopt;
        auto key = read_plan_key(trim(colon->before));
        if (!key) return std::nullopt;
        LambdaPlan value = compile_lambda_plan(trim(colon->after), item_name, index_name);
        if (!value.compiled()) return std::nullopt;
        literal.entries.push_back(PlanEntry{*key, std::move(value)});
    }
    return LambdaPlan{std::move(literal)};
}

}  // namespace

// ---- Fast plans ----------------------------------------------------------------

std::optional<LambdaPath> parse_lambda_path(std::string_view text, std::string_view item_name,
                                            std::string_view index_name) {
    LambdaPath path;
    path.text = text;
    if (text == index_name || text == "$$") {
        path.index_argument = true;
        return path;
    }
    if (text == item_name || text == "$") return path;
    std::string_view rest;
    if (!item_name.empty() && text.starts_with(item_name))
        rest = text.substr(item_name.size());
    else if (text.starts_with('$'))
        rest = text.substr(1);
    else
        return std::nullopt;
    while (!rest.empty()) {
        if (rest.front() == '[') {
            std::size_t close = rest.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            auto index = read_path_index(rest.substr(1, close - 1));
            if (!index) return std::nullopt;
            path.steps.push_back(LambdaPathStep{{}, *index, true});
            rest.remove_prefix(close + 1);
        } else if (rest.front() == '.') {
            std::size_t end = 1;
            while (end < rest.size() && is_path_key_char(rest[end])) ++end;
            std::string_view key = rest.substr(1, end - 1);
            if (key.empty() || key == "@") return std::nullopt;
            path.steps.push_back(LambdaPathStep{key, 0, false});
            rest.remove_prefix(end);
        } else {
            return std::nullopt;
        }
    }
    return path;
}

Value lookup_lambda_path(const LambdaPath& path, const Value& item, const Value& index) {
    if (path.index_argument) return index;
    const Value* current = &item;
    for (const LambdaPathStep& step : path.steps) {
        if (step.is_index) {
            if (!current->is_array() || step.index >= current->as_array().size())
                return Value::null();
            current = &current->as_array()[static_cast<std::size_t>(step.index)];
        } else {
            if (!current->is_object()) return Value::null();
            // Repeated keys answer with their first pair, as a selector does.
            current = ObjectPairsView(*current).find(step.key);
            if (!current) return Value::null();
        }
    }
    // An XML element reached by a key selects as its text, as a selector
    // would select it.
    if (!path.steps.empty() && !path.steps.back().is_index) return to_xml_simple_value(*current);
    return *current;
}

LambdaPlan compile_lambda_plan(std::string_view body, std::string_view item_name,
                               std::string_view index_name) {
    std::string_view b = strip_outer_parens(trim(body));
    if (auto path = parse_lambda_path(b, item_name, index_name))
        return LambdaPlan{PlanPath{std::move(*path)}};
    if (b.size() > 6 && b.starts_with("upper(") && b.ends_with(')'))
        return compile_upper(trim(b.substr(6, b.size() - 7)), item_name, index_name)
            .value_or(LambdaPlan{});
    if (auto plan = compile_sum_of_map(b, item_name, index_name)) return std::move(*plan);
    if (auto plan = compile_filter_map(b, item_name, index_name)) return std::move(*plan);
    if (std::size_t equals = b.find("=="); equals != std::string_view::npos) {
        std::string_view expected = trim(b.substr(equals + 2));
        auto path = parse_lambda_path(trim(b.substr(0, equals)), item_name, index_name);
        if (!path || (expected != "true" && expected != "false")) return LambdaPlan{};
        return LambdaPlan{PlanEqualsBoolean{std::move(*path), expected == "true"}};
    }
    if (b.size() >= 2 && b.front() == '{' && b.back() == '}')
        return compile_object_literal(b, item_name, index_name).value_or(LambdaPlan{});
    return LambdaPlan{};
}

namespace {

struct PlanRunner {
    const Value& item;
    const Value& index;

    Value look(const LambdaPath& path) const { return lookup_lambda_path(path, item, index); }

    EvalResult<Value> operator()(const PlanPath& plan) const { return look(plan.path); }
    EvalResult<Value> operator()(const PlanUpper& plan) const {
        LORVEX_TRY(std::string text, to_text_within_bound(look(plan.path)));
        return Value::string(unicode_upper(text));
    }
    EvalResult<Value> operator()(const PlanUpperDefault& plan) const {
        Value value = look(plan.path);
        if (value.is_null()) return Value::string(unicode_upper(plan.literal));
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        return Value::string(unicode_upper(text));
    }
    EvalResult<Value> operator()(const PlanSumOfMap& plan) const {
        Value source = look(plan.source);
        if (!source.is_array()) return Value::integer(0);
        const Array& elements = source.as_array();
        double sum = 0;
        for (std::size_t p = 0; p < elements.size(); ++p) {
            Value position = Value::integer(static_cast<std::int64_t>(p));
            LORVEX_TRY(double x, coerce_to_f64(lookup_lambda_path(plan.item, elements[p], position)));
            sum += x;
        }
        return make_number_from_f64(sum);
    }
    EvalResult<Value> operator()(const PlanFilterMap& plan) const {
        Value source = look(plan.source);
        if (!source.is_array()) return Value::array();
        const Array& elements = source.as_array();
        Array kept;
        for (std::size_t p = 0; p < elements.size(); ++p) {
            Value position = Value::integer(static_cast<std::int64_t>(p));
            LORVEX_TRY(double x,
                       coerce_to_f64(lookup_lambda_path(plan.filter, elements[p], position)));
            if (compare_number(plan.comparison, x, plan.number))
                kept.push_back(lookup_lambda_path(plan.map, elements[p], position));
        }
        return Value::array(std::move(kept));
    }
    EvalResult<Value> operator()(const PlanEqualsBoolean& plan) const {
        Value value = look(plan.path);
        return Value::boolean(value.is_bool() && value.as_bool() == plan.expected);
    }
    EvalResult<Value> operator()(const PlanObjectLiteral& plan) const {
        ObjectMap out;
        out.reserve(plan.entries.size());
        for (const PlanEntry& entry : plan.entries) {
            LORVEX_TRY(Value value, run_lambda_plan(entry.plan, item, index));
            out.insert(std::string(entry.key), std::move(value));
        }
        return Value::object(std::move(out));
    }
    EvalResult<Value> operator()(const PlanNotCompilable&) const {
        return unsupported("lambda body has no plan");
    }
};

}  // namespace

EvalResult<Value> run_lambda_plan(const LambdaPlan& plan, const Value& item, const Value& index) {
    return std::visit(PlanRunner{item, index}, plan.form);
}

std::optional<LambdaPlan> compile_item_lambda_plan(const LambdaText& lambda) {
    std::array<std::string_view, 2> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    LambdaPlan plan = compile_lambda_plan(lambda.body, names[0], names[1]);
    if (!plan.compiled()) return std::nullopt;
    return plan;
}

namespace {

// Digits with at most one point between digits, no leading zero: the texts
// the evaluator reads as a Number literal as they stand.
bool is_plain_number_literal(std::string_view text) {
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    auto digits = [](std::string_view part) {
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        return true;
    };
    return digits(whole) && digits(fraction) && (whole.size() == 1 || whole[0] != '0');
}

}  // namespace

std::optional<ItemComparisonPlan> compile_item_comparison_plan(const LambdaText& lambda) {
    std::array<std::string_view, 2> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    std::string_view body = strip_outer_parens(trim(lambda.body));
    auto split = split_last_top_level_operator(body, kPlanComparisons);
    if (!split || split->op == "==" || split->op == "!=") return std::nullopt;
    std::string_view right = trim(split->right);
    if (!is_plain_number_literal(right)) return std::nullopt;
    auto comparison = comparison_of(split->op);
    auto number = number_to_f64(right);
    auto path = parse_lambda_path(trim(split->left), names[0], names[1]);
    if (!comparison || !number || !path || path->index_argument) return std::nullopt;
    // Only plain names, which a selector and a key lookup read alike.
    for (const LambdaPathStep& step : path->steps)
        if (step.is_index || !is_identifier(step.key)) return std::nullopt;
    return ItemComparisonPlan{std::move(*path), *comparison, *number};
}

std::optional<bool> run_item_comparison_plan(const ItemComparisonPlan& plan, const Value& item) {
    const Value* current = &item;
    for (const LambdaPathStep& step : plan.path.steps) {
        // Objects that may carry markers (dates, periods, XML) select their own way.
        if (!current->is_object() || current->as_object().may_hold_reserved_keys())
            return std::nullopt;
        current = current->as_object().find(step.key);
        if (!current) return std::nullopt;
    }
    if (!current->is_number()) return std::nullopt;
    std::optional<double> x = number_to_f64(current->text());
    if (!x) return std::nullopt;
    return compare_number(plan.comparison, *x, plan.number);
}

namespace {

// The value a plain path reads through objects that carry no markers; none
// where a selector could read it otherwise.
const Value* read_plain_path(const LambdaPath& path, const Value& item) {
    const Value* current = &item;
    for (const LambdaPathStep& step : path.steps) {
        if (!current->is_object() || current->as_object().may_hold_reserved_keys()) return nullptr;
        current = current->as_object().find(step.key);
        if (!current) return nullptr;
    }
    return current;
}

std::optional<LambdaPath> parse_plain_path(std::string_view text, std::string_view item_name,
                                           std::string_view index_name) {
    auto path = parse_lambda_path(text, item_name, index_name);
    if (!path || path->index_argument || path->steps.empty()) return std::nullopt;
    for (const LambdaPathStep& step : path->steps)
        if (step.is_index || !is_identifier(step.key)) return std::nullopt;
    return path;
}

// A double-quoted text with nothing to unescape or interpolate.
std::optional<Value> plain_string_literal(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find_first_of("\"$`'") != std::string_view::npos) return std::nullopt;
    return Value::string(inner);
}

}  // namespace

std::optional<std::vector<ConcatPiece>> compile_item_concat_plan(const LambdaText& lambda,
                                                                 const Scope& scope) {
    std::array<std::string_view, 2> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    auto piece_of = [&](std::string_view text) -> std::optional<ConcatPiece> {
        text = trim(text);
        if (auto literal = plain_string_literal(text)) return ConcatPiece{std::move(literal), {}};
        if (auto path = parse_plain_path(text, names[0], names[1]))
            return ConcatPiece{std::nullopt, std::move(*path)};
        return std::nullopt;
    };
    std::vector<ConcatPiece> pieces;
    std::string_view text = lambda.body;
    while (auto split = known_additive_split(text, scope)) {
        if (split->op != "++") return std::nullopt;
        auto piece = piece_of(split->right);
        if (!piece) return std::nullopt;
        pieces.push_back(std::move(*piece));
        text = split->left;
    }
    if (pieces.empty()) return std::nullopt;
    auto first = piece_of(strip_outer_parens(trim(text)));
    if (!first) return std::nullopt;
    pieces.push_back(std::move(*first));
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

std::optional<EvalResult<Value>> run_item_concat_plan(const std::vector<ConcatPiece>& pieces,
                                                      const Value& item) {
    std::vector<const Value*> values;
    values.reserve(pieces.size());
    for (const ConcatPiece& piece : pieces) {
        const Value* value = piece.literal ? &*piece.literal : read_plain_path(piece.path, item);
        if (!value || !value->is_string()) return std::nullopt;
        values.push_back(value);
    }
    Value joined = *values[0];
    for (std::size_t i = 1; i < values.size(); ++i) {
        EvalResult<Value> next = apply_additive_operator(joined, "++", *values[i]);
        if (!next) return next;
        joined = std::move(*next);
    }
    return joined;
}

std::optional<LambdaPath> compile_fold_sum_plan(const LambdaText& lambda, const Scope& scope) {
    std::array<std::string_view, 2> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    auto split = known_additive_split(lambda.body, scope);
    if (!split || split->op != "+") return std::nullopt;
    std::string_view left = strip_outer_parens(trim(split->left));
    if (left != names[1] && left != "$$") return std::nullopt;
    return parse_plain_path(trim(split->right), names[0], names[1]);
}

const Value* read_fold_sum_number(const LambdaPath& path, const Value& item) {
    const Value* value = read_plain_path(path, item);
    return value && value->is_number() ? value : nullptr;
}

std::optional<EntryPredicatePlan> compile_entry_predicate_plan(const LambdaText& lambda) {
    std::array<std::string_view, 3> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$"),
                                          first_param_or(lambda, 2, "$$$")};
    if (names_clash(names)) return std::nullopt;
    auto comparison = split_planned_comparison(lambda.body);
    if (!comparison || (comparison->left != "$" && comparison->left != names[0]))
        return std::nullopt;
    return EntryPredicatePlan{comparison->comparison, comparison->number};
}

std::optional<TextSplit> split_single_entry_body(std::string_view body) {
    std::string_view t = trim(body);
    if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
    std::string_view inner = trim(t.substr(1, t.size() - 2));
    if (inner.empty()) return std::nullopt;
    std::vector<std::string_view> pieces = split_top_level(inner, ',');
    if (pieces.size() != 1) return std::nullopt;
    return split_once_top_level_char(trim(pieces[0]), ':');
}

MapObjectKey classify_map_object_key(std::string_view body, std::string_view key_name,
                                     std::string_view index_name) {
    auto split = split_single_entry_body(body);
    if (!split) return MapObjectKey::Neither;
    std::string_view key = strip_outer_parens(trim(split->before));
    if (key == key_name || key == "$$") return MapObjectKey::Key;
    if (key == index_name || key == "$$$") return MapObjectKey::Index;
    return MapObjectKey::Neither;
}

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

EvalResult<Value> invoke_lambda(const LambdaText& lambda, const LambdaPlan* plan,
                                const Scope& scope, const Value& item, const Value& index,
                                const Value& payload) {
    if (plan) {
        // A plan evaluates no text, so it counts its own steps of the run.
        if (!keep_running(scope.budget())) return unsupported(std::string(kInterruptedMessage));
        LORVEX_TRY(Value result, run_lambda_plan(*plan, item, index));
        // An object literal builds as its constructor would.
        if (std::holds_alternative<PlanObjectLiteral>(plan->form))
            return counted(scope.budget(), std::move(result));
        return result;
    }
    return eval_expression(lambda.body, payload,
                           bind_item_lambda_scope(scope, item, index, lambda));
}

EvalResult<bool> call_entry_predicate(const LambdaText& lambda, const EntryPredicatePlan* plan,
                                      const Scope& scope, const Value& value, std::string_view key,
                                      const Value& index, const Value& payload) {
    if (plan) {
        if (!keep_running(scope.budget())) return unsupported(std::string(kInterruptedMessage));
        LORVEX_TRY(double x, coerce_to_f64(value));
        return compare_number(plan->comparison, x, plan->number);
    }
    LORVEX_TRY(Value verdict,
               eval_expression(lambda.body, payload,
                               bind_entry_lambda_scope(scope, value, key, index, lambda)));
    return verdict.truthy();
}

EvalResult<Value> apply_then_or_on_null(const Value& value, std::string_view lambda_text,
                                        const Value& payload, const Scope& scope) {
    LambdaText lambda = parse_lambda_text(lambda_text);
    std::optional<LambdaPlan> plan = compile_item_lambda_plan(lambda);
    return invoke_lambda(lambda, plan ? &*plan : nullptr, scope, value, Value::integer(0), payload);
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
            scope = scope.bind(std::string(name->text()), arguments[i]);
            continue;
        }
        const Value* default_text = param.get("default");
        if (!default_text || !default_text->is_string()) continue;
        LORVEX_TRY(Value value, eval_expression(default_text->text(), payload, scope));
        scope = scope.bind(std::string(name->text()), std::move(value));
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
