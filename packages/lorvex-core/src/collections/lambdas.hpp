// Lambdas in their two forms: the lambda text that a lambda-taking built-in
// receives unevaluated (parsed again at every call, capturing nothing), and
// the lambda value that a lambda literal evaluates to (parameters and body as
// text, plus the scope of its definition).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/evaluator.hpp"
#include "core/scope.hpp"
#include "core/syntax.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// ---- Lambda text --------------------------------------------------------------

struct LambdaParam {
    std::string_view name;
    std::optional<std::string_view> default_text;
};

// Views into the lambda's source text; nothing is evaluated when it is built.
struct LambdaText {
    std::vector<LambdaParam> params;
    std::string_view body;
};

LambdaText parse_lambda_text(std::string_view text);
std::vector<LambdaParam> parse_lambda_params(std::span<const std::string_view> pieces);

// ---- Fast plans ----------------------------------------------------------------

// A plan computes what evaluating its body computes, without a scope and
// without the evaluator; an item it cannot answer so is evaluated instead.

// A path into a lambda's item (keys and array indexes, possibly none), or the
// lambda's index argument itself. Keys are views into the lambda text.
struct LambdaPathStep {
    std::string_view key;
    std::uint64_t index = 0;
    bool is_index = false;
    // Where the key was last found: the items of one collection mostly hold
    // their keys in one order, so a small object is asked there first.
    mutable std::uint32_t last_place = 0;
};
struct LambdaPath {
    std::string_view text;  // as written, to tell which name it was read from
    bool index_argument = false;
    std::vector<LambdaPathStep> steps;
};

struct PlanPath {
    LambdaPath path;
};
// `upper(path)` or `lower(path)`.
struct PlanCase {
    LambdaPath path;
    bool upper = true;
};
struct PlanCaseDefault {
    LambdaPath path;
    Value literal;
    bool upper = true;
};
struct PlanSumOfMap {
    LambdaPath source;
    LambdaPath item;
};
// A comparison operator and its right operand, a literal number, boolean or
// text without interpolation.
struct PlanTest {
    std::string_view op;
    Value literal;
};
struct PlanFilterMap {
    LambdaPath source;
    LambdaPath filter;
    PlanTest test;
    LambdaPath map;
};
struct PlanCompare {
    LambdaPath path;
    PlanTest test;
};
struct PlanEntry;
struct PlanObjectLiteral {
    std::vector<PlanEntry> entries;
};
struct PlanNotCompilable {};

// The compiled form of a simple lambda body. It holds views into the lambda
// text, so it lives no longer than the built-in call that compiled it.
struct LambdaPlan {
    std::variant<PlanPath, PlanCase, PlanCaseDefault, PlanSumOfMap, PlanFilterMap, PlanCompare,
                 PlanObjectLiteral, PlanNotCompilable>
        form = PlanNotCompilable{};

    bool compiled() const { return !std::holds_alternative<PlanNotCompilable>(form); }
};
struct PlanEntry {
    Key key;  // made once, shared by every object the plan builds
    LambdaPlan plan;
};

// The comparison of an entry's value with a literal, for the predicates of
// the object built-ins.
using EntryPredicatePlan = PlanTest;

std::optional<LambdaPath> parse_lambda_path(std::string_view text, std::string_view item_name,
                                            std::string_view index_name);
// A path whose root is `name` itself ("r", "r.a[0]"): the steps after it,
// for a text the evaluator is known to read as one path, so that a key may
// be any name (one spelled as a word the evaluator splits at included).
std::optional<LambdaPath> parse_named_path(std::string_view text, std::string_view name);
// Key and index steps (".a", "[0]") appended to `path`, keys plain names
// (or `any_name`: names but reserved ones); false for any other text.
bool parse_path_steps(std::string_view rest, LambdaPath& path, bool any_name);
// The value that evaluating the path gives, read in place; none where
// evaluation could read it otherwise (anything but a plain object holding the
// key or an array holding the index).
const Value* read_lambda_path(const LambdaPath& path, const Value& item, const Value& index);
// Refuses bodies whose calls the scope may have rebound.
LambdaPlan compile_lambda_plan(std::string_view body, std::string_view item_name,
                               std::string_view index_name, const Scope& scope);
// Whether running the plan reads the index argument (else any index serves).
bool lambda_plan_reads_index(const LambdaPlan& plan);
// None: the plan cannot tell this item's result, which evaluation gives.
// Counts the frame the evaluated call binds. The objects it makes are carved
// from `arena` when one is given.
std::optional<EvalResult<Value>> run_lambda_plan(const LambdaPlan& plan, const Value& item,
                                                 const Value& index, EvalBudget& budget,
                                                 detail::NodeArena* arena = nullptr);
// The plan of an item lambda under its plan names (the first parameter or
// "$", the second or "$$"); none when its body compiles to no plan.
std::optional<LambdaPlan> compile_item_lambda_plan(const LambdaText& lambda, const Scope& scope);
// An item body of String pieces joined by "++" (paths of keys and
// positions, and string literals), once the run has evaluated it as that: the pieces are read
// directly and joined as "++" joins them. Left to the evaluator (none) when
// a path does not read a String.
struct ConcatPiece {
    std::optional<Value> literal;
    LambdaPath path;
};
std::optional<std::vector<ConcatPiece>> compile_item_concat_plan(const LambdaText& lambda,
                                                                 const Scope& scope);
std::optional<EvalResult<Value>> run_item_concat_plan(const std::vector<ConcatPiece>& pieces,
                                                      const Value& item, EvalBudget& budget);
// Whether the plan reads `item` itself, every path a String.
bool item_concat_plan_serves(const std::vector<ConcatPiece>& pieces, const Value& item);
// A fold body "acc + path" (accumulator name, then a plain path on the item),
// once the run has evaluated it as that: the path, read directly while it
// reads a Number (else none, and the body is evaluated).
std::optional<LambdaPath> compile_fold_sum_plan(const LambdaText& lambda, const Scope& scope);
const Value* read_fold_sum_number(const LambdaPath& path, const Value& item);
// The entry predicate plan of a body "value <op> literal"; none for any other.
std::optional<EntryPredicatePlan> compile_entry_predicate_plan(const LambdaText& lambda);
// The key text and value text of a body "{K: V}" (not trimmed around the ":").
std::optional<TextSplit> split_single_entry_body(std::string_view body);
enum class MapObjectKey { Key, Index, Neither };
MapObjectKey classify_map_object_key(std::string_view body, std::string_view key_name,
                                     std::string_view index_name);
// Whether a lambda's name reads as its binding wherever a plan reads it: not a
// word the evaluator answers before the scope ("payload", literals, keywords).
bool is_plan_name(std::string_view name);
// Whether the evaluator reads the name as a keyword or literal ("payload",
// "null", "if", ...) before it looks in the scope.
bool is_keyword_name(std::string_view name);

// The names an item lambda binds ("$", "$$", then its first two parameters)
// and the argument each takes: the item, then the index (or accumulator).
std::vector<BodyPlanName> item_lambda_names(const LambdaText& lambda);

// "$" = item, "$$" = index, then the first two declared parameters.
Scope bind_item_lambda_scope(const Scope& scope, const Value& item, const Value& index,
                             const LambdaText& lambda);
// "$" = value, "$$" = key, "$$$" = index, then the first three declared parameters.
Scope bind_entry_lambda_scope(const Scope& scope, const Value& value, std::string_view key,
                              const Value& index, const LambdaText& lambda);
// The same with the key as a String already made (one sharing a Key's node).
Scope bind_entry_lambda_scope(const Scope& scope, const Value& value, const Value& key_value,
                              const Value& index, const LambdaText& lambda);
// "$" = leaf value, "$$" = path, then the first two parameters; evaluates the body.
EvalResult<Value> bind_leaf_lambda_scope(const LambdaText& lambda, const Scope& scope,
                                         const Value& value, const Value& path,
                                         const Value& payload);
// Runs the plan when there is one; otherwise binds an item lambda and
// evaluates its body.
EvalResult<Value> invoke_lambda(const LambdaText& lambda, const LambdaPlan* plan,
                                const Scope& scope, const Value& item, const Value& index,
                                const Value& payload);
// Compares the value by the plan when there is one; otherwise binds an entry
// lambda and tells whether its body's result is truthy.
EvalResult<bool> call_entry_predicate(const LambdaText& lambda, const EntryPredicatePlan* plan,
                                      const Scope& scope, const Value& value, std::string_view key,
                                      const Value& index, const Value& payload);
// One invocation of the lambda text with the value as "$" and index 0.
EvalResult<Value> apply_then_or_on_null(const Value& value, std::string_view lambda_text,
                                        const Value& payload, const Scope& scope);

// ---- Lambda values and parameters -------------------------------------------------

// {"name", "type" when written and non-empty, "default" whenever "=" was written}.
// With the run's `budget`, a default within its stable texts is the run's
// held copy (`run_text_value`), so a place in it traces back to the script.
EvalResult<Value> parse_parameter(std::string_view text, EvalBudget* budget = nullptr);
std::size_t count_required_params(const Array& params);
bool is_arg_of_param_type(const Value& param, const Value& argument);

// The lambda value of a literal "(params) -> body", capturing the scope in
// O(1); none when the text is no lambda literal.
std::optional<Value> make_lambda(std::string_view text, const Scope& scope);

// A call's arguments, evaluated first to last in the caller's scope; most
// calls have a few, which are kept in place.
class ArgumentValues {
  public:
    EvalResult<void> evaluate(const CallArguments& args, const Value& payload, const Scope& scope);
    std::span<const Value> view() const {
        return size_ ? std::span<const Value>(in_place_.data(), size_) : std::span<const Value>(spilled_);
    }
    Value& operator[](std::size_t i) { return size_ ? in_place_[i] : spilled_[i]; }
    std::span<Value> view_mutable() {
        return size_ ? std::span<Value>(in_place_.data(), size_) : std::span<Value>(spilled_);
    }

  private:
    static constexpr std::size_t kInPlace = 4;
    std::array<Value, kInPlace> in_place_;
    std::size_t size_ = 0;
    std::vector<Value> spilled_;
};

// Binds each name to its value in order, two to a frame, each counted as a
// frame of its own; values are moved from unless they are const.
template <class V>
void bind_each(Scope& scope, const std::vector<std::string>& names, std::span<V> values) {
    std::size_t i = 0;
    for (; i + 1 < values.size(); i += 2)
        scope = scope.bind(names[i], std::move(values[i]), names[i + 1], std::move(values[i + 1]));
    if (i < values.size()) scope = scope.bind(names[i], std::move(values[i]));
}

// A call bound but not run: the body text (held by `body`) and the scope it
// runs in, its arguments moved into that scope's frames.
struct BoundCall {
    Value body;
    Scope scope;
};

// Calls the value bound to a callee name when it is a lambda value; none
// when it is not one (nothing was evaluated then).
std::optional<EvalResult<Value>> call_lambda(const Value& callee, const CallArguments& args,
                                             const Value& payload, const Scope& caller);
// The same call bound as `call_lambda` binds it, for a caller that runs the
// body itself (a fold step that goes on into it).
std::optional<EvalResult<BoundCall>> bind_lambda_call(const Value& callee,
                                                      const CallArguments& args,
                                                      const Value& payload, const Scope& caller);

// Messages of malformed parameter lists; a lambda and a header function
// report them in their own words.
// Views, made into text only on error: a call binds its parameters often.
struct ParamErrors {
    std::string_view not_an_object;
    std::string_view no_name;
    // Named after each message (a header function's name).
    std::string_view subject = {};
};

// Binds parameters in order into `scope`: a parameter at a position below the
// argument count takes its argument, a later one its "default" text
// evaluated in the scope bound so far, or stays unbound.
EvalResult<Scope> bind_parameters(const Array& params, std::span<const Value> arguments,
                                  const Value& payload, Scope scope, const ParamErrors& errors);

}  // namespace lorvex
