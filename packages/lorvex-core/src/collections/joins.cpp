#include "collections/joins.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "collections/lambdas.hpp"

namespace lorvex {

namespace {

enum class JoinMode { Inner, Left, Outer };

// Keys that agree across many items multiply; past this many pairs (each
// a small object) the result is refused rather than allowed to exhaust memory.
constexpr std::size_t kMaxJoinPairs = 1'000'000;

// The keys every pair of one join shares.
struct PairKeys {
    Key left{"l"};
    Key right{"r"};
};

// {"l": left, "r": right}, leaving out a side that has no partner.
Value make_join_pair(const PairKeys& keys, const Value* left, const Value* right) {
    ObjectMap pair;
    pair.reserve(2);
    if (left) pair.append_unique(keys.left, *left);
    if (right) pair.append_unique(keys.right, *right);
    return Value::object(std::move(pair));
}

// Keys agree when their canonical texts do, so 1 and "1" differ while
// objects agree whatever their key order and dates whatever their spelling.
EvalResult<std::string> join_key(const LambdaText& lambda, const LambdaPlan* plan,
                                 const Value& item, std::size_t index, const Value& payload,
                                 const Scope& scope) {
    LORVEX_TRY(Value key, invoke_lambda(lambda, plan, scope, item,
                                        Value::integer(static_cast<std::int64_t>(index)), payload));
    return counted_equality_key_text(scope.budget(), key);
}

EvalResult<Value> apply_join(const Value& left, const Value& right, std::string_view left_key,
                             std::string_view right_key, JoinMode mode, const Value& payload,
                             const Scope& scope) {
    if (!left.is_array() || !right.is_array()) return Value::null();
    LambdaText left_lambda = parse_lambda_text(left_key);
    LambdaText right_lambda = parse_lambda_text(right_key);
    // A key read by a path (`(o) -> o.customerId`) is read in place.
    std::optional<LambdaPlan> left_plan = compile_item_lambda_plan(left_lambda, scope);
    std::optional<LambdaPlan> right_plan = compile_item_lambda_plan(right_lambda, scope);
    const Array& lefts = left.as_array();
    const Array& rights = right.as_array();
    // Key evaluation has no side effects, so the right keys are evaluated
    // once, at the first left item, in right order, and looked up by text:
    // the pairs and the first error are those of comparing every left item
    // with every right item, without its quadratic number of evaluations.
    std::unordered_map<std::string, std::vector<std::size_t>> right_items;
    // The partners of every left item are found before any pair is built,
    // so that a result past the bound is refused without being built.
    std::vector<const std::vector<std::size_t>*> partners(lefts.size(), nullptr);
    std::size_t total = 0;
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        LORVEX_TRY(std::string key, join_key(left_lambda, left_plan ? &*left_plan : nullptr,
                                             lefts[i], i, payload, scope));
        if (i == 0) {
            for (std::size_t j = 0; j < rights.size(); ++j) {
                LORVEX_TRY(std::string other,
                           join_key(right_lambda, right_plan ? &*right_plan : nullptr, rights[j], j,
                                    payload, scope));
                right_items[std::move(other)].push_back(j);
            }
        }
        auto found = right_items.find(key);
        if (found != right_items.end()) partners[i] = &found->second;
        total += partners[i] ? partners[i]->size() : 1;
        if (total > kMaxJoinPairs)
            return unsupported("join result exceeds " + std::to_string(kMaxJoinPairs) + " pairs");
    }
    // Each pair is an object of one or two entries.
    LORVEX_CHECK(charge_built(scope.budget(), 3 * (total + (mode == JoinMode::Outer ? rights.size() : 0)) + 1));
    std::vector<bool> matched(rights.size(), false);
    PairKeys keys;
    Array pairs;
    pairs.reserve(total);
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        if (!partners[i]) {
            if (mode != JoinMode::Inner) pairs.push_back(make_join_pair(keys, &lefts[i], nullptr));
            continue;
        }
        for (std::size_t j : *partners[i]) {
            matched[j] = true;
            pairs.push_back(make_join_pair(keys, &lefts[i], &rights[j]));
        }
    }
    if (mode == JoinMode::Outer)
        for (std::size_t j = 0; j < rights.size(); ++j)
            if (!matched[j]) pairs.push_back(make_join_pair(keys, nullptr, &rights[j]));
    return Value::array(std::move(pairs));
}

template <JoinMode Mode>
EvalResult<Value> builtin_join(CallContext& call) {
    NamedFunctionLambda left(call.text(2), call.name(), call.scope());
    NamedFunctionLambda right(call.text(3), call.name(), call.scope());
    return apply_join(call.arg(0), call.arg(1), left.text(), right.text(), Mode, call.payload(),
                      call.scope());
}

}  // namespace

void register_join_builtins(BuiltinTable& table) {
    table.add("join", {4}, builtin_join<JoinMode::Inner>, SourceArgs{2, 3});
    table.add("leftJoin", {4}, builtin_join<JoinMode::Left>, SourceArgs{2, 3});
    table.add("outerJoin", {4}, builtin_join<JoinMode::Outer>, SourceArgs{2, 3});
}

}  // namespace lorvex
