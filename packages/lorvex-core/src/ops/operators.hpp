// The binary operators on evaluated values: + - ++ -- * / the comparisons and
// the range operator. They never see operand text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scope.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"
#include "time/ordering.hpp"

namespace lorvex {

// Ranges and range selections past this many items are refused rather than
// allowed to exhaust the host's memory.
inline constexpr std::uint64_t kMaxRangeItems = 10'000'000;
// Concatenation refuses results past these sizes: repeated doubling in a
// recursive function would otherwise exhaust memory long before the
// evaluation-depth bound stops it.
inline constexpr std::uint64_t kMaxConcatItems = kMaxRangeItems;
inline constexpr std::uint64_t kMaxConcatTextBytes = std::uint64_t(1) << 28;

// Walks the integers from `start` to `end`, both included, counting up or
// down; refuses, with `what` naming the operation, a run longer than the
// range bound before anything is built.
template <class Visit>
EvalResult<void> for_each_in_range(std::int64_t start, std::int64_t end, std::string_view what,
                                   Visit visit) {
    std::uint64_t span = end >= start
                             ? static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start)
                             : static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(end);
    if (span >= kMaxRangeItems)
        return unsupported(std::string(what) + " " + integer_text(start) + " to " + integer_text(end) +
                           " exceeds " + std::to_string(kMaxRangeItems) + " items");
    std::int64_t step = end >= start ? 1 : -1;
    for (std::int64_t i = start;; i += step) {
        visit(i);
        if (i == end) break;
    }
    return {};
}

EvalResult<double> coerce_operand_to_f64(const Value& v);
// A Number text of at most 15 digits and no point or exponent, as an
// integer (every such integer is an exact double); none for any other text.
std::optional<std::int64_t> short_whole_number(std::string_view text);
// Counts the items a concatenation built, as `++` counts them: only a large
// result, since a fold that copies a small accumulator frees each copy at once.
EvalResult<void> charge_concatenation(EvalBudget* budget, std::uint64_t items);
// With the run's `budget`, the arrays, objects and texts that "+" and "++"
// build count toward the run's item cap.
EvalResult<Value> apply_additive_operator(const Value& left, std::string_view op, const Value& right,
                                          EvalBudget* budget = nullptr);
// `(left - right) as Number {unit}` where the operator makes a difference of
// two dates, times or date-times: the count, without the period in between;
// none where the operator goes another way or the count is no Number, for
// the operator and the coercion to run.
std::optional<Value> count_difference_as_number(const Value& left, const Value& right,
                                                std::string_view unit);
// `left ++ right` for a left operand the caller gives up: an accumulator that
// nobody else holds grows in place. The result is apply_additive_operator's.
EvalResult<Value> concat_onto(Value left, const Value& right, EvalBudget* budget = nullptr);
// `left + right` for an Array `left`, its node grown in place when it holds
// it alone.
EvalResult<Value> append_onto(Value left, const Value& right, EvalBudget* budget = nullptr);
EvalResult<Value> apply_multiplicative_operator(const Value& left, std::string_view op,
                                                const Value& right);
// `sum` of an array: each item coerced to a number; an integral total is an
// integer, saturated to the 64-bit range.
EvalResult<Value> sum_of_numbers(const Array& items);
EvalResult<Value> compare_by_operator(const Value& left, std::string_view op, const Value& right);
EvalResult<Ordering> order_values(const Value& left, const Value& right);
// The one order of two Strings, for the operators and every built-in that
// orders: two dates, two times or two date-times of one kind (zoned or
// local) by what they name, any other pair bytewise. A sort reads each
// key's `temporal_order_key` once and hands it in.
inline Ordering order_strings(std::string_view a, const std::optional<TemporalOrderKey>& a_key,
                              std::string_view b, const std::optional<TemporalOrderKey>& b_key) {
    if (a_key && b_key)
        if (std::optional<Ordering> order = compare_temporal_order_keys(*a_key, *b_key))
            return *order;
    return a < b ? Ordering::Less : (b < a ? Ordering::Greater : Ordering::Equal);
}
Ordering order_strings(std::string_view a, std::string_view b);
// A total order over all values, for the built-ins that order: Strings as
// order_strings, Numbers by value, other pairs by canonical text, failing
// once a text would pass the bound.
EvalResult<Ordering> compare_values(const Value& a, const Value& b);
// What the orderings compare: a date as its literal, a period or binary as its
// text, a non-finite number as a Number, as `typeOf` names them.
Value ordering_face(const Value& stored);
// The key an ordering reads of a value once, given its `ordering_face`: a
// duration's length, or the moment a String names; none for other values.
std::optional<TemporalOrderKey> ordering_key(const Value& stored, const Value& face);
// The greatest (or least) of values offered one at a time, in the order of
// compare_values; of equal extremes the first offered stays. The kept value's
// canonical text is built once rather than at every comparison.
class ExtremeKeeper {
public:
    explicit ExtremeKeeper(Ordering wanted) : wanted_(wanted) {}
    // True when `candidate` becomes the kept value.
    EvalResult<bool> offer(const Value& candidate);

private:
    Ordering wanted_;
    std::optional<Value> kept_;
    std::optional<std::string> kept_text_;
    std::optional<TemporalOrderKey> kept_temporal_;
};
// A range of up to kMaxRangeItems items is one step of the evaluator but
// seconds of work, so it counts its items as steps of the run (`budget`).
EvalResult<Value> make_range(const Value& from, const Value& to, EvalBudget* budget = nullptr);
EvalResult<Value> apply_difference_operator(const Value& left, const Value& right);
std::optional<Value> add_day_period_to_date_text(const Value& date, const Value& period);
std::vector<ObjectPair> concat_object_pairs(const Value& left, const Value& right);

}  // namespace lorvex
