// The expression evaluator's entry points. It finds the loosest form a text
// has at top level, cuts the text there and evaluates the pieces by calling
// itself; the order in which it tries the forms is the precedence of the
// language. Declared at the ground so every floor can call back into
// evaluation; the evaluator itself lives in eval/.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scope.hpp"
#include "core/syntax.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

class ObjectPairsBuilder;

// Evaluates one expression text against the run's root payload and a scope.
// The scope is never changed; the first error of any step is the result.
EvalResult<Value> eval_expression(std::string_view text, const Value& payload, const Scope& scope);

// A failure from within `text`, settled as the failure of this text. A text
// that ends inside a string literal cannot be read from that literal on,
// whatever a form then refused in it: that is its parse error. A parse
// error lies at the place an inner text found, while it is within this text
// or a text the run keeps (a header function's body, a lambda's), else at
// this text's first character (a copy made at run time, such as a braceless
// object's braces, lies nowhere).
// `strings_closed`: the caller knows that `text` ends inside no string
// literal (a compiled node scanned its fixed text once), so no scan is due.
void place_failure(EvalError& error, std::string_view text, const EvalBudget& budget,
                   bool strings_closed = false);

// As eval_expression, but a payload or variable path keeps a raw XML element
// object at its last step instead of reducing it to its text.
EvalResult<Value> eval_raw_operand(std::string_view text, const Value& payload, const Scope& scope);

// One step of a fold that may extend its accumulator in place. For a body
// this run has already evaluated whose last operation (through parentheses,
// `do` blocks and calls of header functions and lambda variables) is
// `acc ++ rest`, `acc + rest`, "$(acc)rest", `[acc, rest...] joinBy sep` or
// `{k: acc.k ++ rest}`, `acc`
// being a name bound to the accumulator's own node (or, joined onto,
// `acc default fallback` on an accumulator that is not null): the shape and what
// `rest` gives, every scope of the step let go, so the caller may grow the
// accumulator it holds. Any other body: its whole result.
struct FoldStep {
    // Text: the String's text follows the accumulator's as it is (no `++`
    // meaning, such as a date and a time joining, applies).
    enum class Shape : std::uint8_t { Whole, Concat, Append, Wrapped, Text };
    Shape shape = Shape::Whole;
    Value value;
    // Wrapped: the key of the entry that grows in the object the step builds.
    std::string key;
    // Wrapped: the object's entries in order, the growing one's value left
    // null at `wrapped_at`.
    std::vector<std::pair<Key, Value>> entries = {};
    std::size_t wrapped_at = 0;
    // Concat: what `acc ++ value ++ more...` joins after `value`, in order.
    std::vector<Value> more = {};
};
EvalResult<FoldStep> eval_fold_step(std::string_view body, const Value& payload, Scope scope,
                                    const Value& accumulator);
// For a text this run has already evaluated as an additive operator: where
// it split. None for any other text, or one not evaluated yet.
std::optional<OperatorSplit> known_additive_split(std::string_view text, const Scope& scope);

// For a text this run has evaluated (blanks and outer parentheses
// removed): the form that read it and where that form split it, for a
// caller that compiles the text once rather than reading it per call. The
// pieces are the form's own: `left`/`op`/`right` of an operator, `left` and
// `right` of a keyword split (and of `as`: the value and its types; of an
// index access: base and index; of a match: subject and case block), for
// if-else the condition, then and else
// branch in `left`, `right` and `third`. None for a text not evaluated yet.
struct KnownForm {
    std::string_view form;
    std::string_view left, op, right, third;
};
// The form of a text the scope decides (a name, a path on one).
inline constexpr std::string_view kBindingFormName = "binding";
std::optional<KnownForm> known_form(std::string_view normal, const Scope& scope);
// Whether reading a text as a raw operand (an index access reads its base so)
// is evaluating it, whatever the scope binds.
bool raw_operand_is_evaluation(std::string_view text);
// The two bounds of an index access's brackets read as a range
// (`s[a to b]`); none when they are no range.
std::optional<KnownForm> index_range_split(std::string_view selector);
// A date or time literal travels as its text but is a date value: a format
// does not read it again. Whether the operand of `as` is one, and whether
// its text alone is one.
bool is_date_literal(std::string_view text, const Value& value);
bool is_date_literal_text(std::string_view text);
// The types of an `as` chain after its first "as", each as `as` reads it.
EvalResult<std::vector<std::string_view>> read_as_chain(std::string_view types);

// ---- Compiled bodies ----------------------------------------------------------
// A lambda or header function body that a built-in calls once per item,
// compiled from the decisions the run made evaluating it: each part does
// what evaluating its text does (the same routines, in the same order,
// counting the same values) without reading the text again. Parts the run
// has not evaluated yet, and forms the plan does not serve, are evaluated
// as usual in the scope the general road binds, made only then.
class BodyPlan;
// A name the general road binds for a call, and the argument it takes.
struct BodyPlanName {
    std::string_view name;
    std::size_t slot = 0;
};
// Binds a call's scope exactly as the general road does.
class BodyPlanBinder {
  public:
    virtual Scope bind(const Scope& scope, std::span<const Value> arguments) const = 0;
    // The bits (`Scope::name_bit`) of every name `bind` binds; all of them
    // when a binder cannot tell.
    virtual std::uint64_t name_bits() const { return ~std::uint64_t{0}; }

  protected:
    ~BodyPlanBinder() = default;
};
// `names` in binding order (a later one hides an earlier one of the same
// name); `frame_items` what the general road's binding counts. None when no
// part of the body compiles.
std::shared_ptr<const BodyPlan> compile_body_plan(std::string_view body,
                                                  std::span<const BodyPlanName> names,
                                                  std::uint64_t frame_items, const Scope& scope);
// The plan compiled last for this very body (a text the run keeps) with
// these names, if the scope answers what that compile asked of its own as
// it did; none otherwise.
std::shared_ptr<const BodyPlan> remembered_body_plan(std::string_view body,
                                                     std::span<const BodyPlanName> names,
                                                     std::uint64_t frame_items,
                                                     const Scope& scope);
// Whether a body the run keeps, met again in calls too short to compile it
// (an inner lambda over a few items per record), is now worth compiling so
// that its plan is remembered: true once, at the evaluation that reaches the
// count.
bool short_calls_worth_compiling(std::string_view body, const Scope& scope);
// What evaluating the body in the bound scope gives, errors and counts alike.
// The objects it makes are carved from `arena` when one is given: a caller
// making one per item has their nodes lie together and freed by the block.
EvalResult<Value> run_body_plan(const BodyPlan& plan, std::span<const Value> arguments,
                                const Value& payload, const Scope& scope,
                                const BodyPlanBinder& binder,
                                detail::NodeArena* arena = nullptr);
// The same, where the plan may take an argument's value over at the last
// place that reads it, rather than share it: a value held only there is
// then built on in place (`acc ++ [x]` grows `acc`'s own node), as no one
// else can see it change. `arguments` keeps what the plan did not take.
// Nodes that a caller holds only to remember something of them (a fold's
// bound, their measure): a node held so and by one value besides may still
// be built on in place; the holder lets go of it first and is told after
// whether it only grew at its ends (by `put_in_front` items at its front,
// the rest at its end).
class LentNodes {
  public:
    virtual bool lends(const Value& value) const = 0;
    virtual void let_go(const Value& value) = 0;
    virtual void take_back(const Value& value, bool grew_at_ends_only,
                           std::size_t put_in_front = 0) = 0;
    // The same for a node of `size_before` entries whose only changes were
    // leaves (no array or object): `removed` leaf entries taken out, leaf
    // values put in place of leaves, and leaf entries added at its end. Its
    // measure holds on, less the leaves taken out.
    virtual void take_back_leaves(const Value& value, std::size_t size_before,
                                  std::size_t removed) = 0;

  protected:
    ~LentNodes() = default;
};
EvalResult<Value> run_body_plan_taking(const BodyPlan& plan, std::span<Value> arguments,
                                       const Value& payload, const Scope& scope,
                                       const BodyPlanBinder& binder, LentNodes* lent = nullptr);
// Whether the plan takes the argument of a slot over at some place.
bool body_plan_takes_slot(const BodyPlan& plan, std::size_t slot);
// Whether some part is left to evaluation, and whether the plan reads the
// argument of a slot (a slot it never reads may be left unmade).
bool body_plan_is_partial(const BodyPlan& plan);
// Counts a run of a partial plan, in whichever call it runs (a remembered
// plan serves many): true once, at the run after which the branches the
// compile did not know have likely been evaluated, so a compile knows more.
bool body_plan_due_for_recompile(const BodyPlan& plan);
// Marks the plan a recompile made, so that it is not compiled again.
void body_plan_recompiled(const BodyPlan& plan);
// Whether a fold step of this body, with these arguments, is evaluated
// whole rather than grown in place (eval_fold_step): true only where no
// shape that grows its accumulator can apply.
bool body_plan_folds_whole(const BodyPlan& plan, std::span<const Value> arguments,
                           const Value& accumulator);
bool body_plan_reads_slot(const BodyPlan& plan, std::size_t slot);

// The literal routines with this scope's evaluator and bindings.
EvalResult<std::optional<Value>> eval_interpolated_string(std::string_view text,
                                                          const Value& payload, const Scope& scope);
EvalResult<std::string> eval_object_key(std::string_view text, const Value& payload,
                                        const Scope& scope);

// The object constructor that eval_expression reads `text` as, when it reads
// it as one constructor and nothing else (blanks and outer parentheses
// aside); else none.
std::optional<std::string_view> object_constructor_text(std::string_view text);
// Evaluates such a constructor as eval_expression does, counted alike, but
// leaves its entries in `object` (emptied first) rather than making an
// object of them, so a caller that only reads the entries makes no object
// per call. A value instead when the constructor is evaluated as a whole.
EvalResult<std::optional<Value>> eval_object_constructor_into(std::string_view constructor,
                                                              const Value& payload,
                                                              const Scope& scope,
                                                              ObjectPairsBuilder& object);

// Every U+0020 written as "%20".
std::string percent_encode_spaces(std::string_view text);

// How deep evaluation may nest before a run ends with kTooDeepMessage.
inline constexpr int kMaxEvalDepth = 2000;
inline constexpr std::string_view kTooDeepMessage = "expression nested too deeply";
// Splitting a long text one operand at a time rescans most of it at every
// level, so a chain of many operators costs its depth times its length. Past
// a modest depth, where real scripts hold only short texts, the texts of the
// evaluations in progress may add up to a bounded size only, so such a chain
// ends as quickly as deep brackets do (with the same error).
inline constexpr int kTextCountsFromDepth = 64;
inline constexpr std::size_t kMaxDeepText = std::size_t{16} << 20;

// Counts a text toward the deep-text bound while its evaluation is in
// progress, past the depth from which such texts count.
class DeepTextGuard {
  public:
    DeepTextGuard(EvalBudget& budget, std::size_t size)
        : budget_(budget), size_(budget.depth > kTextCountsFromDepth ? size : 0) {
        budget_.deep_text += size_;
    }
    ~DeepTextGuard() { budget_.deep_text -= size_; }
    DeepTextGuard(const DeepTextGuard&) = delete;
    DeepTextGuard& operator=(const DeepTextGuard&) = delete;

    explicit operator bool() const { return budget_.deep_text <= kMaxDeepText; }

  private:
    EvalBudget& budget_;
    std::size_t size_;
};

// Words whose right operand is a lambda text.
inline constexpr std::array<std::string_view, 40> kLambdaWords = {
    "groupBy",
    "map",
    "pluck",
    "mapObject",
    "filter",
    "filterObject",
    "flatMap",
    "distinctBy",
    "orderBy",
    "reduce",
    "then",
    "onNull",
    "takeWhile",
    "dropWhile",
    "some",
    "every",
    "countCharactersBy",
    "everyCharacter",
    "mapString",
    "someCharacter",
    "substringBy",
    "countBy",
    "maxBy",
    "minBy",
    "sumBy",
    "firstWith",
    "indexWhere",
    "partition",
    "splitWhere",
    "everyEntry",
    "someEntry",
    "readLinesWith",
    "writeLinesWith",
    "scan",
    "mapLeafValues",
    "nodeExists",
    "filterArrayLeafs",
    "filterObjectLeafs",
    "failIf",
    "wait",
};

// Two-operand built-ins written between their evaluated operands; the first
// word of this order that splits a text is taken.
inline constexpr std::array<std::string_view, 36> kInfixValueWords = {
    "contains",
    "appendIfMissing",
    "charCodeAt",
    "countMatches",
    "joinBy",
    "splitBy",
    "startsWith",
    "endsWith",
    "find",
    "match",
    "scan",
    "first",
    "hammingDistance",
    "last",
    "leftPad",
    "levenshteinDistance",
    "prependIfMissing",
    "repeat",
    "remove",
    "rightPad",
    "substringAfter",
    "substringAfterLast",
    "substringBefore",
    "substringBeforeLast",
    "substringEvery",
    "withMaxSize",
    "unwrap",
    "wrapIfMissing",
    "wrapWith",
    "divideBy",
    "zip",
    "splitAt",
    "indexOf",
    "lastIndexOf",
    "readLinesWith",
    "writeLinesWith",
};

inline constexpr std::array<std::string_view, 6> kComparisonOperators = {
    "==", "!=", ">=", "<=", ">", "<"};
inline constexpr std::array<std::string_view, 2> kShiftOperators = {">>", "<<"};
inline constexpr std::array<std::string_view, 4> kAdditiveOperators = {"++", "--", "+", "-"};
inline constexpr std::array<std::string_view, 2> kMultiplicativeOperators = {"*", "/"};

}  // namespace lorvex
