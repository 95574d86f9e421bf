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
#include <unordered_map>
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
class RegexCache;
struct OverloadShapes;
struct LambdaShape;
struct ParsedLambdas;
struct RememberedTexts;
struct MarkerCache;

// Texts that stay alive and unchanged for the whole run: the script's parts
// and the texts the run holds here (header function bodies, the copies values
// keep). A view that lies within one is known by its address and size alone.
class StableTexts {
  public:
    // The caller keeps `text` alive and unchanged for the run.
    void add(std::string_view text);
    // Holds a text value for the run.
    void hold(const Value& text);
    bool contains(std::string_view text) const;

    // The copy of `text`, a view within these texts, kept for values
    // (`run_text_value`), or null before the first.
    const Value* copy_of(std::string_view text) const;
    // Holds `copy`, the String of `text`, for the run as the copy of that place.
    const Value& keep_copy(std::string_view text, Value copy);

  private:
    struct PlaceHash {
        std::size_t operator()(const std::pair<std::uintptr_t, std::size_t>& place) const {
            return std::hash<std::uintptr_t>{}(place.first ^ (place.second * 0x9E3779B97F4A7C15ull));
        }
    };
    // Sorted by start, never overlapping.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges_;
    std::vector<Value> held_;
    std::unordered_map<std::pair<std::uintptr_t, std::size_t>, Value, PlaceHash> copies_;
};

// Where the pieces of texts the run joined from others came from (a header
// declaration is its lines, trimmed and joined), so that a place in one can
// be traced back to the script.
class TextOrigins {
  public:
    struct Piece {
        std::size_t offset;  // in the joined text
        const char* source;  // where the bytes from there on were copied from
    };
    // The caller keeps `joined` alive and unchanged for the run.
    void add(std::string_view joined, std::vector<Piece> pieces);
    // `copy` holds the bytes of `source`; both live for the run. Unbounded:
    // a run copies each place of its stable texts once at most.
    void add_copy(std::string_view copy, const char* source);
    // The source of the byte at `at` in a joined text; `at` itself otherwise.
    const char* trace(const char* at) const;

  private:
    struct Joined {
        const char* begin;
        std::size_t size;
        std::vector<Piece> pieces;
    };
    std::vector<Joined> joined_;
};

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
    // The patterns the run compiled (see ops/regex.hpp), freed with the run.
    std::shared_ptr<RegexCache> regexes;
    // The header function overloads the run has called, read once (see
    // builtins/functions.cpp).
    std::shared_ptr<OverloadShapes> overload_shapes;
    // The lambda the run called last, read once (see collections/lambdas.cpp).
    std::shared_ptr<LambdaShape> lambda_shape;
    // Item lambdas the run parsed from texts it keeps (see
    // collections/arrays.cpp).
    std::shared_ptr<ParsedLambdas> parsed_lambdas;
    // Where the characters lie in the last long texts the run indexed (see
    // core/text_positions.hpp).
    std::shared_ptr<RememberedTexts> remembered_texts;
    // The date and period markers the run made last (see core/marker_cache.hpp).
    std::shared_ptr<MarkerCache> markers;
    StableTexts stable_texts;
    TextOrigins text_origins;
    // Values built or visited so far by the run: builders count what they
    // build, walks (writers, tree built-ins, "..", the host's conversion)
    // every value they visit, lambda calls their bindings, keyed built-ins
    // the keys they compute. Each builder is capped on its own, but a lambda
    // can make one capped result per item, and a value that doubles itself
    // shares its nodes. At the fixed part of the cap a run holds under about
    // 2 GB.
    std::uint64_t items_built = 0;
    static constexpr std::uint64_t kDefaultMaxItems = 16'000'000;
    // Work linear in the input must never meet the cap, so the cap grows by
    // this many values per value of the payload and vars as read.
    static constexpr std::uint64_t kItemsPerInputValue = 8;
    std::uint64_t max_items = kDefaultMaxItems;
    // The payload and vars as read, counted only when the run first reaches
    // the fixed part: most runs never do, and then the walk over the input is
    // cheap beside what the run built.
    const Value* input[2] = {nullptr, nullptr};
    bool input_counted = false;
};

// A String of `text` for a value to keep. A value may leave its run (the
// result, an error, a registry entry a script reads), so it never borrows a
// text the run owns: a view within the run's stable texts is copied once per
// place, and the copy, held for the run, is itself a stable text (evaluated
// again, it is known by address) whose places trace back to the text it
// copies; any other text is copied as `Value::string` copies it.
Value run_text_value(EvalBudget& budget, std::string_view text);

// Raises the run's cap by its input once, when the run first passes the
// fixed part; whether the run is still within it.
bool within_cap_counting_input(EvalBudget& budget);
inline bool within_cap(EvalBudget& budget) {
    return budget.items_built <= budget.max_items || within_cap_counting_input(budget);
}
// Counts `count` items the run is about to build; false once the run as a
// whole would pass its item cap.
inline bool charge_items(EvalBudget& budget, std::uint64_t count) {
    budget.items_built += count;
    return within_cap(budget);
}
// The error of a run past its cap, which it names.
EvalError run_items_error(const EvalBudget& budget);
// The values of `value` as read, itself included unless it is null (a scope
// not looked at as an object counts as one).
std::uint64_t count_values(const Value& value, EvalBudget& budget);
// A built text counts one item per this many bytes, the size of two array
// items, so that a text at the bound of built texts fits in one run.
inline constexpr std::uint64_t kTextBytesPerItem = 2 * sizeof(Value);
// The items a text of this many bytes counts for, a part item counting whole.
constexpr std::uint64_t text_items(std::size_t bytes) {
    return (bytes + kTextBytesPerItem - 1) / kTextBytesPerItem;
}
// What a built value counts for at its top: an Array's items, an Object's
// entries, a String's bytes in kTextBytesPerItem units; other values nothing.
std::uint64_t built_items(const Value& value);
// Counts a result one call built, or `items` about to be built; the run's
// item error once the run as a whole passes its cap. The items also count
// toward the next Ctrl-C check, this many to an evaluation step.
inline constexpr std::uint64_t kItemsPerStep = 8;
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

// Counts the making of a key's text (groupBy, distinctBy, orderBy, joins and
// the like): the values an Array or Object key visits and the text's bytes,
// one item per kTextBytesPerItem, so a short scalar key costs nothing while
// a key as large as the payload, made once per item, meets the bound.
// Hashing or comparing the text visits no more than making it did.
EvalResult<void> charge_key_text(EvalBudget& budget, const Value& key, std::size_t text_bytes);
// A key's group text and canonical text (lorvex/value.hpp), counted so.
EvalResult<std::string> counted_group_key_text(EvalBudget& budget, const Value& key);
EvalResult<std::string> counted_canonical_text(EvalBudget& budget, const Value& key);
// The canonical text, but one text for all spellings of a date or time, so
// hashed keys agree with `==`.
EvalResult<std::string> counted_equality_key_text(EvalBudget& budget, const Value& key);
// The same written over `out`, so that a key per item reuses one text's room.
EvalResult<void> counted_equality_key_text(EvalBudget& budget, const Value& key, std::string& out);
// The same for the run under way on this thread, for code handed no scope.
EvalResult<void> charge_key_text(const Value& key, std::size_t text_bytes);
// Counts a comparison of two texts: the bytes it visits, up to the first
// that differs, in kTextBytesPerItem units.
EvalResult<void> charge_text_comparison(EvalBudget& budget, std::string_view a, std::string_view b);

// Whether the run goes on after one more step; false once the host asked
// to stop, at this step and every later one.
bool check_interrupt(EvalBudget& budget);
inline bool keep_running(EvalBudget& budget) {
    if (--budget.steps_to_interrupt_check != 0) [[likely]]
        return true;
    return check_interrupt(budget);
}
// As keep_running, for work of `steps` steps done at once.
inline bool keep_running_after(EvalBudget& budget, std::uint64_t steps) {
    if (steps < budget.steps_to_interrupt_check) [[likely]] {
        budget.steps_to_interrupt_check -= static_cast<std::uint32_t>(steps);
        return true;
    }
    return check_interrupt(budget);
}
inline constexpr std::string_view kInterruptedMessage = "run interrupted";

// The budget of the run under way on this thread, for loops that are handed
// no scope (the writers); null outside a run.
inline thread_local EvalBudget* running_budget = nullptr;
class RunningBudget {
  public:
    explicit RunningBudget(EvalBudget& budget) : previous_(running_budget) {
        running_budget = &budget;
    }
    RunningBudget(const RunningBudget&) = delete;
    RunningBudget& operator=(const RunningBudget&) = delete;
    ~RunningBudget() { running_budget = previous_; }

  private:
    EvalBudget* previous_;
};
// Counts toward the run's bound, for loops handed no scope, what they build
// or visit: a reader within a run (`read` in a script) as it builds, so a
// text that reads into too many values stops early; a selector's walk through
// arrays that share their items, per item visited. Each step also answers
// Ctrl-C. Outside a run (the caller's payload, counted as the run's input) it
// counts nothing.
class RunCount {
  public:
    bool add(std::uint64_t values) {
        return !budget_ || (charge_items(*budget_, values) && keep_running(*budget_));
    }
    EvalError error() const {
        if (budget_->interrupted) return EvalError::unsupported(std::string(kInterruptedMessage));
        return run_items_error(*budget_);
    }

  private:
    EvalBudget* budget_ = running_budget;
};
// Ctrl-C for a loop handed no scope (a writer, a walk over a whole value):
// the run under way is taken once, so a check per step costs one decrement
// as an evaluation step does. Outside a run it never stops.
class RunInterrupts {
  public:
    bool keep_going() { return !budget_ || keep_running(*budget_); }

  private:
    EvalBudget* budget_ = running_budget;
};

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

    // The bit a name sets in a frame's mask of the names it may bind.
    static std::uint64_t name_bit(std::string_view name);
    // The value below this chain's frames when no frame may bind a name whose
    // bit `bits` holds: `find` answers every such name from it alone. Null
    // when some frame may bind one.
    const Value* base_for(std::uint64_t bits) const;

    // A new scope with `name` bound to `value` (replacing an earlier binding).
    Scope bind(std::string name, Value value) const;
    // Two bindings in order, as binding one and then the other does.
    Scope bind(std::string name, Value value, std::string next_name, Value next_value) const;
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
