// The bindings a run evaluates against: variables, "$", "$$", "$$$", namespace
// prefixes, "vars" and the registries "__functions", "__types", "__aliases".
//
// A Scope behaves exactly like an insertion-ordered map that is copied and
// extended for every binding, but it is a persistent chain: binding adds a
// frame on top of the old chain and copies nothing, so binding, invoking a
// lambda and capturing a scope cost O(1). Looked at as an object (a lambda's
// "captures"), the chain materializes into precisely the map that copying
// would have built: a rebound name keeps its first position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvex/interrupt.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

inline constexpr std::string_view kFunctionsKey = "__functions";
inline constexpr std::string_view kTypesKey = "__types";
inline constexpr std::string_view kAliasesKey = "__aliases";

struct RunCache;
struct NumberFormatCache;

// How deep one run's evaluation may nest, shared by every scope of the run.
struct EvalBudget {
    int depth = 0;
    // Text held by the evaluations in progress past the depth at which it
    // starts to count (see the evaluator).
    std::size_t deep_text = 0;
    // The lowest frame address evaluation may reach (0 until the run's first
    // evaluation takes it from the thread's measured stack).
    std::uintptr_t stack_floor = 0;
    // The last long text whose bracket nesting was found within bounds; the
    // texts inside it need no second look.
    std::uintptr_t checked_begin = 0;
    std::uintptr_t checked_end = 0;
    // The host's check, asked once per kStepsBetweenInterruptChecks steps.
    InterruptCheck interrupt;
    std::uint32_t steps_to_interrupt_check = kStepsBetweenInterruptChecks;
    bool interrupted = false;

    // Counting a step is one decrement; asking the host costs a few
    // nanoseconds, and a step at least some tens, so the checks cost well
    // under 1% of a run while coming every few hundred microseconds.
    static constexpr std::uint32_t kStepsBetweenInterruptChecks = 256;
    // Per-run decisions about script text (see eval/run_cache.hpp).
    std::shared_ptr<RunCache> cache;
    // The run's number formatters (see builtins/number_patterns.hpp), made on
    // the first pattern the run writes and freed with the run.
    std::shared_ptr<NumberFormatCache> number_formats;
    // Values built or visited so far by the run: builders count what they
    // build, walks (writers, tree built-ins, "..", the host's conversion)
    // every value they visit, lambda calls their bindings. Each builder is
    // capped on its own, but a lambda can make one capped result per item,
    // and a value that doubles itself shares its nodes. At the cap a run
    // holds under about 2 GB.
    std::uint64_t items_built = 0;
    static constexpr std::uint64_t kMaxItemsPerRun = 16'000'000;
};

// Counts `count` items the run is about to build; false once the run as a
// whole would pass its item cap.
inline bool charge_items(EvalBudget& budget, std::uint64_t count) {
    budget.items_built += count;
    return budget.items_built <= EvalBudget::kMaxItemsPerRun;
}
inline constexpr std::string_view kRunItemsMessage = "run builds more than 16000000 items";
// A built text counts one item per this many bytes, the size of two array
// items, so that a text at the bound of built texts fits in one run.
inline constexpr std::uint64_t kTextBytesPerItem = 2 * sizeof(Value);
// What a built value counts for at its top: an Array's items, an Object's
// entries, a String's bytes in kTextBytesPerItem units; other values nothing.
std::uint64_t built_items(const Value& value);
// Counts a result one call built, or `items` about to be built; the run's
// item error once the run as a whole passes its cap.
EvalResult<void> charge_built(EvalBudget& budget, std::uint64_t items);
EvalResult<void> charge_built(EvalBudget& budget, const Value& result);
// Counts a value a builder made, itself and its items, and hands it on.
EvalResult<Value> counted(EvalBudget& budget, Value built);
// Counts a walk over `value` (a writer's, a conversion's): every value it
// reaches through a shared node, a node shared n times counted n times, so a
// value that doubles itself a few dozen times is refused at once, before the
// walk; a node held once was counted when it was built. Stops counting once
// the run passes its cap.
EvalResult<void> charge_walk(EvalBudget& budget, const Value& value);

// Whether the run goes on after one more step; false once the host asked
// to stop, at this step and every later one.
bool check_interrupt(EvalBudget& budget);
inline bool keep_running(EvalBudget& budget) {
    if (--budget.steps_to_interrupt_check != 0) [[likely]]
        return true;
    return check_interrupt(budget);
}
inline constexpr std::string_view kInterruptedMessage = "run interrupted";

class Scope {
  public:
    using Binding = std::pair<std::string, Value>;

    // An empty scope that starts a run.
    Scope();
    // A scope holding the entries of an object (a lambda's captures, or any
    // object), evaluated within the run of `run`.
    Scope(Value bindings, const Scope& run);

    // The value bound to `name`, or nullptr.
    const Value* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // Whether nothing at all is bound (no variables, no registries).
    bool empty() const;

    // A new scope with `name` bound to `value` (replacing an earlier binding).
    Scope bind(std::string name, Value value) const;
    // Several bindings in order, as one frame.
    Scope bind_all(std::vector<Binding> bindings) const;

    // The bindings as an Object value, for a lambda's captures. O(1): the
    // object materializes only when something reads its entries.
    const Value& as_value() const { return top_; }

    EvalBudget& budget() const { return *budget_; }

  private:
    Scope(Value top, std::shared_ptr<EvalBudget> budget)
        : top_(std::move(top)), budget_(std::move(budget)) {}

    Value top_;
    std::shared_ptr<EvalBudget> budget_;
};

}  // namespace lorvex
