/*
 * Turns the text of a lambda into a plan that answers a call by reading paths of the item
 * directly, runs such plans, and falls back to evaluating the body in a scope with the arguments
 * bound whenever a plan cannot answer. Compilation tries a few body shapes in a fixed order: a
 * path, upper/lower of a path, sum of a mapped path, a filter then map, a comparison with a
 * literal, and an object literal of these. Every plan step adds to the run's budget what the
 * evaluated call would have added, so the counts agree whichever way a call is answered. The file
 * also parses parameters, builds lambda values, checks argument types and binds calls, caching the
 * shape of the lambda called last in the budget.
 */
#include "collections/lambdas.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "builtins/functions.hpp"
#include "builtins/text.hpp"
#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/stack_guard.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"
#include "time/concat.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

// Used for the message of a refused lambda call: {"1", "x"} becomes "1, x", and no texts give an
// empty string.
std::string join_argument_texts(std::span<const std::string_view> texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += ", ";
        joined += texts[i];
    }
    return joined;
}

// Only the ASCII letters A to Z change; every other byte, including the bytes of multibyte UTF-8
// characters, is copied as it is.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Whether one piece of a parameter type (already lower-cased) accepts the argument.
bool type_piece_accepts(std::string_view piece, const Value& argument) {
    // "any" and "nothing" accept every argument, whatever it holds.
    if (piece == "any" || piece == "nothing") return true;
    if (piece == "key" || piece == "string") return argument.is_string();
    if (piece == "null") return argument.is_null();
    if (piece == "bool" || piece == "boolean") return argument.is_bool();
    // Every numeric type name accepts any number, so an "integer" parameter also takes 2.5.
    if (piece == "long" || piece == "byte" || piece == "integer" || piece == "number" ||
        piece == "double")
        return argument.is_number();
    // A function is an object carrying either the function-reference key or the lambda marker key.
    if (piece == "function") return argument.has(kFunctionRefKey) || argument.has(kLambdaKey);
    // Any piece starting with "array" (such as "array<number>") checks only that the argument is
    // an array, never its elements.
    if (piece.size() >= 5 && piece.starts_with("array")) return argument.is_array();
    // "object" may appear anywhere in the piece, so a qualified or generic object type matches
    // too.
    if (piece.size() >= 6 && piece.find("object") != std::string_view::npos)
        return argument.is_object();
    // A type name not known here rejects nothing.
    return true;
}

// ---- Plan helpers ----------------------------------------------------------------

constexpr std::array<std::string_view, 6> kPlanComparisons{"==", "!=", ">=", "<=", ">", "<"};
// One-word lists, as the word-operator splitter takes a list of words to split at.
constexpr std::array<std::string_view, 1> kMapWord{"map"};
constexpr std::array<std::string_view, 1> kFilterWord{"filter"};

// Words the evaluator may answer before it looks a name up in the scope, or
// split a text at: a name or key spelled so is left to evaluation.
constexpr std::array<std::string_view, 36> kWordsBeforeBindings{
    "payload", "vars", "true", "false", "null", "not", "if", "else", "do", "using",
    "match", "case", "default", "and", "or", "as", "is", "to", "matches", "mod",
    "update", "unless", "orElse", "orElseTry", "fun", "var", "type", "ns", "import",
    "input", "output", "with", "at", "compose", "mask", "replace"};

// The characters a dotted key step may hold; the first other character ends the key.
bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A name in any of the three word lists: the evaluator's own words, the lambda words and the infix
// value words.
bool is_word_before_bindings(std::string_view name) {
    auto in = [&](const auto& words) {
        return std::find(words.begin(), words.end(), name) != words.end();
    };
    return in(kWordsBeforeBindings) || in(kLambdaWords) || in(kInfixValueWords);
}

// A key step the selector reads as the plain key: an identifier, not a word
// the evaluator splits at, and no reserved name.
bool is_plain_step_key(std::string_view key) {
    // Names starting with "__" are refused as well.
    return is_identifier(key) && !key.starts_with("__") && !is_word_before_bindings(key);
}

// Digits without a leading zero, within the unsigned 64-bit range.
std::optional<std::uint64_t> read_path_index(std::string_view content) {
    // "0" is read, but "01" and an empty text are not.
    if (content.empty() || (content.size() > 1 && content[0] == '0')) return std::nullopt;
    for (char c : content)
        if (c < '0' || c > '9') return std::nullopt;
    // Digits beyond the 64-bit range give no index, so such a step leaves the lambda to
    // evaluation.
    return number_to_u64(content);
}

// Digits with at most one point between digits, no leading zero: the texts
// the evaluator reads as a Number literal as they stand.
bool is_plain_number_literal(std::string_view text) {
    // Only the first point splits the text, so "1.2.3" leaves "2.3" as the fraction and fails the
    // digit test.
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    // A text with no point gets the fraction "0", so "7" passes exactly as "7.0" would.
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    auto digits = [](std::string_view part) {
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // "3.25" and "0.5" pass; ".5", "5.", "05" and "-1" fail and are left to evaluation.
    return digits(whole) && digits(fraction) && (whole.size() == 1 || whole[0] != '0');
}

// A double-quoted or single-quoted text with nothing to interpolate, its
// escapes resolved as the evaluator resolves them.
std::optional<Value> read_quoted_literal(std::string_view text) {
    // Both ends must carry the same quote character, so "'a\"" is refused.
    if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
        text.back() != text.front())
        return std::nullopt;
    std::string_view inner = text.substr(1, text.size() - 2);
    // Any quote, backtick or dollar inside is refused, so escaped quotes and interpolation are
    // left to evaluation.
    if (inner.find_first_of("\"'`$") != std::string_view::npos) return std::nullopt;
    EvalResult<std::optional<std::string>> literal = parse_string_literal(text);
    // A parse error and a text the parser gives no value for are both treated as no literal.
    if (!literal || !*literal) return std::nullopt;
    return Value::string(std::move(**literal));
}

// The right operand of a planned comparison as the evaluator reads it: a
// text, a plain number, a boolean or null.
std::optional<Value> read_plan_literal(std::string_view text) {
    // Quoted texts are tried first, then null; only true, false and plain numbers reach the scalar
    // parser.
    if (auto quoted = read_quoted_literal(text)) return quoted;
    if (text == "null") return Value::null();
    if (text != "true" && text != "false" && !is_plain_number_literal(text)) return std::nullopt;
    return parse_scalar_literal(text);
}

// "path <op> literal" under the given names; the op is one of kPlanComparisons.
std::optional<PlanCompare> split_planned_comparison(std::string_view body,
                                                    std::string_view item_name,
                                                    std::string_view index_name) {
    // The split is at the last top-level comparison, so the operand read as a literal is always
    // the right-hand one.
    auto split = split_last_top_level_operator(body, kPlanComparisons);
    if (!split) return std::nullopt;
    auto op = std::find(kPlanComparisons.begin(), kPlanComparisons.end(), split->op);
    auto literal = read_plan_literal(trim(split->right));
    // Both the operator and the literal must be known before the left side is read as a path.
    if (op == kPlanComparisons.end() || !literal) return std::nullopt;
    // For example "x.age >= 18" with the item named x gives the path x.age, the test ">=" and the
    // literal 18.
    auto path = parse_lambda_path(trim(split->left), item_name, index_name);
    if (!path) return std::nullopt;
    return PlanCompare{std::move(*path), PlanTest{*op, std::move(*literal)}};
}

// The name declared for argument i, or the implicit name passed in when fewer parameters are
// declared.
std::string_view first_param_or(const LambdaText& lambda, std::size_t i, std::string_view name) {
    return lambda.params.size() > i ? lambda.params[i].name : name;
}

// A declared name that repeats another argument's name, or one of the other
// arguments' implicit names, is bound after it and hides it; a plan reads
// names in a fixed order, so such lambdas are evaluated instead, as are
// names the evaluator may read as something else.
template <std::size_t N>
bool names_clash(const std::array<std::string_view, N>& names) {
    // Each position's own implicit name is allowed ("$" first, "$$" second), so the defaults never
    // clash with themselves.
    constexpr std::array<std::string_view, 3> kImplicit{"$", "$$", "$$$"};
    for (std::size_t i = 0; i < N; ++i) {
        if (!is_plan_name(names[i])) return true;
        for (std::size_t j = 0; j < N; ++j)
            if (i != j && (names[i] == names[j] || names[i] == kImplicit[j])) return true;
    }
    return false;
}

// The item path of a nested lambda ("(x) -> x.a" or "$.a"), which sees its
// own item under its first parameter or "$".
std::optional<LambdaPath> parse_inner_lambda_path(std::string_view lambda_text) {
    // The inner lambda may name its item and index freely; undeclared ones are "$" and "$$".
    LambdaText inner = parse_lambda_text(lambda_text);
    std::array<std::string_view, 2> names{first_param_or(inner, 0, "$"),
                                          first_param_or(inner, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    auto path = parse_lambda_path(inner.body, names[0], names[1]);
    // The index of a nested lambda is its own position, which a plan does not track.
    if (!path || path->index_argument) return std::nullopt;
    return path;
}

// Whether a call by this name reaches the built-in of that name: neither the
// scope nor the lambda's own names rebind it.
bool calls_builtin(std::string_view name, const Scope& scope, std::string_view item_name,
                   std::string_view index_name) {
    // The lambda's item and index names, a binding in the scope, or a callee the name resolves to
    // all take the call away from the built-in.
    return name != item_name && name != index_name && !scope.find(name) &&
           !resolve_callee_name(name, scope);
}

// The argument text of "name(argument)" when the call spans the whole text.
std::optional<std::string_view> call_argument(std::string_view b, std::string_view name) {
    // "upper(x.name)" with the name "upper" gives "x.name"; "uppercase(x)" fails at the missing
    // bracket and "upper(a) ++ b" fails because the bracket closes before the end.
    if (!b.starts_with(name) || b.size() < name.size() + 2 || b[name.size()] != '(') return std::nullopt;
    auto close = find_matching_bracket(b, name.size(), '(', ')');
    if (!close || *close != b.size() - 1) return std::nullopt;
    return trim(b.substr(name.size() + 1, b.size() - name.size() - 2));
}

// Builds the plan for an upper or lower call given the text inside its brackets.
std::optional<LambdaPlan> compile_case(std::string_view inner, std::string_view item_name,
                                       std::string_view index_name, bool upper) {
    // "x.nick default 'none'" takes the default branch; the default must be a quoted literal and
    // the left side a path.
    if (auto split = split_once_top_level_keyword(inner, "default")) {
        auto literal = read_quoted_literal(trim(split->after));
        auto path = parse_lambda_path(trim(split->before), item_name, index_name);
        if (!literal || !path) return std::nullopt;
        return LambdaPlan{PlanCaseDefault{std::move(*path), std::move(*literal), upper}};
    }
    // With no default keyword the whole argument must be a path.
    auto path = parse_lambda_path(inner, item_name, index_name);
    if (!path) return std::nullopt;
    return LambdaPlan{PlanCase{std::move(*path), upper}};
}

// Builds the plan for the argument of sum, such as "x.items map (i) -> i.price".
std::optional<LambdaPlan> compile_sum_of_map(std::string_view inner, std::string_view item_name,
                                             std::string_view index_name) {
    // The split is at the last top-level map word.
    auto split = split_last_top_level_word_operator(inner, kMapWord, true);
    if (!split) return std::nullopt;
    auto source = parse_lambda_path(trim(split->left), item_name, index_name);
    // The inner lambda must read a path of its own item and never its index.
    auto item = parse_inner_lambda_path(split->right);
    if (!source || !item) return std::nullopt;
    return LambdaPlan{PlanSumOfMap{std::move(*source), std::move(*item)}};
}

// Plans "source filter (i) -> i.path op literal map (j) -> j.path", with or without brackets
// around the filter part.
std::optional<LambdaPlan> compile_filter_map(std::string_view b, std::string_view item_name,
                                             std::string_view index_name) {
    auto map_split = split_last_top_level_word_operator(b, kMapWord, true);
    if (!map_split) return std::nullopt;
    // The text left of the last map has its outer brackets removed before the last filter word is
    // looked for.
    auto filter_split =
        split_last_top_level_word_operator(strip_outer_parens(map_split->left), kFilterWord, true);
    if (!filter_split) return std::nullopt;
    auto source = parse_lambda_path(trim(filter_split->left), item_name, index_name);
    if (!source) return std::nullopt;
    LambdaText filter = parse_lambda_text(filter_split->right);
    std::array<std::string_view, 2> names{first_param_or(filter, 0, "$"),
                                          first_param_or(filter, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    // The filter body must be a planned comparison; its path may read the inner index, which the
    // run supplies as the position.
    auto comparison = split_planned_comparison(filter.body, names[0], names[1]);
    auto map_path = parse_inner_lambda_path(map_split->right);
    if (!comparison || !map_path) return std::nullopt;
    return LambdaPlan{PlanFilterMap{std::move(*source), std::move(comparison->path),
                                    std::move(comparison->test), std::move(*map_path)}};
}

// The key of an object-literal entry as the constructor reads it; none for
// keys it computes, binds, interpolates or refuses.
std::optional<std::string_view> read_plan_key(std::string_view key) {
    // A bare identifier is taken as written unless it starts with "__".
    if (is_identifier(key)) {
        if (key.starts_with("__")) return std::nullopt;
        return key;
    }
    // A quoted key must have the same quote at both ends.
    if (key.size() < 2 || (key.front() != '"' && key.front() != '\'') || key.back() != key.front())
        return std::nullopt;
    std::string_view inner = key.substr(1, key.size() - 2);
    // Empty keys, keys starting with "__" and keys holding a backslash, quote, backtick or dollar
    // are refused.
    if (inner.empty() || inner.starts_with("__") ||
        inner.find_first_of("\\\"'`$") != std::string_view::npos)
        return std::nullopt;
    return inner;
}

// Object literals nested deeper, or past the stack the thread has left, are
// left to evaluation: a plan is compiled, run, searched and freed by
// recursion.
constexpr int kMaxPlanNesting = 8;

// Declared ahead so that object literal entries can be compiled as plans of their own.
LambdaPlan compile_plan(std::string_view body, std::string_view item_name,
                        std::string_view index_name, const Scope& scope, int nesting);

std::optional<LambdaPlan> compile_object_literal(std::string_view b, std::string_view item_name,
                                                 std::string_view index_name, const Scope& scope,
                                                 int nesting) {
    // Past kMaxPlanNesting levels, or with too little stack, the literal is left to evaluation.
    if (nesting >= kMaxPlanNesting || !stack_room_left()) return std::nullopt;
    auto close = find_matching_bracket(b, 0, '{', '}');
    // The opening brace must match the final brace, so "{a: 1} ++ {b: 2}" is refused.
    if (!close || *close != b.size() - 1) return std::nullopt;
    std::string_view inner = trim(b.substr(1, b.size() - 2));
    PlanObjectLiteral literal;
    // An empty literal is a plan with no entries.
    if (inner.empty()) return LambdaPlan{std::move(literal)};
    for (std::string_view raw : split_top_level(inner, ',')) {
        std::string_view piece = trim(raw);
        auto colon = split_once_top_level_char(piece, ':');
        // An entry with no top-level colon, such as a spread, refuses the whole literal.
        if (!colon) return std::nullopt;
        auto key = read_plan_key(trim(colon->before));
        if (!key) return std::nullopt;
        // A repeated key keeps both pairs, which a plain object cannot hold.
        for (const PlanEntry& entry : literal.entries)
            if (entry.key == *key) return std::nullopt;
        LambdaPlan value =
            compile_plan(trim(colon->after), item_name, index_name, scope, nesting + 1);
        // A single entry value that does not compile refuses the whole literal.
        if (!value.compiled()) return std::nullopt;
        literal.entries.push_back(PlanEntry{*key, std::move(value)});
    }
    return LambdaPlan{std::move(literal)};
}

}  // namespace

// ---- Fast plans ----------------------------------------------------------------

bool is_keyword_name(std::string_view name) {
    // Checks only the evaluator's own words, not the lambda or infix words.
    return std::find(kWordsBeforeBindings.begin(), kWordsBeforeBindings.end(), name) !=
           kWordsBeforeBindings.end();
}

bool is_plan_name(std::string_view name) {
    // The implicit names are always accepted; any other name must be an identifier in none of the
    // word lists.
    if (name == "$" || name == "$$" || name == "$$$") return true;
    return is_identifier(name) && !is_word_before_bindings(name);
}

// Reads "item.key[0]..." under the given names; an empty result means the text is no such path.
std::optional<LambdaPath> parse_lambda_path(std::string_view text, std::string_view item_name,
                                            std::string_view index_name) {
    LambdaPath path;
    path.text = text;
    // The index name alone, or "$$", reads the index argument and takes no steps.
    if (text == index_name || text == "$$") {
        path.index_argument = true;
        return path;
    }
    // The item name alone, or "$", is the item itself with no steps.
    if (text == item_name || text == "$") return path;
    std::string_view rest;
    // With the item named x, "x.a[0]" leaves ".a[0]"; "xy.a" leaves "y.a", which the step parser
    // refuses.
    if (!item_name.empty() && item_name != "$" && text.starts_with(item_name))
        rest = text.substr(item_name.size());
    else if (text.starts_with('$'))
        rest = text.substr(1);
    else
        return std::nullopt;
    // Key steps here must be plain keys, never words the evaluator splits at.
    if (!parse_path_steps(rest, path, false)) return std::nullopt;
    return path;
}

// Like parse_lambda_path for a single fixed name, but any identifier not starting with "__" may be
// a key step.
std::optional<LambdaPath> parse_named_path(std::string_view text, std::string_view name) {
    if (!text.starts_with(name)) return std::nullopt;
    std::string_view rest = text.substr(name.size());
    // The name must end at a step or at the end, so the name "vars" does not match "varsx".
    if (!rest.empty() && rest.front() != '.' && rest.front() != '[') return std::nullopt;
    LambdaPath path;
    path.text = text;
    if (!parse_path_steps(rest, path, true)) return std::nullopt;
    return path;
}

// Appends one step per "[digits]" or ".key"; anything else, such as a space or an operator, makes
// the whole text no path.
bool parse_path_steps(std::string_view rest, LambdaPath& path, bool any_name) {
    while (!rest.empty()) {
        if (rest.front() == '[') {
            // The first closing bracket ends the index, so "[a[1]]" reads "a[1" and fails.
            std::size_t close = rest.find(']');
            if (close == std::string_view::npos) return false;
            // Only unsigned digits are accepted, so "[-1]" and "['a']" are left to evaluation.
            auto index = read_path_index(rest.substr(1, close - 1));
            if (!index) return false;
            path.steps.push_back(LambdaPathStep{{}, *index, true});
            rest.remove_prefix(close + 1);
        } else if (rest.front() == '.') {
            std::size_t end = 1;
            while (end < rest.size() && is_key_char(rest[end])) ++end;
            std::string_view key = rest.substr(1, end - 1);
            bool plain = any_name ? is_identifier(key) && !key.starts_with("__")
                                  : is_plain_step_key(key);
            if (!plain) return false;
            path.steps.push_back(LambdaPathStep{key, 0, false});
            rest.remove_prefix(end);
        } else {
            return false;
        }
    }
    return true;
}

// Returns a pointer into the item, the index argument, or a shared null for a missing last key;
// nullptr means the path cannot be answered here and the call goes to evaluation.
const Value* read_lambda_path(const LambdaPath& path, const Value& item, const Value& index) {
    if (path.index_argument) return &index;
    const Value* current = &item;
    for (const LambdaPathStep& step : path.steps) {
        if (step.is_index) {
            // An index out of range, or an index step on a non-array, gives nullptr rather than
            // null.
            if (!current->is_array() || step.index >= current->as_array().size()) return nullptr;
            current = &current->as_array()[static_cast<std::size_t>(step.index)];
            continue;
        }
        // Markers (dates, XML, repeated keys) select their own way.
        if (!current->is_object() || current->as_object().may_hold_reserved_keys()) return nullptr;
        const ObjectMap& map = current->as_object();
        // Keys are distinct in a map no marker is in: the key found at its
        // last place is the one find would find.
        constexpr std::size_t kHintedSize = 12;
        const std::size_t size = map.size();
        if (size < kHintedSize) {
            if (step.last_place < size && map[step.last_place].first == step.key) {
                current = &map[step.last_place].second;
                continue;
            }
            current = nullptr;
            for (std::size_t i = 0; i < size; ++i)
                if (map[i].first == step.key) {
                    step.last_place = static_cast<std::uint32_t>(i);
                    current = &map[i].second;
                    break;
                }
        } else {
            // Larger maps use the map's own lookup, and no place is remembered.
            current = map.find(step.key);
        }
        if (!current) {
            // A missing key is null, unless a key of that local name
            // (`@a`, `x:a`, `{u}a`) answers for it; a later step on null is
            // left to evaluation.
            if (&step != &path.steps.back()) return nullptr;
            if (map.may_hold_qualified_keys())
                for (const auto& entry : map)
                    if (to_local_name(entry.first) == step.key) return nullptr;
            // A default-made Value: the null a missing key reads as.
            static const Value missing;
            return &missing;
        }
    }
    // A key step reduces an XML element holding only its text to that text;
    // a date in its stored form (a date from Python, or one computed) is
    // no element and is selected as it is.
    if (!path.steps.empty() && !path.steps.back().is_index && current->is_object() &&
        (current->as_object().may_hold_reserved_keys() || current->as_object().find("#text"))) {
        const ObjectMap& map = current->as_object();
        bool stored_date = map.size() == 2 && map[0].first == kTemporalKey &&
                           map[1].first == "value" && map[0].second.is_string() &&
                           map[1].second.is_string();
        if (!stored_date) return nullptr;
    }
    return current;
}

namespace {

// Tries the body shapes in order and returns the first that compiles; an uncompiled plan means
// every call is evaluated.
LambdaPlan compile_plan(std::string_view body, std::string_view item_name,
                        std::string_view index_name, const Scope& scope, int nesting) {
    // Outer brackets are stripped after trimming, so "(x.a)" plans as x.a.
    std::string_view b = strip_outer_parens(trim(body));
    // Names the evaluator may read otherwise make no plan at all.
    if (!is_plan_name(item_name) || !is_plan_name(index_name)) return LambdaPlan{};
    if (auto path = parse_lambda_path(b, item_name, index_name))
        return LambdaPlan{PlanPath{std::move(*path)}};
    for (const bool upper : {true, false}) {
        const std::string_view name = upper ? "upper" : "lower";
        if (auto inner = call_argument(b, name)) {
            // A shadowed upper or lower refuses the plan outright; no later shape is tried.
            if (!calls_builtin(name, scope, item_name, index_name)) return LambdaPlan{};
            return compile_case(*inner, item_name, index_name, upper).value_or(LambdaPlan{});
        }
    }
    if (auto inner = call_argument(b, "sum")) {
        // A shadowed sum likewise refuses the plan outright.
        if (!calls_builtin("sum", scope, item_name, index_name)) return LambdaPlan{};
        return compile_sum_of_map(*inner, item_name, index_name).value_or(LambdaPlan{});
    }
    if (auto plan = compile_filter_map(b, item_name, index_name)) return std::move(*plan);
    if (auto compare = split_planned_comparison(b, item_name, index_name))
        return LambdaPlan{std::move(*compare)};
    // Only a body with a brace at each end is tried as an object literal.
    if (b.size() >= 2 && b.front() == '{' && b.back() == '}')
        return compile_object_literal(b, item_name, index_name, scope, nesting)
            .value_or(LambdaPlan{});
    return LambdaPlan{};
}

}  // namespace

// The public entry, starting at nesting 0.
LambdaPlan compile_lambda_plan(std::string_view body, std::string_view item_name,
                               std::string_view index_name, const Scope& scope) {
    return compile_plan(body, item_name, index_name, scope, 0);
}

namespace {

using PlanOutcome = std::optional<EvalResult<Value>>;

// An inner lambda's index, made only for a path that reads it (the path may
// answer with it, so the caller keeps it alive).
Value inner_index(const LambdaPath& path, std::size_t p) {
    // A null Value when the path does not read the index, so no integer is made for it.
    return path.index_argument ? Value::integer(static_cast<std::int64_t>(p)) : Value();
}

// As the built-in sees its argument: a value under metadata by its face.
EvalResult<Value> case_text(const Value& value, bool upper) {
    // Reads the value as the built-in would, through script_face, before changing its case.
    return text_in_case(script_face(value), upper);
}

// Tells whether a plan reads its index argument anywhere, including inside object literal entries;
// an uncompiled plan answers true.
struct IndexReader {
    bool operator()(const PlanPath& plan) const { return plan.path.index_argument; }
    bool operator()(const PlanCase& plan) const { return plan.path.index_argument; }
    bool operator()(const PlanCaseDefault& plan) const { return plan.path.index_argument; }
    bool operator()(const PlanSumOfMap& plan) const {
        return plan.source.index_argument || plan.item.index_argument;
    }
    bool operator()(const PlanFilterMap& plan) const {
        return plan.source.index_argument || plan.filter.index_argument ||
               plan.map.index_argument;
    }
    bool operator()(const PlanCompare& plan) const { return plan.path.index_argument; }
    bool operator()(const PlanObjectLiteral& plan) const {
        for (const PlanEntry& entry : plan.entries)
            if (lambda_plan_reads_index(entry.plan)) return true;
        return false;
    }
    bool operator()(const PlanNotCompilable&) const { return true; }
};

// Runs one plan on one item; an empty outcome sends the call to evaluation, while an error outcome
// is the call's result.
struct PlanRunner {
    const Value& item;
    const Value& index;
    EvalBudget& budget;
    detail::NodeArena* arena = nullptr;

    const Value* look(const LambdaPath& path) const { return read_lambda_path(path, item, index); }

    // The value read is copied into the result.
    PlanOutcome operator()(const PlanPath& plan) const {
        const Value* value = look(plan.path);
        if (!value) return std::nullopt;
        return EvalResult<Value>(*value);
    }
    PlanOutcome operator()(const PlanCase& plan) const {
        const Value* value = look(plan.path);
        if (!value) return std::nullopt;
        return case_text(*value, plan.upper);
    }
    PlanOutcome operator()(const PlanCaseDefault& plan) const {
        const Value* value = look(plan.path);
        if (!value) return std::nullopt;
        // A null value, including a missing last key, takes the default: with x.nick missing,
        // "x.nick default 'none'" under upper gives "NONE".
        return case_text(value->is_null() ? plan.literal : *value, plan.upper);
    }
    PlanOutcome operator()(const PlanSumOfMap& plan) const {
        // The inner map's result, then `sum` of it.
        const Value* source = look(plan.source);
        // A source that is missing or not an array is left to evaluation.
        if (!source || !source->is_array()) return std::nullopt;
        const Array& elements = source->as_array();
        // The mapped array, and the frame of each inner call.
        if (EvalResult<void> charged = charge_built(budget, 2 * elements.size()); !charged)
            return fail(std::move(charged).error());
        Array mapped;
        mapped.reserve(elements.size());
        for (std::size_t p = 0; p < elements.size(); ++p) {
            Value position = inner_index(plan.item, p);
            const Value* value = read_lambda_path(plan.item, elements[p], position);
            // A single unreadable element sends the whole call to evaluation.
            if (!value) return std::nullopt;
            mapped.push_back(*value);
        }
        return sum_of_numbers(mapped);
    }
    PlanOutcome operator()(const PlanFilterMap& plan) const {
        // The filter runs over every element before the map reads the kept ones.
        const Value* source = look(plan.source);
        if (!source || !source->is_array()) return std::nullopt;
        const Array& elements = source->as_array();
        Array kept;
        // The inner calls' frames and the Booleans they make, as evaluation
        // counts them.
        std::uint64_t calls = 0;
        // For each element the filter path is tested first, and only kept elements are read by the
        // map path.
        for (std::size_t p = 0; p < elements.size(); ++p) {
            Value position = inner_index(plan.filter, p);
            const Value* tested = read_lambda_path(plan.filter, elements[p], position);
            if (!tested) return std::nullopt;
            // Each filter call counts its frame and the Boolean it makes.
            calls += 2;
            EvalResult<Value> verdict =
                compare_by_operator(*tested, plan.test.op, plan.test.literal);
            // A failing comparison ends the run with its error.
            if (!verdict) return verdict;
            if (!verdict->truthy()) continue;
            if (plan.map.index_argument) position = inner_index(plan.map, p);
            const Value* mapped = read_lambda_path(plan.map, elements[p], position);
            if (!mapped) return std::nullopt;
            // Each map call counts its frame.
            ++calls;
            kept.push_back(*mapped);
        }
        // The filter's array, then the map's items.
        budget.items_built += calls + kept.size() + 1;
        if (EvalResult<void> charged = charge_built(budget, kept.size()); !charged)
            return fail(std::move(charged).error());
        return EvalResult<Value>(Value::array(std::move(kept)));
    }
    PlanOutcome operator()(const PlanCompare& plan) const {
        const Value* value = look(plan.path);
        if (!value) return std::nullopt;
        return made(compare_by_operator(*value, plan.test.op, plan.test.literal));
    }
    PlanOutcome operator()(const PlanObjectLiteral& plan) const {
        if (!stack_room_left()) return std::nullopt;
        ObjectMap out;
        out.reserve(plan.entries.size());
        for (const PlanEntry& entry : plan.entries) {
            // A plain path entry is read directly, without a nested visit.
            if (const auto* path = std::get_if<PlanPath>(&entry.plan.form)) {
                const Value* value = look(path->path);
                if (!value) return std::nullopt;
                out.append_unique(entry.key, *value);
                continue;
            }
            // Other entries run as nested plans by visiting with this same runner.
            PlanOutcome value = std::visit(*this, entry.plan.form);
            // A nested plan that declines or fails ends the literal the same way.
            if (!value || !*value) return value;
            out.append_unique(entry.key, std::move(**value));
        }
        // An object literal builds as its constructor would.
        if (EvalResult<void> charged = charge_built(budget, out.size() + 1); !charged)
            return fail(std::move(charged).error());
        // With an arena the object is built in it.
        if (arena) return EvalResult<Value>(Value::object(std::move(out), *arena));
        return EvalResult<Value>(Value::object(std::move(out)));
    }
    PlanOutcome operator()(const PlanNotCompilable&) const { return std::nullopt; }

    // A comparison's Boolean is a value made, as evaluation counts it.
    PlanOutcome made(EvalResult<Value> verdict) const {
        if (verdict) ++budget.items_built;
        return verdict;
    }
};

}  // namespace

// See IndexReader: a true answer includes plans that were not compiled.
bool lambda_plan_reads_index(const LambdaPlan& plan) {
    return std::visit(IndexReader{}, plan.form);
}

std::optional<EvalResult<Value>> run_lambda_plan(const LambdaPlan& plan, const Value& item,
                                                 const Value& index, EvalBudget& budget,
                                                 detail::NodeArena* arena) {
    // Counted as the evaluated call counts the frame it binds, first; a plan
    // that cannot tell leaves the call to evaluation, which binds it.
    ++budget.items_built;
    std::optional<EvalResult<Value>> result =
        std::visit(PlanRunner{item, index, budget, arena}, plan.form);
    if (!result) --budget.items_built;
    return result;
}

// Compiles a plan for a lambda called with an item and an index; clashing or unreadable names, or
// a body no shape fits, give none.
std::optional<LambdaPlan> compile_item_lambda_plan(const LambdaText& lambda, const Scope& scope) {
    std::array<std::string_view, 2> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    LambdaPlan plan = compile_lambda_plan(lambda.body, names[0], names[1], scope);
    if (!plan.compiled()) return std::nullopt;
    return plan;
}

namespace {

// A path of plain keys only, as a fold reads its pieces.
std::optional<LambdaPath> parse_plain_path(std::string_view text, std::string_view item_name,
                                           std::string_view index_name) {
    // Refused when the text is the index, the bare item, or holds any index step.
    auto path = parse_lambda_path(text, item_name, index_name);
    if (!path || path->index_argument || path->steps.empty()) return std::nullopt;
    for (const LambdaPathStep& step : path->steps)
        if (step.is_index) return std::nullopt;
    return path;
}

}  // namespace

// Plans a body of "++" joins of quoted literals and item paths, such as x.first ++ " " ++ x.last,
// as its pieces in left-to-right order.
std::optional<std::vector<ConcatPiece>> compile_item_concat_plan(const LambdaText& lambda,
                                                                 const Scope& scope) {
    std::array<std::string_view, 2> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$")};
    if (names_clash(names)) return std::nullopt;
    auto piece_of = [&](std::string_view text) -> std::optional<ConcatPiece> {
        text = trim(text);
        // A quoted piece must be a plain literal; any other quoted text refuses the plan.
        if (text.starts_with('"') || text.starts_with('\'')) {
            if (auto literal = read_quoted_literal(text)) return ConcatPiece{std::move(literal), {}};
            return std::nullopt;
        }
        // Items are read by key or position alike: a step that meets
        // anything else leaves the item to the evaluator.
        auto path = parse_lambda_path(text, names[0], names[1]);
        // A path piece must take at least one step from the item and must not read the index.
        if (path && !path->index_argument && !path->steps.empty())
            return ConcatPiece{std::nullopt, std::move(*path)};
        return std::nullopt;
    };
    std::vector<ConcatPiece> pieces;
    std::string_view text = lambda.body;
    // Splits from the right while the scope leaves the additive operators known; any operator
    // other than "++" refuses the plan.
    while (auto split = known_additive_split(text, scope)) {
        if (split->op != "++") return std::nullopt;
        auto piece = piece_of(split->right);
        if (!piece) return std::nullopt;
        pieces.push_back(std::move(*piece));
        text = split->left;
    }
    // A body with no "++" at all is not planned here.
    if (pieces.empty()) return std::nullopt;
    // The leftmost piece, with its outer brackets removed, is what remains after the last split.
    auto first = piece_of(strip_outer_parens(trim(text)));
    if (!first) return std::nullopt;
    pieces.push_back(std::move(*first));
    // For x.a ++ "-" ++ x.b the splits collect x.b, "-", x.a, which the reverse turns into x.a,
    // "-", x.b.
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

// Whether this item can be joined by the plan: each path piece must read a string on it.
bool item_concat_plan_serves(const std::vector<ConcatPiece>& pieces, const Value& item) {
    // Concat paths never read the index, so a null stands in for it.
    static const Value kNoIndex;
    for (const ConcatPiece& piece : pieces) {
        if (piece.literal) continue;
        const Value* value = read_lambda_path(piece.path, item, kNoIndex);
        if (!value || !value->is_string()) return false;
    }
    return true;
}

namespace {

// The joins of Strings none of which may join as a date or time with the
// text before it, made as one text: each join is counted and bounded as
// apply_additive_operator counts it, with no text made between them. None
// where some join would read otherwise.
std::optional<EvalResult<Value>> join_plain_texts(std::span<const Value* const> values,
                                                  EvalBudget& budget) {
    // Every check runs before the budget is touched, so declining leaves no count behind.
    std::size_t total = 0;
    for (const Value* value : values) total += value->text().size();
    // Too long a result is declined, leaving the one-by-one joins to answer.
    if (total > kMaxConcatTextBytes) return std::nullopt;
    std::string joined;
    joined.reserve(total);
    joined.append(values[0]->text());
    for (std::size_t i = 1; i < values.size(); ++i) {
        std::string_view piece = values[i]->text();
        // A join that could read as a date or time with the text before it declines the whole
        // plan.
        if (texts_may_join_as_temporals(joined, piece)) return std::nullopt;
        joined.append(piece);
    }
    // One for the call, then one per join charged at the running length: "ab", "-", "cd" charge at
    // 3 and then 5 bytes and add 3 in all.
    ++budget.items_built;
    std::size_t bytes = values[0]->text().size();
    for (std::size_t i = 1; i < values.size(); ++i) {
        bytes += values[i]->text().size();
        EvalResult<void> charged = charge_concatenation(&budget, text_items(bytes));
        if (!charged) return EvalResult<Value>(std::unexpected(std::move(charged).error()));
        ++budget.items_built;
    }
    return EvalResult<Value>(Value::string(std::string_view(joined)));
}

}  // namespace

std::optional<EvalResult<Value>> run_item_concat_plan(const std::vector<ConcatPiece>& pieces,
                                                      const Value& item, EvalBudget& budget) {
    // The pieces of a join are few: read into place, not into an allocation.
    std::array<const Value*, 8> few;
    std::vector<const Value*> many;
    if (pieces.size() > few.size()) many.resize(pieces.size());
    const std::span<const Value*> values(many.empty() ? few.data() : many.data(), pieces.size());
    static const Value kNoIndex;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const ConcatPiece& piece = pieces[i];
        const Value* value =
            piece.literal ? &*piece.literal : read_lambda_path(piece.path, item, kNoIndex);
        // A missing or non-string piece sends the item to evaluation.
        if (!value || !value->is_string()) return std::nullopt;
        values[i] = value;
    }
    // The single-text join is tried first; when it declines, the joins are made one by one through
    // the evaluator's "++", with its own results and errors.
    if (auto joined = join_plain_texts(values, budget)) return joined;
    // Counted as the evaluated body counts: its call, then each join once
    // it is made.
    ++budget.items_built;
    Value joined = *values[0];
    for (std::size_t i = 1; i < values.size(); ++i) {
        // Each join goes through the additive operator, which may join temporal texts as more than
        // text.
        EvalResult<Value> next = apply_additive_operator(joined, "++", *values[i], &budget);
        if (!next) return next;
        ++budget.items_built;
        joined = std::move(*next);
    }
    return joined;
}

// Plans a fold body "acc + item.path", where acc is the second argument ("$$" when undeclared) and
// the path has plain keys only; "item.price + acc" is not planned.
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

// nullptr when the path cannot be read or reads no number.
const Value* read_fold_sum_number(const LambdaPath& path, const Value& item) {
    static const Value kNoIndex;
    const Value* value = read_lambda_path(path, item, kNoIndex);
    return value && value->is_number() ? value : nullptr;
}

// Plans a value-key-index predicate that compares the value itself with a literal, such as (v, k)
// -> v > 10.
std::optional<EntryPredicatePlan> compile_entry_predicate_plan(const LambdaText& lambda) {
    std::array<std::string_view, 3> names{first_param_or(lambda, 0, "$"),
                                          first_param_or(lambda, 1, "$$"),
                                          first_param_or(lambda, 2, "$$$")};
    if (names_clash(names)) return std::nullopt;
    // Only "$$$" is passed as the index name, so a comparison of the key ("$$") or the index
    // ("$$$") is read as the index and refused below.
    auto comparison = split_planned_comparison(lambda.body, names[0], "$$$");
    // The value itself: a path with steps could meet what only a selector reads.
    if (!comparison || comparison->path.index_argument || !comparison->path.steps.empty())
        return std::nullopt;
    return std::move(comparison->test);
}

// For a body "{ key: value }" of exactly one entry, gives the text on each side of its colon.
std::optional<TextSplit> split_single_entry_body(std::string_view body) {
    std::string_view t = trim(body);
    if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
    std::string_view inner = trim(t.substr(1, t.size() - 2));
    if (inner.empty()) return std::nullopt;
    std::vector<std::string_view> pieces = split_top_level(inner, ',');
    // Several entries, or a body with no colon, give none.
    if (pieces.size() != 1) return std::nullopt;
    return split_once_top_level_char(trim(pieces[0]), ':');
}

// For the single-entry body of a map-to-object lambda, tells whether its key is the key argument,
// the index argument, or something else.
MapObjectKey classify_map_object_key(std::string_view body, std::string_view key_name,
                                     std::string_view index_name) {
    auto split = split_single_entry_body(body);
    if (!split) return MapObjectKey::Neither;
    std::string_view key = strip_outer_parens(trim(split->before));
    // For example (v, k) -> {(k): v} gives Key: brackets around the key are stripped.
    if (key == key_name || key == "$$") return MapObjectKey::Key;
    if (key == index_name || key == "$$$") return MapObjectKey::Index;
    return MapObjectKey::Neither;
}

// ---- Lambda text --------------------------------------------------------------

LambdaText parse_lambda_text(std::string_view text) {
    // Without an arrow the whole text is the body and no parameters are declared, leaving only the
    // implicit names.
    text = strip_outer_parens(trim(text));
    LambdaText lambda;
    auto arrow = split_lambda_arrow(text);
    if (!arrow) {
        lambda.body = text;
        return lambda;
    }
    lambda.body = trim(arrow->after);
    // Both "(a, b)" and a bare "a" are accepted before the arrow.
    std::string_view params = strip_outer_parens(trim(arrow->before));
    std::vector<std::string_view> pieces = split_top_level(params, ',');
    lambda.params = parse_lambda_params(pieces);
    return lambda;
}

// Empty pieces are skipped; a default follows the first top-level "=", and a type after ":" is
// dropped from the name.
std::vector<LambdaParam> parse_lambda_params(std::span<const std::string_view> pieces) {
    std::vector<LambdaParam> params;
    for (std::string_view raw : pieces) {
        std::string_view piece = trim(raw);
        if (piece.empty()) continue;
        LambdaParam param;
        std::string_view declaration = piece;
        // "=" is split first, so "x: Number = 1" gives the default "1" and then the name x.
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

// The implicit names first, then up to two declared ones, each with its argument position (0 for
// the item, 1 for the index).
std::vector<BodyPlanName> item_lambda_names(const LambdaText& lambda) {
    std::vector<BodyPlanName> names{{"$", 0}, {"$$", 1}};
    for (std::size_t i = 0; i < lambda.params.size() && i < 2; ++i)
        names.push_back({lambda.params[i].name, i});
    return names;
}

// Declared names are bound after "$" and "$$", so a declared name equal to an implicit one hides
// it; names_clash refuses plans for exactly those lambdas.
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

// The key is bound as a String value.
Scope bind_entry_lambda_scope(const Scope& scope, const Value& value, std::string_view key,
                              const Value& index, const LambdaText& lambda) {
    return bind_entry_lambda_scope(scope, value, Value::string(key), index, lambda);
}

// Binds the value, the key and the index, under "$", "$$" and "$$$" and then up to three declared
// names.
Scope bind_entry_lambda_scope(const Scope& scope, const Value& value, const Value& key_value,
                              const Value& index, const LambdaText& lambda) {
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

// Binds the leaf value and its path, then evaluates the body at once.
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

// Runs the plan when there is one and it can answer; otherwise evaluates the body with the item
// and index bound.
EvalResult<Value> invoke_lambda(const LambdaText& lambda, const LambdaPlan* plan,
                                const Scope& scope, const Value& item, const Value& index,
                                const Value& payload) {
    if (plan) {
        // A plan evaluates no text, so it counts its own steps of the run.
        if (!keep_running(scope.budget())) return unsupported(std::string(kInterruptedMessage));
        if (auto planned = run_lambda_plan(*plan, item, index, scope.budget()))
            return std::move(*planned);
    }
    return eval_expression(lambda.body, payload,
                           bind_item_lambda_scope(scope, item, index, lambda));
}

// Calls a predicate on one entry and reduces its result to its truthiness.
EvalResult<bool> call_entry_predicate(const LambdaText& lambda, const EntryPredicatePlan* plan,
                                      const Scope& scope, const Value& value, std::string_view key,
                                      const Value& index, const Value& payload) {
    if (plan) {
        if (!keep_running(scope.budget())) return unsupported(std::string(kInterruptedMessage));
        // The planned test compares the value itself with the literal.
        LORVEX_TRY(Value verdict, compare_by_operator(value, plan->op, plan->literal));
        // The frame the evaluated call binds, and the Boolean it makes.
        scope.budget().items_built += 2;
        return verdict.truthy();
    }
    LORVEX_TRY(Value verdict,
               eval_expression(lambda.body, payload,
                               bind_entry_lambda_scope(scope, value, key, index, lambda)));
    return verdict.truthy();
}

// Calls the lambda once with the value as its item and 0 as its index, planned where possible.
EvalResult<Value> apply_then_or_on_null(const Value& value, std::string_view lambda_text,
                                        const Value& payload, const Scope& scope) {
    LambdaText lambda = parse_lambda_text(lambda_text);
    std::optional<LambdaPlan> plan = compile_item_lambda_plan(lambda, scope);
    return invoke_lambda(lambda, plan ? &*plan : nullptr, scope, value, Value::integer(0), payload);
}

// ---- Lambda values and parameters -------------------------------------------------

EvalResult<Value> parse_parameter(std::string_view text, EvalBudget* budget) {
    text = trim(text);
    std::string_view declaration = text;
    std::optional<std::string_view> default_text;
    if (auto split = split_once_top_level_char(text, '=')) {
        declaration = trim(split->before);
        default_text = trim(split->after);
    }
    std::string_view name = declaration;
    std::string_view type;
    // Unlike parse_lambda_params this takes the first colon anywhere in the declaration, not only
    // at top level.
    if (std::size_t colon = declaration.find(':'); colon != std::string_view::npos) {
        name = trim(declaration.substr(0, colon));
        type = trim(declaration.substr(colon + 1));
    }
    // A name that is not an identifier is an error placed at that name.
    if (!is_identifier(name))
        return parse_error_at("invalid function parameter " + std::string(name), name);
    ObjectMap record;
    record.append_unique("name", Value::string(name));
    if (!type.empty()) record.append_unique("type", Value::string(type));
    if (default_text)
        record.append_unique("default", budget ? run_text_value(*budget, *default_text)
                                               : Value::string(*default_text));
    return Value::object(std::move(record));
}

// Non-object parameters count as required; for (a, b = 2) the count is 1.
std::size_t count_required_params(const Array& params) {
    std::size_t required = 0;
    for (const Value& param : params)
        if (!param.is_object() || !param.has("default")) ++required;
    return required;
}

// A parameter with no type, or a non-string type, accepts every argument.
bool is_arg_of_param_type(const Value& param, const Value& argument) {
    const Value* type = param.get("type");
    if (!type || !type->is_string()) return true;
    // The alternatives of a union; a bar inside a literal type joins none.
    for (std::string_view raw : split_top_level(type->text(), '|')) {
        std::string_view piece = trim(raw);
        if (!piece.empty() && type_piece_accepts(ascii_lower(piece), argument)) return true;
    }
    return false;
}

std::optional<Value> make_lambda(std::string_view text, const Scope& scope) {
    // A quick test before any parsing: text with no arrow is no lambda.
    if (text.find("->") == std::string_view::npos) return std::nullopt;
    text = strip_outer_parens(trim(text));
    auto arrow = split_lambda_arrow(text);
    if (!arrow) return std::nullopt;
    std::string_view params_text = trim(arrow->before);
    // The parameters must be bracketed as a whole, so "x -> x" is refused and "(x) -> x" accepted.
    if (params_text.empty() || params_text.front() != '(' || params_text.back() != ')')
        return std::nullopt;
    auto close = find_matching_bracket(params_text, 0, '(', ')');
    if (!close || *close != params_text.size() - 1) return std::nullopt;
    Array params;
    for (std::string_view piece : split_top_level(strip_outer_parens(params_text), ',')) {
        if (trim(piece).empty()) continue;
        auto param = parse_parameter(piece, &scope.budget());
        // A bad parameter makes the text no lambda value rather than an error.
        if (!param) return std::nullopt;
        params.push_back(std::move(*param));
    }
    ObjectMap lambda;
    lambda.append_unique(std::string(kLambdaKey), Value::boolean(true));
    lambda.append_unique("params", Value::array(std::move(params)));
    // A body within the run's stable texts is the run's held copy of it, so
    // its texts, evaluated at every call, are known by address.
    lambda.append_unique("body", run_text_value(scope.budget(), trim(arrow->after)));
    // The defining scope is kept in the value and laid over the caller's scope at each call.
    lambda.append_unique("captures", scope.as_value());
    return Value::object(std::move(lambda));
}

// Binds arguments to parameters by position; a missing argument takes its default, evaluated in
// the scope bound so far, so for (a, b = a + 1) called with 1, b is 2.
EvalResult<Scope> bind_parameters(const Array& params, std::span<const Value> arguments,
                                  const Value& payload, Scope scope, const ParamErrors& errors) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Value& param = params[i];
        // A parameter that is not an object, or has no string name, is a parse error built from
        // the given texts.
        if (!param.is_object())
            return unplaced_parse_error(std::string(errors.not_an_object) +
                                        std::string(errors.subject));
        const Value* name = param.get("name");
        if (!name || !name->is_string())
            return unplaced_parse_error(std::string(errors.no_name) + std::string(errors.subject));
        if (i < arguments.size()) {
            scope = scope.bind(std::string(name->text()), arguments[i]);
            continue;
        }
        const Value* default_text = param.get("default");
        // A missing argument with no default leaves its name unbound; extra arguments are not
        // looked at here.
        if (!default_text || !default_text->is_string()) continue;
        LORVEX_TRY(Value value, eval_expression(default_text->text(), payload, scope));
        scope = scope.bind(std::string(name->text()), std::move(value));
    }
    return scope;
}

// What a lambda value's record says about a call, read once for the lambda
// a run calls again and again (a recursion through a lambda, a callback):
// its parameters, all untyped records with names, and its body.
struct LambdaShape {
    Value held;
    const Array* params = nullptr;
    const Value* body = nullptr;
    const Value* captures = nullptr;
    std::size_t required = 0;
    // The parameter names, in order, for binding by position.
    std::vector<std::string> names;
};

namespace {

// Reads a lambda's shape once and caches it in the budget, keyed by node identity; values without
// a node identity are not cached.
std::shared_ptr<LambdaShape> plain_lambda_shape(const Value& callee, EvalBudget& budget) {
    const void* id = callee.node_identity();
    if (!id) return nullptr;
    // The same node as the cached shape reuses it without reading the record again.
    if (budget.lambda_shape && budget.lambda_shape->held.node_identity() == id)
        return budget.lambda_shape;
    const Value* params = callee.get("params");
    const Value* body = callee.get("body");
    if (!params || !params->is_array() || !body || !body->is_string()) return nullptr;
    auto shape = std::make_shared<LambdaShape>();
    for (const Value& param : params->as_array()) {
        const Value* name = param.is_object() ? param.get("name") : nullptr;
        // Any typed parameter gives no shape, so typed lambdas always take the checked path.
        if (!name || !name->is_string() || param.has("type")) return nullptr;
        shape->names.emplace_back(name->text());
    }
    shape->held = callee;
    // Pointers are taken from the held copy, so they stay valid after the caller's value is gone.
    shape->params = &shape->held.get("params")->as_array();
    shape->body = shape->held.get("body");
    shape->captures = shape->held.get("captures");
    shape->required = count_required_params(*shape->params);
    // The new shape replaces the cached one, so only the lambda read last is cached.
    budget.lambda_shape = shape;
    return shape;
}

}  // namespace

// Evaluates the argument texts left to right, stopping at the first error; up to kInPlace values
// are stored in place, and any more are all kept in the spilled vector.
EvalResult<void> ArgumentValues::evaluate(const CallArguments& args, const Value& payload,
                                          const Scope& scope) {
    if (args.arguments.size() > kInPlace) spilled_.reserve(args.arguments.size());
    for (std::string_view text : args.arguments) {
        LORVEX_TRY(Value value, eval_expression(text, payload, scope));
        if (args.arguments.size() > kInPlace)
            spilled_.push_back(std::move(value));
        else
            in_place_[size_++] = std::move(value);
    }
    return {};
}

// Empty when the callee is not a lambda value; otherwise the result of its body under the bound
// scope.
std::optional<EvalResult<Value>> call_lambda(const Value& callee, const CallArguments& args,
                                             const Value& payload, const Scope& caller) {
    std::optional<EvalResult<BoundCall>> bound = bind_lambda_call(callee, args, payload, caller);
    if (!bound) return std::nullopt;
    if (!*bound) return fail(std::move(*bound).error());
    // The body is held for the call: its views point into it.
    const BoundCall& call = **bound;
    return eval_expression(call.body.text(), payload, call.scope);
}

std::optional<EvalResult<BoundCall>> bind_lambda_call(const Value& callee,
                                                      const CallArguments& args,
                                                      const Value& payload, const Scope& caller) {
    // The lambda the run read last is known to be one by its node alone.
    const LambdaShape* last = caller.budget().lambda_shape.get();
    // A callee with the cached shape's node identity is a lambda without its marker key being
    // looked up.
    const bool known_lambda = last && callee.node_identity() &&
                              last->held.node_identity() == callee.node_identity();
    if (!known_lambda && (!callee.is_object() || !callee.has(kLambdaKey))) return std::nullopt;
    // Held for the call: its arguments may call another lambda, which the
    // run then reads in its place.
    if (const std::shared_ptr<LambdaShape> shape = plain_lambda_shape(callee, caller.budget());
        shape && args.arguments.size() == shape->names.size()) {
        const LambdaShape& known = *shape;
        ArgumentValues values;
        if (auto evaluated = values.evaluate(args, payload, caller); !evaluated)
            return fail(std::move(evaluated).error());
        // Captures, when present, are laid over the caller's scope.
        Scope scope = known.captures && known.captures->is_object() ? Scope(*known.captures, caller)
                                                                    : caller;
        bind_each(scope, known.names, values.view_mutable());
        return BoundCall{*known.body, std::move(scope)};
    }
    const Value* params = callee.get("params");
    if (!params || !params->is_array()) return unplaced_parse_error("invalid lambda parameters");
    const Value* body = callee.get("body");
    if (!body || !body->is_string()) return unplaced_parse_error("invalid lambda body");
    ArgumentValues values;
    if (auto evaluated = values.evaluate(args, payload, caller); !evaluated)
        return fail(std::move(evaluated).error());
    std::span<const Value> arguments = values.view();
    const Array& declared = params->as_array();
    // For (a, b = 2) one or two arguments fit, while none or three do not.
    bool fits =
        count_required_params(declared) <= arguments.size() && arguments.size() <= declared.size();
    for (std::size_t i = 0; fits && i < arguments.size(); ++i)
        fits = is_arg_of_param_type(declared[i], arguments[i]);
    // A refused call reports its argument texts, such as "lambda(1, x)".
    if (!fits) return unsupported("lambda(" + join_argument_texts(args.arguments) + ")");
    const Value* captures = callee.get("captures");
    Scope scope = captures && captures->is_object() ? Scope(*captures, caller) : caller;
    // The error texts bind_parameters uses for a bad parameter record.
    static const ParamErrors kLambdaParamErrors{"invalid lambda parameter",
                                                "invalid lambda parameter name"};
    EvalResult<Scope> bound =
        bind_parameters(declared, arguments, payload, std::move(scope), kLambdaParamErrors);
    if (!bound) return fail(std::move(bound).error());
    return BoundCall{*body, std::move(*bound)};
}

}  // namespace lorvex
