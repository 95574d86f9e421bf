// The order of forms below is the precedence of the language: each form
// either answers "not mine" or decides the result, and the first form that
// applies wins. Errors of a form that applied are final.
#include "core/evaluator.hpp"

#include <algorithm>
#include <optional>

#include "builtins/calls.hpp"
#include "collections/lambdas.hpp"
#include "eval/constructors.hpp"
#include "eval/do_using.hpp"
#include "eval/index_selection.hpp"
#include "core/literals.hpp"
#include "eval/match.hpp"
#include "eval/namespaces.hpp"
#include "eval/run_cache.hpp"
#include "eval/selectors.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "eval/update.hpp"
#include "core/utf8.hpp"
#include "eval/coercions.hpp"
#include "ops/fallbacks.hpp"
#include "builtins/functions.hpp"
#include "builtins/reflection.hpp"
#include "builtins/type_predicates.hpp"
#include "core/entries.hpp"
#include "eval/declarations.hpp"
#include "ops/operators.hpp"
#include "ops/regex.hpp"
#include "eval/shift.hpp"
#include "ops/type_aliases.hpp"
#include "types/type_test.hpp"

namespace lorvex {

namespace {

struct FormInput {
    std::string_view text;  // trimmed, outer parentheses removed, never empty
    const Value& payload;
    const Scope& scope;
    // The run's decision about this text: an operator form reads its split
    // from here when known, else leaves it here to be remembered.
    FormDecision* decision = nullptr;
    // What the run keeps about this text at its address, when it lies in the
    // run's stable texts.
    StableEval* stable = nullptr;
};

using FormResult = std::optional<EvalResult<Value>>;

struct EvalForm {
    std::string_view name;
    FormResult (*try_eval)(const FormInput& in);
};

EvalResult<Value> eval(std::string_view text, const FormInput& in) {
    return eval_expression(text, in.payload, in.scope);
}

// The scalars that operators make are values built like any other: a
// recursion that only computes with them is bounded by them too. One
// increment, checked at the next step.
template <class T>
T made(const FormInput& in, T result) {
    ++in.scope.budget().items_built;
    return result;
}

FormResult boolean(const FormInput& in, bool b) {
    return made(in, FormResult(Value::boolean(b)));
}

// The scanners below walk the whole text; a keyword, word or operator that
// does not even occur in it as plain text cannot split it, so a plain search
// answers most texts first (the results are the scanners' own).
std::optional<TextSplit> keyword_split(std::string_view text, std::string_view keyword) {
    if (text.find(keyword) == std::string_view::npos) return std::nullopt;
    return split_once_top_level_keyword(text, keyword);
}

// The range operator "to", past any "to" with nothing on its left: there the
// word is an operand, a name such as a variable called "to"
// (`from as Number to to as Number`).
std::optional<TextSplit> range_split(std::string_view text) {
    for (std::size_t from = 0; from < text.size();) {
        auto split = keyword_split(text.substr(from), "to");
        if (!split) return std::nullopt;
        if (!split->before.empty()) {
            std::size_t before_end = static_cast<std::size_t>(
                split->before.data() + split->before.size() - text.data());
            return TextSplit{trim(text.substr(0, before_end)), split->after};
        }
        if (split->after.empty()) return std::nullopt;
        from = static_cast<std::size_t>(split->after.data() - text.data());
    }
    return std::nullopt;
}

// A word list with the set of its first characters, built once.
template <std::size_t N>
struct WordList {
    constexpr explicit WordList(const std::array<std::string_view, N>& list) : words(list) {
        for (std::string_view word : list) first[static_cast<unsigned char>(word[0]) & 0x7F] = true;
    }
    std::array<std::string_view, N> words;
    std::array<bool, 128> first{};
};

constexpr WordList kLambdaWordList(kLambdaWords);
constexpr WordList kInfixValueWordList(kInfixValueWords);

// A word operator splits only where a blank precedes it (its left side is
// never empty); a text without one has no word operator at all.
bool holds_blank(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == ' ' || (u >= '\t' && u <= '\r') || u >= 0x80) return true;
    }
    return false;
}

// The words of a list, in list order, found right after a blank: the only
// ones that could split the text.
template <std::size_t N>
std::size_t candidate_words(std::string_view text, const WordList<N>& list,
                            std::array<std::string_view, N>& out) {
    if (!holds_blank(text)) return 0;
    std::array<bool, N> seen{};
    bool non_ascii = false;
    for (std::size_t p = 1; p < text.size(); ++p) {
        unsigned char before = static_cast<unsigned char>(text[p - 1]);
        non_ascii = non_ascii || before >= 0x80;
        if (!(before == ' ' || (before >= '\t' && before <= '\r'))) continue;
        unsigned char c = static_cast<unsigned char>(text[p]);
        if (c >= 0x80 || !list.first[c]) continue;
        for (std::size_t i = 0; i < N; ++i)
            if (!seen[i] && list.words[i][0] == text[p] &&
                text.substr(p).starts_with(list.words[i]))
                seen[i] = true;
    }
    // With blanks beyond ASCII about, every word the text holds at all is kept.
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (seen[i] || (non_ascii && text.find(list.words[i]) != std::string_view::npos))
            out[count++] = list.words[i];
    return count;
}

template <std::size_t N>
std::optional<OperatorSplit> word_split(std::string_view text, const WordList<N>& list,
                                        bool allow_paren) {
    std::array<std::string_view, N> present;
    std::size_t count = candidate_words(text, list, present);
    if (count == 0) return std::nullopt;
    return split_last_top_level_word_operator(
        text, std::span<const std::string_view>(present.data(), count), allow_paren);
}

std::optional<OperatorSplit> word_split(std::string_view text, const std::string_view& word,
                                        bool allow_paren) {
    if (text.find(word, 1) == std::string_view::npos) return std::nullopt;
    return split_last_top_level_word_operator(text, std::span<const std::string_view>(&word, 1),
                                              allow_paren);
}

bool lies_within(std::string_view text, std::string_view piece) {
    return piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size();
}

// Keeps a two-part split of the form's text in its decision, for the next
// evaluation of the same text, when both parts lie within it.
void remember_split(FormDecision* decision, std::string_view text, const TextSplit& split) {
    if (!decision || !lies_within(text, split.before) || !lies_within(text, split.after)) return;
    decision->split_known = true;
    decision->left = text_range_in(text, split.before);
    decision->right = text_range_in(text, split.after);
}

// An operator split of the form's text, remembered for the run: the split a
// form finds is a function of the text alone.
template <class Split>
std::optional<OperatorSplit> remembered_split(const FormInput& in, Split split) {
    FormDecision* decision = in.decision;
    if (decision && decision->split_known)
        return OperatorSplit{decision->left.in(in.text), decision->op.in(in.text),
                             decision->right.in(in.text)};
    std::optional<OperatorSplit> found = split(in.text);
    if (found && decision && lies_within(in.text, found->left) &&
        lies_within(in.text, found->right)) {
        // The operator a split names is the operator table's own text: find
        // the same characters in the gap between the operands.
        const char* gap_begin = found->left.data() + found->left.size();
        if (found->right.data() < gap_begin) return found;
        std::string_view gap(gap_begin, static_cast<std::size_t>(found->right.data() - gap_begin));
        std::size_t at = gap.find(found->op);
        if (at == std::string_view::npos) return found;
        found->op = gap.substr(at, found->op.size());
        decision->split_known = true;
        decision->left = text_range_in(in.text, found->left);
        decision->op = text_range_in(in.text, found->op);
        decision->right = text_range_in(in.text, found->right);
    }
    return found;
}

template <std::size_t N>
std::optional<OperatorSplit> operator_split(std::string_view text,
                                            const std::array<std::string_view, N>& ops) {
    bool any = false;
    for (std::string_view op : ops) any = any || text.find(op) != std::string_view::npos;
    if (!any) return std::nullopt;
    return split_last_top_level_operator(text,
                                         std::span<const std::string_view>(ops.data(), ops.size()));
}

constexpr std::string_view kWithWord = "with";
constexpr std::string_view kMatchesWord = "matches";
constexpr std::string_view kModWord = "mod";
constexpr std::string_view kPowWord = "pow";

// ---- The forms, in order ---------------------------------------------------------

FormResult try_do_block(const FormInput& in) {
    std::string_view t = in.text;
    if (t.size() >= 3 && t.starts_with("do") && (t[2] == ' ' || t[2] == '{'))
        return eval_do_block(t, in.payload, in.scope);
    return std::nullopt;
}

FormResult try_using(const FormInput& in) {
    std::string_view t = in.text;
    if (t.size() >= 6 && (t.starts_with("using ") || t.starts_with("using(")))
        return eval_using(t, in.payload, in.scope);
    return std::nullopt;
}

FormResult try_literal(const FormInput& in) {
    if (auto value = parse_scalar_literal(in.text)) return std::move(*value);
    return std::nullopt;
}

FormResult try_tree_path_kind(const FormInput& in) {
    std::string_view t = in.text;
    if (t == "ARRAY_TYPE" || t == "VALUE_TYPE" || t == "OBJECT_TYPE" || t == "ATTRIBUTE_TYPE")
        return Value::string(t);
    return std::nullopt;
}

FormResult try_not(const FormInput& in) {
    if (!in.text.starts_with("not ")) return std::nullopt;
    LORVEX_TRY(Value value, eval(in.text.substr(4), in));
    return boolean(in, !value.truthy());
}

// Where an if-else splits, remembered for the run as an operator split is
// (condition, then branch, else branch in the three ranges).
std::optional<IfElseSplit> if_else_split(const FormInput& in) {
    FormDecision* decision = in.decision;
    if (decision && decision->split_known)
        return IfElseSplit{decision->left.in(in.text), decision->op.in(in.text),
                           decision->right.in(in.text)};
    auto split = split_if_else(in.text);
    if (split && decision && lies_within(in.text, split->condition) &&
        lies_within(in.text, split->then_branch) && lies_within(in.text, split->else_branch)) {
        decision->split_known = true;
        decision->left = text_range_in(in.text, split->condition);
        decision->op = text_range_in(in.text, split->then_branch);
        decision->right = text_range_in(in.text, split->else_branch);
    }
    return split;
}

FormResult try_if_else(const FormInput& in) {
    auto split = if_else_split(in);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value condition, eval(split->condition, in));
    return eval(condition.truthy() ? split->then_branch : split->else_branch, in);
}

// Where a text splits into a match's subject and cases, remembered for the run.
std::optional<TextSplit> match_split(const FormInput& in) {
    FormDecision* decision = in.decision;
    if (decision && decision->split_known)
        return TextSplit{decision->left.in(in.text), decision->right.in(in.text)};
    auto split = split_match_expression(in.text);
    if (split) remember_split(decision, in.text, *split);
    return split;
}

FormResult try_match(const FormInput& in) {
    auto split = match_split(in);
    if (!split) return std::nullopt;
    return eval_match(split->before, split->after, in.payload, in.scope);
}

FormResult try_lambda_literal(const FormInput& in) {
    if (auto lambda = make_lambda(in.text, in.scope)) return std::move(*lambda);
    return std::nullopt;
}

FormResult try_default(const FormInput& in) {
    auto split = keyword_split(in.text, "default");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->before, in));
    if (!script_face(left).is_null()) return left;
    return eval(split->after, in);
}

// The right side's error becomes a failed try record: a value, not an error.
FormResult try_or_else_try(const FormInput& in) {
    auto split = keyword_split(in.text, "orElseTry");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->before, in));
    if (!left.is_object()) return make_try_success(std::move(left));
    if (is_try_success(left)) return left;
    EvalResult<Value> right = eval(split->after, in);
    if (!right) return make_or_else_try_failure(right.error(), split->after);
    return make_try_success(std::move(*right));
}

FormResult try_or_else(const FormInput& in) {
    auto split = keyword_split(in.text, "orElse");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->before, in));
    if (is_try_success(left)) {
        const Value* result = ObjectPairsView(left).find("result");
        return result ? *result : Value::null();
    }
    if (left.is_object()) return eval(split->after, in);
    return left;
}

FormResult try_braceless_object(const FormInput& in) {
    if (in.text.find(':') == std::string_view::npos) return std::nullopt;
    auto colon = split_once_top_level_char(in.text, ':');
    if (!colon) return std::nullopt;
    auto word = word_split(in.text, kLambdaWordList, true);
    if (word && word->left.size() < colon->before.size())
        return apply_lambda_builtin(word->left, word->op, word->right, in.payload, in.scope);
    std::string wrapped = "{" + std::string(in.text) + "}";
    EvalResult<Value> result = eval_object_constructor(wrapped, in.payload, in.scope);
    // A place in the braced copy is the same place in the text.
    if (!result && result.error().at >= wrapped.data() + 1 &&
        result.error().at <= wrapped.data() + wrapped.size() - 1)
        result.error().at = in.text.data() + (result.error().at - wrapped.data() - 1);
    return result;
}

FormResult try_update(const FormInput& in) {
    auto split = keyword_split(in.text, "update");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value target, eval(split->before, in));
    return eval_update_expression(std::move(target), split->after, in.payload, in.scope);
}

EvalResult<Value> eval_additive(const OperatorSplit& split, const FormInput& in) {
    EvalResult<Value> left = split.op == "--" ? eval_raw_operand(split.left, in.payload, in.scope)
                                              : eval(split.left, in);
    if (!left) return left;
    LORVEX_TRY(Value right, eval(split.right, in));
    return made(in, apply_additive_operator(*left, split.op, right, &in.scope.budget()));
}

FormResult try_concat_around_lambda(const FormInput& in) {
    if (in.text.find("++") == std::string_view::npos &&
        in.text.find("--") == std::string_view::npos)
        return std::nullopt;
    auto split = split_concat_operator(in.text);
    if (!split) return std::nullopt;
    if (!word_split(split->left, kLambdaWordList, true) &&
        !word_split(split->right, kLambdaWordList, true))
        return std::nullopt;
    return eval_additive(*split, in);
}

FormResult try_lambda_builtin(const FormInput& in) {
    auto split = remembered_split(
        in, [](std::string_view text) { return word_split(text, kLambdaWordList, true); });
    if (!split) return std::nullopt;
    return apply_lambda_builtin(split->left, split->op, split->right, in.payload, in.scope);
}

// The selector of a mask: field("name"), or a String field name or an integer index.
EvalResult<MaskSelector> eval_mask_field(std::string_view text, const FormInput& in) {
    text = trim(text);
    if (auto call = split_function_call(text);
        call && call->callee == "field" && call->arguments.size() == 1) {
        LORVEX_TRY(Value name, eval(call->arguments[0], in));
        LORVEX_TRY(std::string field, to_text_within_bound(name));
        return MaskSelector(std::move(field));
    }
    LORVEX_TRY(Value selector, eval(text, in));
    return mask_selector_from_value(selector);
}

FormResult try_mask(const FormInput& in) {
    auto split = keyword_split(in.text, "mask");
    if (!split) return std::nullopt;
    auto with = keyword_split(split->after, "with");
    if (!with) return parse_error_at("mask expression missing with in " + std::string(in.text),
                              in.text);
    LORVEX_TRY(Value value, eval(split->before, in));
    LORVEX_TRY(MaskSelector selector, eval_mask_field(with->before, in));
    LORVEX_TRY(Value replacement, eval(with->after, in));
    // The mask rebuilds the whole value, every copy of a shared node apart.
    LORVEX_CHECK(charge_walk(in.scope.budget(), value));
    return apply_mask(value, selector, replacement, false);
}

FormResult try_call_form_replace(const FormInput& in) {
    auto split = word_split(in.text, kWithWord, true);
    if (!split) return std::nullopt;
    auto call = split_function_call(split->left);
    if (!call || call->callee != "replace" || call->arguments.size() != 2) return std::nullopt;
    LORVEX_TRY(Value text, eval(call->arguments[0], in));
    LORVEX_TRY(Value pattern, eval(call->arguments[1], in));
    LORVEX_TRY(Value replacement, eval(split->right, in));
    return eval_replace_with(text, pattern, replacement);
}

FormResult try_infix_replace(const FormInput& in) {
    auto split = keyword_split(in.text, "replace");
    if (!split) return std::nullopt;
    auto with = word_split(split->after, kWithWord, true);
    if (!with) return parse_error_at("replace expression missing with in " + std::string(in.text),
                              in.text);
    LORVEX_TRY(Value text, eval(split->before, in));
    LORVEX_TRY(Value pattern, eval(with->left, in));
    LORVEX_TRY(Value replacement, eval(with->right, in));
    return eval_replace_with(text, pattern, replacement);
}

FormResult try_or(const FormInput& in) {
    auto split = keyword_split(in.text, "or");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->before, in));
    if (left.truthy()) return boolean(in, true);
    LORVEX_TRY(Value right, eval(split->after, in));
    return boolean(in, right.truthy());
}

FormResult try_and(const FormInput& in) {
    auto split = keyword_split(in.text, "and");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->before, in));
    if (!left.truthy()) return boolean(in, false);
    LORVEX_TRY(Value right, eval(split->after, in));
    return boolean(in, right.truthy());
}

FormResult try_bang(const FormInput& in) {
    if (!in.text.starts_with('!')) return std::nullopt;
    LORVEX_TRY(Value value, eval(in.text.substr(1), in));
    return boolean(in, !value.truthy());
}

EvalResult<Value> coerce_by_type_text(const Value& value, std::string_view type,
                                      const FormInput& in, bool date_value = false) {
    std::string_view written = trim(type);
    LORVEX_TRY(std::string expanded, expand_type_alias(written, in.scope));
    return coerce_as_written(value, expanded, written, in.scope.budget(), date_value);
}

}  // namespace

bool is_date_literal(std::string_view text, const Value& value) {
    return is_date_literal_text(text) && value.is_string();
}

bool is_date_literal_text(std::string_view text) {
    text = strip_outer_parens(trim(text));
    return text.size() > 2 && text.front() == '|' && text.find('|', 1) == text.size() - 1;
}

namespace {

// "as" binds tighter than every operator tried after it: where one of them
// splits the text (the scanners pass over types), it splits first, so each
// operand with its "as" is evaluated on its own.
bool looser_operator_splits(std::string_view text) {
    if (auto additive = operator_split(text, kAdditiveOperators))
        if (!(additive->op == "-" && additive->right.starts_with('>'))) return true;
    return range_split(text) || keyword_split(text, "is") ||
           word_split(text, kMatchesWord, true) || word_split(text, kModWord, false) ||
           word_split(text, kPowWord, false) || operator_split(text, kShiftOperators) ||
           operator_split(text, kComparisonOperators) ||
           operator_split(text, kMultiplicativeOperators) ||
           word_split(text, kInfixValueWordList, true);
}

// One type of an `as` chain and the types after it, when another "as" follows.
struct AsStep {
    std::string_view type;
    std::optional<std::string_view> next;
};

// A type ends the chain or another "as" follows it; anything else after it
// is refused rather than dropped.
EvalResult<AsStep> read_as_step(std::string_view types) {
    TextSplit type = split_leading_type(types);
    if (type.before.empty()) {
        if (type.after.empty())
            return parse_error_at("missing type after as", types.substr(types.size()));
        return parse_error_at("expected a type after as, found " + std::string(type.after),
                              type.after);
    }
    if (type.after.empty()) return AsStep{type.before, std::nullopt};
    std::string_view rest = type.after;
    if (rest.starts_with("as") && (rest.size() == 2 || whitespace_length_at(rest, 2) > 0))
        return AsStep{type.before, trim(rest.substr(2))};
    return parse_error_at(
        "unexpected " + std::string(rest) + " after type " + std::string(type.before), rest);
}

// Where the text splits at its first "as", when no looser form splits it;
// remembered for the run, since that is a function of the text alone.
std::optional<TextSplit> as_split(const FormInput& in) {
    FormDecision* decision = in.decision;
    if (decision && decision->split_known)
        return TextSplit{decision->left.in(in.text), decision->right.in(in.text)};
    auto split = keyword_split(in.text, "as");
    if (!split || looser_operator_splits(in.text)) return std::nullopt;
    remember_split(decision, in.text, *split);
    return split;
}

FormResult try_as(const FormInput& in) {
    auto split = as_split(in);
    if (!split) return std::nullopt;
    // The whole chain is read before anything is evaluated.
    for (std::optional<std::string_view> types = split->after; types;) {
        LORVEX_TRY(AsStep step, read_as_step(*types));
        types = step.next;
    }
    LORVEX_TRY(Value value, eval(split->before, in));
    bool date_value = is_date_literal(split->before, value);
    for (std::optional<std::string_view> types = split->after; types;) {
        if (!keep_running(in.scope.budget())) return unsupported(std::string(kInterruptedMessage));
        LORVEX_TRY(AsStep step, read_as_step(*types));
        LORVEX_TRY(value, coerce_by_type_text(value, step.type, in, date_value));
        date_value = names_date_type(step.type);
        types = step.next;
    }
    return value;
}

FormResult try_to(const FormInput& in) {
    auto split = range_split(in.text);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value from, eval(split->before, in));
    LORVEX_TRY(Value to, eval(split->after, in));
    return make_range(from, to, &in.scope.budget());
}

FormResult try_matches(const FormInput& in) {
    auto split = word_split(in.text, kMatchesWord, true);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->left, in));
    LORVEX_TRY(Value right, eval(split->right, in));
    return apply_matches_operator(left, right);
}

FormResult try_mod_pow(const FormInput& in) {
    auto split = word_split(in.text, kModWord, false);
    if (!split) split = word_split(in.text, kPowWord, false);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->left, in));
    LORVEX_TRY(Value right, eval(split->right, in));
    return made(in, call_binary_builtin(split->op, left, right, &in.scope.budget()));
}

FormResult try_shift(const FormInput& in) {
    auto split = operator_split(in.text, kShiftOperators);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->left, in));
    LORVEX_TRY(Value right, eval(split->right, in));
    return apply_shift_operator(left, split->op, right);
}

FormResult try_is(const FormInput& in) {
    auto split = keyword_split(in.text, "is");
    if (!split) return std::nullopt;
    LORVEX_TRY(Value value, eval(split->before, in));
    LORVEX_TRY(bool matches, is_value_of_type(value, split->after, in.scope));
    return boolean(in, matches);
}

using BinaryOperator = EvalResult<Value> (*)(const Value&, std::string_view, const Value&);

// A symbol operator whose two operands are evaluated left first.
template <std::size_t N>
FormResult eval_binary_operator(const FormInput& in, const std::array<std::string_view, N>& operators,
                                BinaryOperator apply) {
    auto split = remembered_split(
        in, [&](std::string_view text) { return operator_split(text, operators); });
    if (!split) return std::nullopt;
    LORVEX_TRY(Value left, eval(split->left, in));
    LORVEX_TRY(Value right, eval(split->right, in));
    return made(in, apply(left, split->op, right));
}

FormResult try_comparison(const FormInput& in) {
    return eval_binary_operator(in, kComparisonOperators, compare_by_operator);
}

FormResult try_additive(const FormInput& in) {
    auto split = remembered_split(
        in, [](std::string_view text) { return operator_split(text, kAdditiveOperators); });
    if (!split) return std::nullopt;
    return eval_additive(*split, in);
}

FormResult try_multiplicative(const FormInput& in) {
    return eval_binary_operator(in, kMultiplicativeOperators, apply_multiplicative_operator);
}

FormResult try_infix_value_builtin(const FormInput& in) {
    std::array<std::string_view, kInfixValueWords.size()> present;
    std::size_t count = candidate_words(in.text, kInfixValueWordList, present);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view& word = present[i];
        auto split = split_last_top_level_word_operator(
            in.text, std::span<const std::string_view>(&word, 1), true);
        if (!split) continue;
        LORVEX_TRY(Value left, eval(split->left, in));
        LORVEX_TRY(Value right, eval(split->right, in));
        return call_infix_value_word(word, nullptr, left, right, &in.scope.budget());
    }
    return std::nullopt;
}

// A leading minus negates its own operand: it is tried only once no binary
// operator splits the text, so "-1 + 2" is (-1) + 2 and "1 - -1" is 2.
FormResult try_leading_minus(const FormInput& in) {
    std::string_view t = in.text;
    if (!t.starts_with('-') || (t.size() > 1 && t[1] == '-')) return std::nullopt;
    LORVEX_TRY(Value operand, eval(t.substr(1), in));
    LORVEX_TRY(double x, coerce_operand_to_f64(operand));
    return made(in, make_number_from_f64(-x));
}

bool is_bracketed_group(std::string_view text, char open, char close) {
    if (text.size() < 2 || text.front() != open || text.back() != close) return false;
    auto match = find_matching_bracket(text, 0, open, close);
    return match && *match == text.size() - 1;
}

FormResult try_object_constructor(const FormInput& in) {
    if (!is_bracketed_group(in.text, '{', '}')) return std::nullopt;
    return eval_object_constructor(in.text, in.payload, in.scope);
}

FormResult try_array_constructor(const FormInput& in) {
    if (!is_bracketed_group(in.text, '[', ']')) return std::nullopt;
    return eval_array_constructor(in.text, in.payload, in.scope);
}

FormResult try_index_access(const FormInput& in) {
    auto split = split_index_access(in.text);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value base, eval_raw_operand(split->before, in.payload, in.scope));
    if (auto filtered = eval_filter_selector(base, split->after, in.payload, in.scope))
        return std::move(*filtered);
    if (auto range = range_split(split->after)) {
        LORVEX_TRY(Value from, eval(range->before, in));
        LORVEX_TRY(Value to, eval(range->after, in));
        return select_range(base, from, to, &in.scope.budget());
    }
    LORVEX_TRY(Value index, eval(split->after, in));
    return select_index(base, index, &in.scope.budget());
}

FormResult try_string(const FormInput& in) {
    // A string literal followed by a selector ("abc".key) is no unterminated
    // literal: the trailing selector applies to it.
    char first = in.text.front();
    if ((first == '"' || first == '\'' || first == '`') && in.text.back() != first &&
        split_trailing_selector(in.text))
        return std::nullopt;
    LORVEX_TRY(std::optional<Value> string,
               eval_interpolated_string(in.text, in.payload, in.scope));
    if (!string) return std::nullopt;
    return std::move(*string);
}

FormResult try_compose(const FormInput& in) {
    if (!in.text.starts_with("compose ")) return std::nullopt;
    LORVEX_TRY(Value value, eval(trim(in.text.substr(8)), in));
    LORVEX_TRY(std::string text, to_text_within_bound(value));
    return Value::string(percent_encode_spaces(text));
}

FormResult try_namespace_selector(const FormInput& in) {
    auto split = split_namespaced_quoted_selector(in.text);
    if (!split) return std::nullopt;
    return eval_namespace_selector(split->base, split->prefix, split->local, in.payload, in.scope);
}

bool is_identifier_or_dollars(std::string_view text) {
    return text == "$" || text == "$$" || text == "$$$" || is_identifier(text);
}

// A path in parentheses keeps its element whole for the steps after it, as
// the same path without them does; any other base is evaluated as it is.
EvalResult<Value> eval_selector_base(std::string_view base, const FormInput& in) {
    std::string_view inner = strip_outer_parens(base);
    if (inner.size() == base.size()) return eval(base, in);
    std::size_t root = std::min(inner.find('.'), inner.find("?."));
    if (root == std::string_view::npos || !is_identifier_or_dollars(inner.substr(0, root)) ||
        !parse_selector_path(inner.substr(root)))
        return eval(base, in);
    return eval_raw_operand(inner, in.payload, in.scope);
}

FormResult try_trailing_selector(const FormInput& in) {
    auto split = split_trailing_selector(in.text);
    if (!split) return std::nullopt;
    LORVEX_TRY(Value current, eval_selector_base(split->before, in));
    TextMemo<std::vector<SelectorSegment>>& paths = run_cache(in.scope.budget()).selector_paths;
    const std::vector<SelectorSegment>* known = paths.find(split->after);
    std::vector<SelectorSegment> parsed;
    if (!known) {
        LORVEX_TRY(std::vector<SelectorSegment> steps, parse_selector_path(split->after));
        known = paths.store(split->after, steps);
        if (!known) parsed = std::move(steps), known = &parsed;
    }
    // As on a path: an element keeps its attributes for the steps after it,
    // and only the last step's value is reduced to its text.
    for (std::size_t i = 0; i < known->size(); ++i) {
        bool last = i + 1 == known->size();
        LORVEX_TRY(Value next,
                   apply_selector_segment(current, (*known)[i], last, &in.scope.budget()));
        current = std::move(next);
    }
    return current;
}

// The callee and argument views of a call text, made once per address of
// a stable text, else into `local`.
const CallArguments& call_views(const FormInput& in, const CallSplit& split, CallArguments& local) {
    // The slot may have passed to another text while this one's forms ran:
    // views are used only where they are the very views this text makes.
    auto same_views = [&](const CallArguments& views) {
        auto same = [&](std::string_view view, const TextRange& range) {
            return view.data() == in.text.data() + range.at && view.size() == range.size;
        };
        if (!same(views.callee, split.callee) || views.arguments.size() != split.arguments.size())
            return false;
        for (std::size_t i = 0; i < split.arguments.size(); ++i)
            if (!same(views.arguments[i], split.arguments[i])) return false;
        return true;
    };
    if (in.stable && in.stable->call && same_views(*in.stable->call)) return *in.stable->call;
    CallArguments* views = &local;
    if (in.stable) {
        auto& held = run_cache(in.scope.budget()).call_views;
        if (held.size() < RunCache::kMaxCallViews) {
            views = held.emplace_back(std::make_unique<CallArguments>()).get();
            in.stable->call = views;
        }
    }
    views->callee = split.callee.in(in.text);
    views->arguments.reserve(split.arguments.size());
    for (const TextRange& argument : split.arguments) views->arguments.push_back(argument.in(in.text));
    return *views;
}

FormResult try_call(const FormInput& in) {
    FormDecision* decision = in.decision;
    CallSplit* known = decision && decision->split_known ? decision->call : nullptr;
    if (!known) {
        TextMemo<CallSplit>& splits = run_cache(in.scope.budget()).call_splits;
        known = splits.find(in.text);
        if (!known) {
            auto call = split_function_call(in.text);
            CallSplit split;
            if (call) {
                split.is_call = true;
                split.callee = text_range_in(in.text, call->callee);
                for (std::string_view argument : call->arguments)
                    split.arguments.push_back(text_range_in(in.text, argument));
            }
            known = splits.store(in.text, std::move(split));
            // A text too long to remember is split each time.
            if (!known) {
                if (!call) return std::nullopt;
                return call_builtin(*call, in.payload, in.scope);
            }
        }
        if (decision && known->is_call) {
            decision->split_known = true;
            decision->call = known;
        }
    }
    if (!known->is_call) return std::nullopt;
    CallArguments local;
    return call_builtin(call_views(in, *known, local), in.payload, in.scope, &known->facts);
}

FormResult try_payload_path(const FormInput& in) {
    if (!is_payload_path_text(in.text)) return std::nullopt;
    return select_payload_path(in.text, in.payload, true, &in.scope.budget());
}

FormResult try_variable_path(const FormInput& in) {
    return select_scope_path(in.text, in.scope, true);
}

FormResult try_payload_key(const FormInput& in) {
    if (!is_identifier(in.text)) return std::nullopt;
    if (const Value* value = in.payload.get(in.text)) return *value;
    return std::nullopt;
}

FormResult try_function_reference(const FormInput& in) {
    if (!is_user_function(in.text, in.scope)) return std::nullopt;
    return make_function_ref(in.text);
}

constexpr EvalForm kForms[] = {
    {"do block", try_do_block},
    {"using", try_using},
    {"literal", try_literal},
    {"tree-path kind name", try_tree_path_kind},
    {"not", try_not},
    {"if-else", try_if_else},
    {"match", try_match},
    {"lambda literal", try_lambda_literal},
    {"default", try_default},
    {"orElseTry", try_or_else_try},
    {"orElse", try_or_else},
    {"braceless object or lambda built-in", try_braceless_object},
    {"update", try_update},
    {"concatenation around lambda built-ins", try_concat_around_lambda},
    {"lambda built-in", try_lambda_builtin},
    {"mask", try_mask},
    {"call-form replace", try_call_form_replace},
    {"infix replace", try_infix_replace},
    {"or", try_or},
    {"and", try_and},
    {"!", try_bang},
    {"as", try_as},
    {"to", try_to},
    {"matches", try_matches},
    {"mod, pow", try_mod_pow},
    {"shift", try_shift},
    {"is", try_is},
    {"comparison", try_comparison},
    {"additive", try_additive},
    {"multiplicative", try_multiplicative},
    {"infix value built-in", try_infix_value_builtin},
    {"leading minus", try_leading_minus},
    {"object constructor", try_object_constructor},
    {"array constructor", try_array_constructor},
    {"index access", try_index_access},
    {"string", try_string},
    {"compose", try_compose},
    {"namespace selector", try_namespace_selector},
    {"trailing selector", try_trailing_selector},
    {"call", try_call},
    {"payload path", try_payload_path},
    {"variable path", try_variable_path},
    {"payload key", try_payload_key},
    {"function reference", try_function_reference},
};

constexpr std::size_t kLiteralForm = [] {
    for (std::size_t i = 0; i < std::size(kForms); ++i)
        if (kForms[i].name == "literal") return i;
    return std::size(kForms);
}();
static_assert(kLiteralForm < std::size(kForms));

// Every form before this one says "not mine" on the text alone; from here on
// the answer also depends on the payload or the scope.
constexpr std::size_t kFirstBindingForm = [] {
    for (std::size_t i = 0; i < std::size(kForms); ++i)
        if (kForms[i].name == "variable path") return i;
    return std::size(kForms);
}();
static_assert(kFirstBindingForm < std::size(kForms));

std::unexpected<EvalError> too_deep() {
    return unsupported(std::string(kTooDeepMessage));
}

// The deepest bracket nesting of a text, literals skipped. Kept out of line:
// inlined, its scanner would widen the frame of every nested evaluation.
[[gnu::noinline]] std::int64_t bracket_nesting(std::string_view text) {
    std::int64_t depth = 0, deepest = 0;
    for (TopLevelScanner scanner(text); !scanner.done(); scanner.advance()) {
        if (scanner.in_literal()) continue;
        char c = scanner.current();
        if (c == '(' || c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if (c == ')' || c == ']' || c == '}')
            --depth;
    }
    return deepest;
}

// Brackets nested past the bound are refused before evaluation starts, in
// one pass, rather than level by level at a rescan of the text per level.
// Only a text long enough to hold that much nesting is looked at, once.
bool nests_too_deeply(std::string_view text, EvalBudget& budget) {
    if (text.size() < 2 * static_cast<std::size_t>(kMaxEvalDepth)) return false;
    auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    if (begin >= budget.checked_begin && begin + text.size() <= budget.checked_end) return false;
    if (bracket_nesting(text) > kMaxEvalDepth) return true;
    budget.checked_begin = begin;
    budget.checked_end = begin + text.size();
    return false;
}


// Tries the forms on a text from its decision's first form on (those before
// it refused the text before, and refuse it again); `seen` is the decision
// as last seen, which `known` may have gone past since.
EvalResult<Value> eval_known_text(FormInput& in, FormDecision& known, const FormDecision& seen) {
    FormDecision scratch = seen;
    for (std::size_t i = scratch.start; i < std::size(kForms); ++i) {
        // Only the form that applied before may read its split, and only
        // that form may leave one.
        in.decision = i == scratch.start ? &scratch : nullptr;
        if (FormResult result = kForms[i].try_eval(in)) {
            if (scratch.split_known && !known.split_known) known = scratch;
            return std::move(*result);
        }
    }
    return unsupported(std::string(in.text));
}

// Tries every form on a text with no decision yet, and remembers which
// applied (and, for a text of the run's stable texts, where `raw` lies).
EvalResult<Value> eval_unknown_text(FormInput& in, std::string_view raw, RunCache& cache) {
    FormDecision scratch;
    auto remember = [&](const FormDecision& decision) {
        FormDecision* stored = cache.forms.store(in.text, decision);
        if (stored && !raw.empty()) {
            StableEval entry;
            entry.normal = text_range_in(raw, in.text);
            entry.decision = stored;
            entry.copy = *stored;
            cache.stable_evals.store(raw, std::move(entry));
        }
    };
    for (std::size_t i = 0; i < std::size(kForms); ++i) {
        // Only the forms before the first binding one decide on the text alone,
        // so only they may leave a split.
        scratch.split_known = false;
        in.decision = i < kFirstBindingForm ? &scratch : nullptr;
        if (FormResult result = kForms[i].try_eval(in)) {
            scratch.start = static_cast<std::uint8_t>(std::min(i, kFirstBindingForm));
            remember(scratch);
            return std::move(*result);
        }
    }
    FormDecision none;
    none.start = static_cast<std::uint8_t>(kFirstBindingForm);
    remember(none);
    return unsupported(std::string(in.text));
}

}  // namespace

RunCache& make_run_cache(EvalBudget& budget) {
    budget.cache = std::make_shared<RunCache>();
    return *budget.cache;
}

namespace {

EvalResult<Value> eval_expression_here(std::string_view text, const Value& payload,
                                       const Scope& scope) {
    EvalBudget& budget = scope.budget();
    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
    // Scope frames are counted without a check; it comes here.
    if (!within_cap(budget)) [[unlikely]]
        return fail(run_items_error(budget));
    StackGuard guard(budget, kMaxEvalDepth);
    if (!guard) return too_deep();
    DeepTextGuard deep_text(budget, text.size());
    if (!deep_text) return too_deep();
    if (nests_too_deeply(text, budget)) return too_deep();
    RunCache& cache = run_cache(budget);
    FormInput in{{}, payload, scope, nullptr};
    FormDecision* known = nullptr;
    // A text of the script or of a header function body was met before at
    // this very address: what trimming and its first forms decided holds.
    if (StableEval* stable = cache.stable_evals.find(text)) {
        in.text = stable->normal.in(text);
        switch (stable->route) {
            case StableEval::Route::ObjectConstructor:
                return eval_object_constructor(in.text, payload, scope);
            case StableEval::Route::ArrayConstructor:
                return eval_array_constructor(in.text, payload, scope);
            case StableEval::Route::Literal:
                return stable->literal;
            case StableEval::Route::Forms:
                break;
        }
        known = stable->decision;
        if (known) {
            if (known->split_known && !stable->copy.split_known) stable->copy = *known;
            if (known->start == kLiteralForm) {
                // A literal's value depends on its text alone.
                if (auto literal = parse_scalar_literal(in.text)) {
                    stable->literal = *literal;
                    stable->route = StableEval::Route::Literal;
                    return std::move(*literal);
                }
            }
            in.stable = stable;
            return eval_known_text(in, *known, stable->copy);
        }
        in.stable = stable;
    } else {
        in.text = strip_outer_parens(trim(text));
        if (in.text.empty()) return parse_error_at("empty expression", trim_start(text));
        const bool stable_text = budget.stable_texts.contains(text);
        StableEval entry;
        entry.normal = text_range_in(text, in.text);
        // A text that is one bracketed group has nothing at top level, so only
        // its constructor can apply; going there directly skips every scan
        // between.
        if (in.text.front() == '{' && is_bracketed_group(in.text, '{', '}')) {
            entry.route = StableEval::Route::ObjectConstructor;
            if (stable_text) cache.stable_evals.store(text, entry);
            return eval_object_constructor(in.text, payload, scope);
        }
        if (in.text.front() == '[' && is_bracketed_group(in.text, '[', ']')) {
            entry.route = StableEval::Route::ArrayConstructor;
            if (stable_text) cache.stable_evals.store(text, entry);
            return eval_array_constructor(in.text, payload, scope);
        }
        known = cache.forms.find(in.text);
        if (!known) {
            // A text met for the first time: every form is tried, and those
            // that refused it refuse it again at its next evaluation.
            return eval_unknown_text(in, stable_text ? text : std::string_view{}, cache);
        }
        if (stable_text) {
            entry.decision = known;
            entry.copy = *known;
            cache.stable_evals.store(text, entry);
        }
    }
    if (!known) return eval_unknown_text(in, {}, cache);
    return eval_known_text(in, *known, *known);
}

}  // namespace

void place_failure(EvalError& error, std::string_view text, const EvalBudget& budget,
                   bool strings_closed) {
    if ((error.kind == ErrorKind::Parse || error.kind == ErrorKind::Unsupported) &&
        !budget.interrupted && !strings_closed) {
        // Unless the literal's own reader (the string's, a path's quoted
        // key) placed its error within the literal: that says more.
        std::optional<UnclosedString> open = find_unclosed_string(text);
        if (open && !(error.kind == ErrorKind::Parse && error.at >= text.data() + open->at &&
                      error.at <= text.data() + text.size()))
            error = open->interpolation ? unterminated_interpolation(text.substr(open->at))
                                        : unterminated_string(text.substr(open->at));
    }
    if (error.kind != ErrorKind::Parse) return;
    if (error.at) {
        if (error.at >= text.data() && error.at <= text.data() + text.size()) return;
        if (budget.stable_texts.contains(std::string_view(error.at, 1))) return;
    }
    // A blank text is missing where its blanks end.
    error.at = trim_start(text).data();
}

EvalResult<Value> eval_expression(std::string_view text, const Value& payload, const Scope& scope) {
    EvalResult<Value> result = eval_expression_here(text, payload, scope);
    if (!result) [[unlikely]]
        place_failure(result.error(), text, scope.budget());
    return result;
}

std::optional<OperatorSplit> known_additive_split(std::string_view text, const Scope& scope) {
    constexpr std::size_t kAdditiveForm = [] {
        for (std::size_t i = 0; i < std::size(kForms); ++i)
            if (kForms[i].name == "additive") return i;
        return std::size(kForms);
    }();
    static_assert(kAdditiveForm < kFirstBindingForm);
    std::string_view normal = strip_outer_parens(trim(text));
    const FormDecision* form = run_cache(scope.budget()).forms.find(normal);
    if (!form || form->start != kAdditiveForm || !form->split_known) return std::nullopt;
    return OperatorSplit{form->left.in(normal), form->op.in(normal), form->right.in(normal)};
}

namespace {

constexpr std::size_t form_index(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kForms); ++i)
        if (kForms[i].name == name) return i;
    return std::size(kForms);
}

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Whether the run read `name` (or the path `read` from it) as a binding (no
// word the evaluator answers first) and the scope binds it to the accumulator's own node.
bool names_accumulator(std::string_view name, const Scope& scope, const Value& accumulator,
                       std::string_view read = {}) {
    if (!is_identifier_or_dollars(name)) return false;
    const FormDecision* form = run_cache(scope.budget()).forms.find(read.empty() ? name : read);
    if (!form || form->start != kFirstBindingForm) return false;
    const Value* bound = scope.find(name);
    return bound && bound->same_node(accumulator);
}

// `name`, or `name default fallback` on an accumulator that is not null
// (which hands the accumulator itself back, the fallback unread), as the
// left operand of a step that grows it.
bool yields_accumulator(std::string_view text, const Scope& scope, const Value& accumulator) {
    if (names_accumulator(text, scope, accumulator)) return true;
    constexpr std::size_t kDefaultForm = form_index("default");
    static_assert(kDefaultForm < kFirstBindingForm);
    if (script_face(accumulator).is_null()) return false;
    const FormDecision* form = run_cache(scope.budget()).forms.find(text);
    if (!form || form->start != kDefaultForm) return false;
    std::optional<TextSplit> split = keyword_split(text, "default");
    return split && names_accumulator(strip_outer_parens(trim(split->before)), scope, accumulator);
}

// `name.key` read off the accumulator: a plain object holding the key, whose
// value a key step hands on as it is.
const Value* wrapped_entry(std::string_view left, std::string_view key, const Scope& scope,
                           const Value& accumulator) {
    if (!accumulator.is_object() || accumulator.is_deferred_pending()) return nullptr;
    const ObjectMap& map = accumulator.as_object();
    if (map.may_hold_reserved_keys() || map.may_hold_xml_lists()) return nullptr;
    std::size_t dot = left.find('.');
    if (dot == std::string_view::npos || left.substr(dot + 1) != key) return nullptr;
    if (!names_accumulator(left.substr(0, dot), scope, accumulator, left)) return nullptr;
    const Value* inner = map.find(key);
    if (!inner || !(inner->is_array() || inner->is_string())) return nullptr;
    return inner;
}

// `[acc, items...] joinBy separator` on a String accumulator: the items'
// texts, each after the separator, as `joinBy` writes them after the
// accumulator's text.
EvalResult<FoldStep> joined_fold_step(std::string_view text, const Value& payload,
                                      const Scope& scope, const Value& accumulator) {
    auto whole = [&]() -> EvalResult<FoldStep> {
        LORVEX_TRY(Value value, eval_expression(text, payload, scope));
        return FoldStep{FoldStep::Shape::Whole, std::move(value), {}};
    };
    std::array<std::string_view, kInfixValueWords.size()> present;
    if (candidate_words(text, kInfixValueWordList, present) != 1 || present[0] != "joinBy")
        return whole();
    auto split = split_last_top_level_word_operator(
        text, std::span<const std::string_view>(&present[0], 1), true);
    if (!split) return whole();
    std::string_view list = strip_outer_parens(trim(split->left));
    if (list.size() < 2 || list.front() != '[' || !is_bracketed_group(list, '[', ']'))
        return whole();
    RunCache& cache = run_cache(scope.budget());
    const std::vector<ArrayItemPlan>* plan = cache.array_plans.find(list);
    if (!plan || plan->empty() || plan->front().empty || plan->front().conditional ||
        !names_accumulator(trim(plan->front().entry.in(list)), scope, accumulator))
        return whole();
    // Evaluated and counted as the array and the call are.
    Array items;
    items.reserve(plan->size());
    items.push_back(accumulator);
    for (std::size_t k = 1; k < plan->size(); ++k) {
        const ArrayItemPlan& step = (*plan)[k];
        if (step.empty) return parse_error_at("empty array entry", step.entry.in(list));
        if (step.conditional) {
            LORVEX_TRY(Value condition, eval_expression(step.condition.in(list), payload, scope));
            if (!condition.truthy()) continue;
        }
        LORVEX_TRY(Value item, eval_expression(step.entry.in(list), payload, scope));
        items.push_back(std::move(item));
    }
    LORVEX_CHECK(charge_built(scope.budget(), items.size() + 1));
    LORVEX_TRY(Value separator_value, eval_expression(split->right, payload, scope));
    LORVEX_TRY(std::string separator, to_text_within_bound(script_face(separator_value)));
    std::string added;
    for (std::size_t k = 1; k < items.size(); ++k) {
        added += separator;
        if (items[k].is_string()) {
            added += items[k].text();
        } else {
            LORVEX_TRY(std::string item, to_text_within_bound(items[k]));
            added += item;
        }
        // Past the text bound the call answers, with its own error.
        if (accumulator.text().size() + added.size() > kMaxConcatTextBytes) return whole();
    }
    return FoldStep{FoldStep::Shape::Text, Value::string(std::move(added)), {}};
}

// `acc ++ a ++ b ...`, which groups as `((acc ++ a) ++ b)`: the rests
// evaluated in their order, each joined in turn as `++` joins it.
EvalResult<FoldStep> chained_fold_step(std::string_view text, std::string_view last,
                                       std::string_view left, const Value& payload,
                                       const Scope& scope, const Value& accumulator) {
    std::vector<std::string_view> rests{last};
    for (;;) {
        std::optional<OperatorSplit> split = known_additive_split(left, scope);
        if (!split || split->op != "++") {
            LORVEX_TRY(Value value, eval_expression(text, payload, scope));
            return FoldStep{FoldStep::Shape::Whole, std::move(value), {}};
        }
        rests.push_back(split->right);
        left = strip_outer_parens(trim(split->left));
        if (yields_accumulator(left, scope, accumulator)) break;
    }
    FoldStep step{FoldStep::Shape::Concat, Value(), {}};
    step.more.reserve(rests.size() - 1);
    for (std::size_t k = rests.size(); k-- > 0;) {
        LORVEX_TRY(Value value, eval_expression(rests[k], payload, scope));
        if (k + 1 == rests.size())
            step.value = std::move(value);
        else
            step.more.push_back(std::move(value));
    }
    return step;
}

}  // namespace

EvalResult<FoldStep> eval_fold_step(std::string_view body, const Value& payload, Scope scope,
                                    const Value& accumulator) {
    constexpr std::size_t kAdditiveForm = form_index("additive");
    constexpr std::size_t kStringForm = form_index("string");
    constexpr std::size_t kCallForm = form_index("call");
    constexpr std::size_t kInfixValueForm = form_index("infix value built-in");
    constexpr std::size_t kIfElseForm = form_index("if-else");
    constexpr std::size_t kMatchForm = form_index("match");
    static_assert(kAdditiveForm < kFirstBindingForm && kStringForm < kFirstBindingForm &&
                  kCallForm < kFirstBindingForm && kIfElseForm < kFirstBindingForm &&
                  kMatchForm < kFirstBindingForm);
    RunCache& cache = run_cache(scope.budget());
    auto whole = [&](std::string_view text) -> EvalResult<FoldStep> {
        LORVEX_TRY(Value value, eval_expression(text, payload, scope));
        return FoldStep{FoldStep::Shape::Whole, std::move(value), {}};
    };
    auto extended = [&](FoldStep::Shape shape, std::string_view rest,
                        std::string key = {}) -> EvalResult<FoldStep> {
        LORVEX_TRY(Value value, eval_expression(rest, payload, scope));
        return FoldStep{shape, std::move(value), std::move(key)};
    };
    // The body of the call the step went into, held while its text is read.
    Value held_body;
    std::string_view text = body;
    // Each pass goes one call or block further in; a step is bounded as its
    // evaluation is.
    for (int passes = 0; passes < kMaxEvalDepth; ++passes) {
        text = strip_outer_parens(trim(text));
        if (text.empty()) return whole(text);
        if (text.starts_with("do")) {
            const DoBlockSplit* split = cache.do_blocks.find(text);
            if (!split) return whole(text);
            std::string_view inner = split->body.in(text);
            if (split->has_header)
                LORVEX_CHECK(apply_header_declarations(split->header.in(text), payload, scope));
            text = inner;
            continue;
        }
        if (text.front() == '{') {
            // `{k: acc.k ++ rest, ...}`: entries keyed by distinct names, one
            // of them growing the accumulator's entry of its name, the others
            // evaluated in their order as the constructor evaluates them.
            if (!is_bracketed_group(text, '{', '}')) return whole(text);
            std::optional<ObjectPlan> planned;
            const ObjectPlan* plan = object_entry_plan(text, scope.budget(), planned);
            if (!plan || !plan->distinct_names) return whole(text);
            std::optional<std::size_t> grown;
            std::string_view rest;
            std::size_t count = 0;
            for (const ObjectEntryPlan& step : plan->entries) {
                if (step.kind == ObjectEntryPlan::Kind::Skip) continue;
                std::string_view key = step.key.in(text);
                std::string_view value = strip_outer_parens(trim(step.value.in(text)));
                ++count;
                if (!is_identifier(key) || ObjectMap::is_reserved_key(key)) return whole(text);
                const FormDecision* form = cache.forms.find(value);
                if (!form || form->start != kAdditiveForm || !form->split_known ||
                    form->op.in(value) != "++")
                    continue;
                std::string_view left = strip_outer_parens(trim(form->left.in(value)));
                if (!wrapped_entry(left, key, scope, accumulator)) continue;
                // Two growing entries are evaluated whole.
                if (grown) return whole(text);
                grown = count - 1;
                rest = form->right.in(value);
            }
            if (!grown) return whole(text);
            FoldStep step{FoldStep::Shape::Wrapped, Value(), {}};
            step.entries.reserve(count);
            step.wrapped_at = *grown;
            for (const ObjectEntryPlan& entry : plan->entries) {
                if (entry.kind == ObjectEntryPlan::Kind::Skip) continue;
                if (step.entries.size() == *grown) {
                    LORVEX_TRY(Value added, eval_expression(rest, payload, scope));
                    step.value = std::move(added);
                    step.key = std::string(entry.key.in(text));
                    step.entries.emplace_back(*entry.literal_key, Value::null());
                    continue;
                }
                LORVEX_TRY(Value value, eval_expression(entry.value.in(text), payload, scope));
                step.entries.emplace_back(*entry.literal_key, std::move(value));
            }
            return step;
        }
        const FormDecision* form = cache.forms.find(text);
        if (!form) return whole(text);
        if (form->start == kIfElseForm) {
            // The branch the condition picks, as the form picks it.
            if (!form->split_known) return whole(text);
            LORVEX_TRY(Value condition, eval_expression(form->left.in(text), payload, scope));
            text = condition.truthy() ? form->op.in(text) : form->right.in(text);
            continue;
        }
        if (form->start == kMatchForm) {
            // The body of the case the match picks, in that case's scope.
            if (!form->split_known) return whole(text);
            LORVEX_TRY(std::optional<MatchChoice> chosen,
                       choose_match_case(form->left.in(text), form->right.in(text), payload,
                                         scope));
            if (!chosen) return FoldStep{FoldStep::Shape::Whole, Value::null(), {}};
            scope = std::move(chosen->scope);
            text = chosen->body;
            continue;
        }
        if (form->start == kAdditiveForm) {
            if (!form->split_known) return whole(text);
            std::string_view op = form->op.in(text);
            std::string_view left = strip_outer_parens(trim(form->left.in(text)));
            if (op == "++" && !yields_accumulator(left, scope, accumulator))
                return chained_fold_step(text, form->right.in(text), left, payload, scope,
                                         accumulator);
            if ((op != "++" && op != "+") || !yields_accumulator(left, scope, accumulator))
                return whole(text);
            if (op == "+" && !accumulator.is_array()) return whole(text);
            return extended(op == "+" ? FoldStep::Shape::Append : FoldStep::Shape::Concat,
                            form->right.in(text));
        }
        if (form->start == kStringForm) {
            // "$(acc)rest" or "$acc rest" on a String: the rest as its own literal.
            if (!accumulator.is_string() || !is_whole_string_literal(text) || text.size() < 4)
                return whole(text);
            std::string_view inner = text.substr(1, text.size() - 2);
            std::size_t after = 0;
            if (inner.starts_with("$(")) {
                auto close = inner.find(')');
                if (close == std::string_view::npos ||
                    !names_accumulator(trim(inner.substr(2, close - 2)), scope, accumulator))
                    return whole(text);
                after = close + 1;
            } else if (inner.starts_with('$') && inner.size() > 1 && is_name_start(inner[1])) {
                // "$name" reads the longest name, as the literal reads it.
                std::size_t end = 2;
                while (end < inner.size() && (is_name_start(inner[end]) || (inner[end] >= '0' && inner[end] <= '9')))
                    ++end;
                const Value* bound = scope.find(inner.substr(1, end - 1));
                if (!bound || !bound->same_node(accumulator)) return whole(text);
                after = end;
            } else {
                return whole(text);
            }
            std::string rest;
            rest.reserve(inner.size() - after + 2);
            rest += text.front();
            rest += inner.substr(after);
            rest += text.front();
            LORVEX_TRY(std::optional<Value> added, eval_interpolated_string(rest, payload, scope));
            // Past the text bound the whole literal answers, with its own error.
            if (!added || !added->is_string() ||
                accumulator.text().size() + added->text().size() > kMaxValueTextBytes)
                return whole(text);
            return FoldStep{FoldStep::Shape::Text, std::move(*added), {}};
        }
        if (form->start == kInfixValueForm && accumulator.is_string())
            return joined_fold_step(text, payload, scope, accumulator);
        if (form->start == kCallForm) {
            CallSplit* split = form->split_known ? form->call : cache.call_splits.find(text);
            if (!split || !split->is_call) return whole(text);
            CallArguments call;
            call.callee = split->callee.in(text);
            for (const TextRange& argument : split->arguments)
                call.arguments.push_back(argument.in(text));
            const Value* bound = scope.find(call.callee);
            std::optional<EvalResult<BoundCall>> into;
            if (bound) into = bind_lambda_call(*bound, call, payload, scope);
            if (!into) {
                // Only a header function's body is gone into; a built-in or a
                // redirected name is called as it is.
                if (resolve_callee_name(call.callee, bound, scope) ||
                    builtin_table().find(call.callee, call.arguments.size()) ||
                    is_type_reflection_name(call.callee) || is_type_predicate_name(call.callee) ||
                    !is_user_function(call.callee, scope))
                    return whole(text);
                into = bind_user_function_call(call.callee, call, payload, scope);
            }
            if (!*into) return fail(std::move(*into).error());
            BoundCall& next = **into;
            held_body = std::move(next.body);
            scope = std::move(next.scope);
            text = held_body.text();
            continue;
        }
        return whole(text);
    }
    return whole(text);
}

namespace {

// A path's own index steps are integer literals; any other bracket (a filter,
// a range, a computed index) is an index access on what comes before it.
// Out of line, so that its scanner does not widen the frames of nested
// evaluations.
[[gnu::noinline]] bool brackets_are_path_indexes(std::string_view text) {
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        if (scan.current() != '[' || !scan.at_top_level()) continue;
        std::size_t open = scan.position();
        std::size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos ||
            !number_to_i64(trim(text.substr(open + 1, close - open - 1))))
            return false;
    }
    return true;
}

}  // namespace

std::optional<KnownForm> index_range_split(std::string_view selector) {
    auto split = range_split(selector);
    if (!split) return std::nullopt;
    KnownForm known;
    known.form = "range";
    known.left = split->before;
    known.right = split->after;
    return known;
}

bool raw_operand_is_evaluation(std::string_view text) {
    if (!brackets_are_path_indexes(text)) return true;
    if (is_payload_path_text(text) || text.starts_with('$')) return false;
    // The root select_scope_path would look up; only a name may be bound.
    std::size_t cut = std::min(text.find('.'), text.find("?."));
    return !is_identifier(text.substr(0, cut));
}

std::optional<KnownForm> known_form(std::string_view normal, const Scope& scope) {
    const FormDecision* decision = run_cache(scope.budget()).forms.find(normal);
    if (!decision) return std::nullopt;
    KnownForm known;
    if (decision->start >= kFirstBindingForm) {
        known.form = kBindingFormName;
        return known;
    }
    known.form = kForms[decision->start].name;
    // The splits below are the forms' own, read from the decision where the
    // form remembers one.
    FormDecision copy = *decision;
    static const Value kNoPayload;
    FormInput in{normal, kNoPayload, scope, &copy};
    auto take = [&](const std::optional<OperatorSplit>& split) -> std::optional<KnownForm> {
        if (!split) return std::nullopt;
        known.left = split->left;
        known.op = split->op;
        known.right = split->right;
        return known;
    };
    auto take_text = [&](const std::optional<TextSplit>& split) -> std::optional<KnownForm> {
        if (!split) return std::nullopt;
        known.left = split->before;
        known.right = split->after;
        return known;
    };
    std::string_view form = known.form;
    if (form == "if-else") {
        auto split = if_else_split(in);
        if (!split) return std::nullopt;
        known.left = split->condition;
        known.right = split->then_branch;
        known.third = split->else_branch;
        return known;
    }
    if (form == "default" || form == "or" || form == "and" || form == "orElse")
        return take_text(keyword_split(normal, form));
    if (form == "as") return take_text(as_split(in));
    if (form == "mod, pow") {
        auto split = word_split(normal, kModWord, false);
        if (!split) split = word_split(normal, kPowWord, false);
        return take(split);
    }
    if (form == "comparison")
        return take(remembered_split(
            in, [](std::string_view t) { return operator_split(t, kComparisonOperators); }));
    if (form == "additive")
        return take(remembered_split(
            in, [](std::string_view t) { return operator_split(t, kAdditiveOperators); }));
    if (form == "multiplicative")
        return take(remembered_split(
            in, [](std::string_view t) { return operator_split(t, kMultiplicativeOperators); }));
    if (form == "infix value built-in") {
        std::array<std::string_view, kInfixValueWords.size()> present;
        std::size_t count = candidate_words(normal, kInfixValueWordList, present);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view& word = present[i];
            if (auto split = split_last_top_level_word_operator(
                    normal, std::span<const std::string_view>(&word, 1), true))
                return take(split);
        }
        return std::nullopt;
    }
    if (form == "lambda built-in")
        return take(remembered_split(
            in, [](std::string_view t) { return word_split(t, kLambdaWordList, true); }));
    if (form == "index access") return take_text(split_index_access(normal));
    if (form == "trailing selector") return take_text(split_trailing_selector(normal));
    if (form == "infix replace") {
        auto split = keyword_split(normal, "replace");
        if (!split) return std::nullopt;
        auto with = word_split(split->after, kWithWord, true);
        if (!with) return std::nullopt;
        known.left = split->before;
        known.right = with->left;
        known.third = with->right;
        return known;
    }
    if (form == "match") return take_text(match_split(in));
    if (form == "update") return take_text(keyword_split(normal, "update"));
    return known;
}

EvalResult<std::vector<std::string_view>> read_as_chain(std::string_view types) {
    std::vector<std::string_view> chain;
    for (std::optional<std::string_view> rest = types; rest;) {
        LORVEX_TRY(AsStep step, read_as_step(*rest));
        chain.push_back(step.type);
        rest = step.next;
    }
    return chain;
}

namespace {

// A repeated XML element taken as one value is its first element, whole, as
// a single element is and a repeated key's first pair is.
Value first_of_repeated_element(Value found) {
    if (const Array* items = read_xml_list(found))
        return items->empty() ? Value::null() : Value(items->front());
    return found;
}

}  // namespace

EvalResult<Value> eval_raw_operand(std::string_view text, const Value& payload,
                                   const Scope& scope) {
    if (brackets_are_path_indexes(text)) {
        if (is_payload_path_text(text)) {
            LORVEX_TRY(Value found, select_payload_path(text, payload, false, &scope.budget()));
            return first_of_repeated_element(std::move(found));
        }
        if (auto selected = select_scope_path(text, scope, false)) {
            if (!*selected) return std::move(*selected);
            return first_of_repeated_element(std::move(**selected));
        }
    }
    return eval_expression(text, payload, scope);
}

EvalResult<std::optional<Value>> eval_interpolated_string(std::string_view text,
                                                          const Value& payload,
                                                          const Scope& scope) {
    auto evaluate = [&](std::string_view expression) {
        return eval_expression(expression, payload, scope);
    };
    auto lookup = [&](std::string_view name) -> std::optional<Value> {
        if (const Value* bound = scope.find(name)) return *bound;
        return std::nullopt;
    };
    LORVEX_TRY(std::optional<Value> string, eval_interpolated_string(text, evaluate, lookup));
    // A text made of texts counts as `++` counts what it joins.
    if (string) LORVEX_CHECK(charge_concatenation(&scope.budget(), built_items(*string)));
    return string;
}

EvalResult<std::string> eval_object_key(std::string_view text, const Value& payload,
                                        const Scope& scope) {
    auto evaluate = [&](std::string_view expression) {
        return eval_expression(expression, payload, scope);
    };
    auto lookup = [&](std::string_view name) -> std::optional<Value> {
        if (const Value* bound = scope.find(name)) return *bound;
        return std::nullopt;
    };
    return eval_object_key(text, evaluate, lookup);
}

std::string percent_encode_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

}  // namespace lorvex
