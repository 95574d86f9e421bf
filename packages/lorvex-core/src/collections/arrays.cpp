#include "collections/arrays.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "builtins/calls.hpp"
#include "collections/lambdas.hpp"
#include "core/text_groups.hpp"
#include "core/evaluator.hpp"
#include "core/stack_guard.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"
#include "time/concat.hpp"

namespace lorvex {

namespace {

Value index_value(std::size_t i) {
    return Value::integer(static_cast<std::int64_t>(i));
}

// The items a built-in walks in order: an array's, or a text's characters
// as one-character strings, made one at a time so that a text of millions
// of characters is never held as that many values.
class ItemCursor {
  public:
    explicit ItemCursor(const Array& items) : items_(&items) {}
    explicit ItemCursor(std::string_view text) : text_(text) {}

    // The next item, valid until the next call; null at the end.
    const Value* next() {
        if (items_) return next_ < items_->size() ? &(*items_)[next_++] : nullptr;
        if (next_ >= text_.size()) return nullptr;
        std::size_t start = next_;
        decode_utf8(text_, next_);
        character_ = Value::string(text_.substr(start, next_ - start));
        return &character_;
    }

  private:
    const Array* items_ = nullptr;
    std::string_view text_;
    std::size_t next_ = 0;  // an item's index, or a byte offset in the text
    Value character_;
};

enum class WithPlan { No, Yes };

// Items met out of the order they were made in (an ordering's result) lie
// scattered in memory, and reading a key of each waits for its object or
// array, then for its entries or items. Asking for both some items ahead
// overlaps those waits; it reads nothing a key read would not.
void fetch_ahead(const Array& items, std::size_t i) {
    constexpr std::size_t kNodesAhead = 16;
    constexpr std::size_t kEntriesAhead = 8;
    if (i + kNodesAhead < items.size()) __builtin_prefetch(items[i + kNodesAhead].node_identity());
    if (i + kEntriesAhead >= items.size()) return;
    const Value& item = items[i + kEntriesAhead];
    if (item.is_array()) {
        const Array& inner = item.as_array();
        if (!inner.empty()) __builtin_prefetch(inner.data());
        return;
    }
    if (!item.is_object()) return;
    const auto* node = static_cast<const detail::ObjectNode*>(item.node_identity());
    if (!node->is_deferred() && !node->map.empty()) __builtin_prefetch(&node->map[0]);
}

}  // namespace

// The item lambdas parsed from texts the run keeps, by place: a lambda in a
// recursive header function is met at every call, its text the same.
struct ParsedLambdas {
    struct Parsed {
        LambdaText lambda;
        std::vector<BodyPlanName> names;
    };
    struct PlaceHash {
        std::size_t operator()(const std::pair<const char*, std::size_t>& place) const {
            return std::hash<const char*>{}(place.first) ^ (place.second * 0x9E3779B97F4A7C15ull);
        }
    };
    static constexpr std::size_t kMaxTexts = 4096;
    std::unordered_map<std::pair<const char*, std::size_t>, Parsed, PlaceHash> by_place;
};

namespace {

// The lambda of `text` and the names it binds, parsed once per place for a
// text the run keeps; parsed anew (into `own`) otherwise.
const ParsedLambdas::Parsed& parsed_item_lambda(std::string_view text, EvalBudget& budget,
                                                ParsedLambdas::Parsed& own) {
    auto fresh = [&](ParsedLambdas::Parsed& into) -> const ParsedLambdas::Parsed& {
        into.lambda = parse_lambda_text(text);
        into.names = item_lambda_names(into.lambda);
        return into;
    };
    if (text.empty() || !budget.stable_texts.contains(text)) return fresh(own);
    if (!budget.parsed_lambdas) budget.parsed_lambdas = std::make_shared<ParsedLambdas>();
    ParsedLambdas& memo = *budget.parsed_lambdas;
    const std::pair<const char*, std::size_t> place{text.data(), text.size()};
    if (auto found = memo.by_place.find(place); found != memo.by_place.end()) return found->second;
    if (memo.by_place.size() >= ParsedLambdas::kMaxTexts) return fresh(own);
    return fresh(memo.by_place[place]);
}

// Binds "$", "$$" and the parameters as invoke_lambda (and a fold's step) does.
class ItemLambdaBinder final : public BodyPlanBinder {
  public:
    explicit ItemLambdaBinder(const LambdaText& lambda) : lambda_(lambda), bits_(bits_of(lambda)) {}
    Scope bind(const Scope& scope, std::span<const Value> arguments) const override {
        return bind_item_lambda_scope(scope, arguments[0], arguments[1], lambda_);
    }
    std::uint64_t name_bits() const override { return bits_; }

  private:
    static std::uint64_t bits_of(const LambdaText& lambda) {
        std::uint64_t bits = Scope::name_bit("$") | Scope::name_bit("$$");
        for (std::size_t i = 0; i < lambda.params.size() && i < 2; ++i)
            bits |= Scope::name_bit(lambda.params[i].name);
        return bits;
    }
    const LambdaText& lambda_;
    // Asked by every item's frame: the names are hashed once per call.
    std::uint64_t bits_;
};

// One item lambda of a built-in call: parsed (and its plan compiled) once,
// invoked per item. A plan or shortcut answers the items it can tell the
// result of; every other item is evaluated.
class ItemLambda {
  public:
    // `items`: how many items the call hands over, when it knows.
    ItemLambda(std::string_view text, const Value& payload, const Scope& scope, WithPlan with_plan,
               std::size_t items = SIZE_MAX)
        : parsed_(parsed_item_lambda(text, scope.budget(), own_)), lambda_(parsed_.lambda),
          payload_(payload), scope_(scope), with_plan_(with_plan == WithPlan::Yes), items_(items) {
        if (!with_plan_) return;
        // A body compiled before in a scope that answers alike runs compiled
        // from its first item.
        body_ = remembered_body_plan(lambda_.body, parsed_.names, 1, scope_);
        if (body_) {
            concat_tried_ = true;
            reads_index_ = body_plan_reads_slot(*body_, 1);
            partial_ = body_plan_is_partial(*body_);
            return;
        }
        plan_ = compile_item_lambda_plan(lambda_, scope_);
        plan_reads_index_ = plan_ && lambda_plan_reads_index(*plan_);
    }

    // Its lambda may be its own copy: it stays where it was made.
    ItemLambda(const ItemLambda&) = delete;
    ItemLambda& operator=(const ItemLambda&) = delete;

    EvalResult<Value> operator()(const Value& item, std::size_t index) const {
        if (concat_) {
            if (!keep_running(scope_.budget())) return unsupported(std::string(kInterruptedMessage));
            if (auto joined = run_item_concat_plan(*concat_, item, scope_.budget()))
                return std::move(*joined);
        }
        if (body_) {
            std::array<Value, 2> arguments{item, reads_index_ ? index_value(index) : Value()};
            EvalResult<Value> result =
                run_body_plan(*body_, arguments, payload_, scope_, binder_, &arena_);
            // Parts not yet evaluated when the body was compiled may be known now.
            if (partial_ && body_plan_due_for_recompile(*body_)) {
                compile_body();
                if (body_) body_plan_recompiled(*body_);
            }
            return result;
        }
        EvalResult<Value> result = invoke(item, index);
        // A join of pieces, or any body the plans serve, is recognised from
        // how the run evaluated the body.
        // Compiling costs several evaluations: a call with few items left
        // evaluates them.
        // A body the run keeps, met in many short calls, compiles once so
        // that later calls find its plan remembered.
        if (with_plan_ && !plan_ && !concat_tried_ && result &&
            (items_ - index > kWorthCompiling ||
             short_calls_worth_compiling(lambda_.body, scope_))) {
            concat_tried_ = true;
            concat_ = compile_item_concat_plan(lambda_, scope_);
            // Items whose pieces are no texts (a String read by position)
            // are served by the compiled body instead.
            if (concat_ && !item_concat_plan_serves(*concat_, item)) concat_.reset();
            if (!concat_) compile_body();
        }
        return result;
    }
    EvalResult<bool> holds(const Value& item, std::size_t index) const {
        LORVEX_TRY(Value verdict, (*this)(item, index));
        return verdict.truthy();
    }
    // The result for `item` read in place, counted as the call would count
    // it, when the lambda is a path its plan reads without the index: what
    // the call would copy out. None where the call must run (the path does
    // not answer for this item, or the host asked to stop). Reading a path
    // changes nothing, so items may be read in any order.
    const Value* peek(const Value& item) const {
        if (!plan_ || plan_reads_index_ || body_ || concat_) return nullptr;
        const auto* path = std::get_if<PlanPath>(&plan_->form);
        if (!path || !keep_running(scope_.budget())) return nullptr;
        static const Value kUnread;
        const Value* value = read_lambda_path(path->path, item, kUnread);
        if (value) ++scope_.budget().items_built;
        return value;
    }

  private:
    static constexpr std::size_t kWorthCompiling = 2;

    EvalResult<Value> invoke(const Value& item, std::size_t index) const {
        // An index past the small integers is made as a text: a plan that
        // never reads it is run without, and only evaluation makes it.
        if (plan_ && !plan_reads_index_) {
            static const Value kUnread;
            if (!keep_running(scope_.budget())) return unsupported(std::string(kInterruptedMessage));
            if (auto planned = run_lambda_plan(*plan_, item, kUnread, scope_.budget(), &arena_))
                return std::move(*planned);
            return invoke_lambda(lambda_, nullptr, scope_, item, index_value(index), payload_);
        }
        return invoke_lambda(lambda_, plan_ ? &*plan_ : nullptr, scope_, item, index_value(index),
                             payload_);
    }

    void compile_body() const {
        body_ = compile_body_plan(lambda_.body, parsed_.names, 1, scope_);
        reads_index_ = body_ && body_plan_reads_slot(*body_, 1);
        partial_ = body_ && body_plan_is_partial(*body_);
    }

    ParsedLambdas::Parsed own_;
    // Kept by the run, or `own_`.
    const ParsedLambdas::Parsed& parsed_;
    const LambdaText& lambda_;
    ItemLambdaBinder binder_{lambda_};
    std::optional<LambdaPlan> plan_;
    bool plan_reads_index_ = true;
    const Value& payload_;
    const Scope& scope_;
    bool with_plan_;
    std::size_t items_;
    mutable bool concat_tried_ = false;
    mutable std::optional<std::vector<ConcatPiece>> concat_;
    mutable std::shared_ptr<const BodyPlan> body_;
    mutable bool reads_index_ = true;
    mutable bool partial_ = false;
    // The objects a compiled body makes, one or more per item.
    mutable detail::NodeArena arena_;
};

Value slice_of(const Array& items, std::size_t from, std::size_t to) {
    return Value::array(Array(items.begin() + static_cast<std::ptrdiff_t>(from),
                              items.begin() + static_cast<std::ptrdiff_t>(to)));
}

// ---- Folding bound ----------------------------------------------------------------

// A fold feeds each result back into the next step, so a small input could
// nest the accumulator deeper than the recursive value routines (equality,
// text forms) can walk, or share one node so often that walking it never ends.
// Each new accumulator is measured: small subtrees are simply walked, larger
// ones are remembered by node from one step to the next, so a fold that wraps
// or extends its accumulator pays about what the step itself paid to build it.
inline constexpr std::uint32_t kMaxFoldDepth = static_cast<std::uint32_t>(kMaxEvalDepth);
inline constexpr std::uint64_t kMaxFoldNodes = std::uint64_t{1} << 28;
// Subtrees of fewer values than this are walked again rather than remembered.
inline constexpr std::uint64_t kSmallTreeNodes = 16;

class FoldBound final : public LentNodes {
  public:
    explicit FoldBound(EvalBudget& budget) : budget_(budget) {}

    // The memo holds each node it measured, so that its address names it
    // alone. A step that builds on one of them in place has it let go first
    // and handed back after: a node that only grew at its end keeps its
    // measure, and the next check measures only what it gained.
    // A node let go stays in the memo, marked lent and holding nothing,
    // until it is taken back or the next check forgets it.
    bool lends(const Value& value) const override {
        auto it = known_.find(value.node_identity());
        return it != known_.end() && !it->second.lent && it->second.keep.same_node(value);
    }
    void let_go(const Value& value) override {
        // The pair list of repeated keys grows in place with its object: no
        // memo may hold it.
        if (const void* pairs = pair_list_identity(value)) known_.erase(pairs);
        const void* id = value.node_identity();
        auto it = known_.find(id);
        if (it == known_.end() || it->second.lent) return;
        it->second.keep = Value();
        it->second.lent = true;
        lent_.push_back(id);
        if (kept_id_ == id) kept_id_ = nullptr;
    }
    void take_back(const Value& value, bool grew_at_ends_only,
                   std::size_t put_in_front) override {
        const void* id = value.node_identity();
        auto it = known_.find(id);
        if (it == known_.end() || !it->second.lent) return;
        if (grew_at_ends_only) {
            it->second.keep = value;
            it->second.front += put_in_front;
            it->second.lent = false;
        } else {
            known_.erase(it);
        }
        if (kept_id_ == id) kept_id_ = nullptr;
    }

    void take_back_leaves(const Value& value, std::size_t size_before,
                          std::size_t removed) override {
        const void* id = value.node_identity();
        auto it = known_.find(id);
        if (it == known_.end() || !it->second.lent) return;
        Remembered& mark = it->second;
        // Only a node measured whole as it stood: entries added since were
        // never measured, and one put in front lies outside the count.
        if (mark.front == 0 && mark.size == size_before && removed <= mark.size &&
            mark.known.nodes > removed && mark.known.nodes <= kMaxFoldNodes) {
            mark.keep = value;
            mark.size -= removed;
            mark.known.nodes -= removed;
            // Leaf entries added at the end are one value each, one level
            // down: counted here as measuring them would count them.
            const std::size_t now = plain_size(value);
            if (now != kNotPlain && now > mark.size && !pair_list_identity(value)) {
                mark.known.nodes = std::min<std::uint64_t>(mark.known.nodes + (now - mark.size),
                                                           kMaxFoldNodes + 1);
                mark.known.depth = std::max<std::uint32_t>(mark.known.depth, 1);
                mark.size = now;
            }
            mark.lent = false;
            // Handed back as the step's result, it is measured as it stands:
            // what a check would find in the memo.
            if (now == mark.size) {
                grown_.reset();
                keep(id, mark.known);
                return;
            }
        } else {
            known_.erase(it);
        }
        if (kept_id_ == id) kept_id_ = nullptr;
    }

    EvalResult<void> check(const Value& accumulator) {
        if (!accumulator.is_array() && !accumulator.is_object()) {
            // A scalar measures nothing: no memo is worth keeping.
            known_.clear();
            grown_.reset();
            kept_id_ = nullptr;
            return {};
        }
        // A step that hands back the accumulator it was given (`if (c)
        // acc ++ [x] else acc`) changed nothing its last measure does not know.
        forget_lent();
        const void* id = accumulator.node_identity();
        if (id && id == kept_id_) return verdict(kept_);
        // The accumulator handed back after growing in place at its end: its
        // memo stands, and only what it gained is measured.
        if (auto it = known_.find(id); id && it != known_.end() &&
                                       it->second.keep.same_node(accumulator) &&
                                       it->second.front == 0) {
            const std::size_t now = plain_size(accumulator);
            if (now != kNotPlain && it->second.size <= now) {
                grown_.reset();
                Known measured = it->second.known;
                if (it->second.size < now) {
                    LORVEX_TRY(measured, measure_grown(accumulator, it->second, 0, known_));
                }
                keep(id, measured);
                return verdict(measured);
            }
        }
        Memo met;
        LORVEX_TRY(Known measured, measure(accumulator, 0, met));
        known_ = std::move(met);
        grown_.reset();
        keep(id, measured);
        return verdict(measured);
    }

    // Lets go of the accumulator's own node before it grows in place, and
    // returns its measure.
    EvalResult<void> release(const Value& accumulator) {
        kept_id_ = nullptr;
        const void* id = accumulator.node_identity();
        if (grown_ && grown_id_ == id) return {};
        Memo met;
        LORVEX_TRY(Known measured, measure(accumulator, 0, met));
        grown_ = measured;
        grown_id_ = id;
        known_.erase(id);
        // The pair list of repeated keys grows in place too: no memo may hold it.
        if (const void* pairs = pair_list_identity(accumulator)) known_.erase(pairs);
        return {};
    }

    // Lets go of an accumulator about to be unwrapped: its entry grows in
    // place next, so no memo may hold the wrapper.
    EvalResult<void> release_wrapper(const Value& accumulator) {
        kept_id_ = nullptr;
        known_.erase(accumulator.node_identity());
        return {};
    }

    // The measure of the entry just grown (check_grown), one level down in
    // an object of its own.
    // `beside` are the object's other entries, measured as they are.
    EvalResult<void> check_wrapped(const Value& grown,
                                   std::span<const std::pair<Key, Value>> beside,
                                   std::size_t grown_at) {
        // An entry copied rather than grown was measured whole (check_grown).
        Known entry;
        if (grown_ && grown.node_identity() == grown_id_) {
            entry = *grown_;
        } else {
            LORVEX_TRY(Known whole, measure(grown, 1, known_));
            entry = whole;
        }
        Known measured{entry.depth + 1, entry.nodes + 1};
        for (std::size_t i = 0; i < beside.size(); ++i) {
            if (i == grown_at) continue;
            LORVEX_TRY(Known inner, measure(beside[i].second, 1, known_));
            measured.depth = std::max(measured.depth, inner.depth + 1);
            measured.nodes = std::min(measured.nodes + inner.nodes, kMaxFoldNodes + 1);
        }
        wrapped_ = measured;
        return verdict(measured);
    }

    // The object that wraps the entry just grown, measured by check_wrapped.
    void keep_wrapper(const Value& wrapper) { keep(wrapper.node_identity(), wrapped_); }

    // Items of an array, pairs of an object (repeated keys counted each time).
    static std::size_t entry_count(const Value& v) {
        if (v.is_array()) return v.as_array().size();
        return ObjectPairsView(v, XmlLists::AsValues).size();
    }

    // The accumulator grew in place by the items or entries of `added`: only
    // those are measured. Replaced entries could make the sum too large, so
    // an object that did not grow by all of them is measured whole.
    EvalResult<void> check_grown(const Value& accumulator, const Value& added,
                                 std::size_t size_before) {
        if (!grown_ || accumulator.node_identity() != grown_id_ ||
            !(accumulator.is_array() || accumulator.is_object()) ||
            !(added.is_array() || added.is_object()))
            return check(accumulator);
        if (entry_count(accumulator) != size_before + entry_count(added)) return check(accumulator);
        // A pair of repeated keys is one level down, as a caller sees it, and
        // brings its pair object and key along.
        EvalResult<void> verdict = grow_by(added, pair_list_identity(accumulator) != nullptr);
        if (verdict) keep(grown_id_, *grown_);
        return verdict;
    }

    // The accumulator changed where no check saw it (a text grown in place).
    void forget_kept() { kept_id_ = nullptr; }

  private:
    EvalResult<void> grow_by(const Value& added, bool pairs) {
        const std::uint32_t levels = 1;
        const std::uint64_t carried = pairs ? 2 : 0;
        Known measured = *grown_;
        measured.depth = std::max(measured.depth, levels);
        EvalResult<void> failed;
        auto add = [&](const Value& child) {
            EvalResult<Known> inner = measure(child, levels, known_);
            if (!inner) {
                failed = fail(std::move(inner).error());
                return false;
            }
            measured.depth = std::max(measured.depth, inner->depth + levels);
            measured.nodes = std::min(measured.nodes + inner->nodes + carried, kMaxFoldNodes + 1);
            return true;
        };
        if (added.is_array())
            for_each_child(added, [&](const Value& child, std::uint64_t) { return add(child); });
        else
            for (auto pair : ObjectPairsView(added, XmlLists::AsValues))
                if (!add(pair.value)) break;
        LORVEX_CHECK(failed);
        grown_ = measured;
        return verdict(measured);
    }

    struct Known {
        std::uint32_t depth = 0;
        std::uint64_t nodes = 1;
    };
    struct Remembered {
        Value keep;  // holds the node, so that its address names it alone
        Known known;
        // The items or entries it had when measured, and how many were put
        // in front of them since: one grown at its ends since is measured
        // on from there.
        std::size_t size = 0;
        std::size_t front = 0;
        // Let go of for a step that builds on it in place; holds nothing then.
        bool lent = false;
    };
    // The memo answers a node asked of again (the accumulator, several times
    // a step) from the last lookup, without hashing it anew; any change to
    // the memo's entries drops that answer.
    class Memo {
      public:
        using Map = std::unordered_map<const void*, Remembered>;
        using iterator = Map::iterator;

        Memo() = default;
        Memo(Memo&& other) noexcept : map_(std::move(other.map_)) { other.last_valid_ = false; }
        Memo& operator=(Memo&& other) noexcept {
            map_ = std::move(other.map_);
            last_valid_ = other.last_valid_ = false;
            return *this;
        }

        iterator find(const void* id) const {
            if (!last_valid_ || last_id_ != id) {
                last_ = map_.find(id);
                last_id_ = id;
                last_valid_ = true;
            }
            return last_;
        }
        iterator end() const { return map_.end(); }
        template <class... Args>
        auto emplace(Args&&... args) {
            last_valid_ = false;
            return map_.emplace(std::forward<Args>(args)...);
        }
        template <class V>
        auto insert_or_assign(const void* id, V&& value) {
            last_valid_ = false;
            return map_.insert_or_assign(id, std::forward<V>(value));
        }
        std::size_t erase(const void* id) {
            last_valid_ = false;
            return map_.erase(id);
        }
        iterator erase(iterator it) {
            last_valid_ = false;
            return map_.erase(it);
        }
        void clear() {
            last_valid_ = false;
            map_.clear();
        }

      private:
        mutable Map map_;
        mutable iterator last_;
        mutable const void* last_id_ = nullptr;
        mutable bool last_valid_ = false;
    };

    // Nodes let go of and never taken back are forgotten: their addresses
    // may name other nodes now.
    void forget_lent() {
        for (const void* id : lent_)
            if (auto it = known_.find(id); it != known_.end() && it->second.lent) known_.erase(it);
        lent_.clear();
    }

    void keep(const void* id, const Known& measured) {
        kept_id_ = id;
        kept_ = measured;
    }

    // The node of the pair list of a repeated-keys marker grown in place.
    static const void* pair_list_identity(const Value& v) {
        if (!v.is_object() || !v.as_object().holds_checked_pairs()) return nullptr;
        return v.as_object()[0].second.node_identity();
    }

    static EvalResult<void> verdict(const Known& measured) {
        if (measured.depth > kMaxFoldDepth) return too_deep();
        if (measured.nodes > kMaxFoldNodes)
            return unsupported("reduce accumulator exceeds " + std::to_string(kMaxFoldNodes) +
                               " values");
        return {};
    }

    static std::unexpected<EvalError> too_deep() {
        return unsupported("reduce accumulator nested deeper than " +
                           std::to_string(kMaxFoldDepth) + " levels");
    }

    // Depth counts what a caller sees: a date, period, binary or non-finite
    // number is a scalar, whatever its stored form nests. A function value is
    // one value: what calling it builds is counted as it runs, and its
    // captured scope may hold earlier accumulators many times.
    static bool is_leaf(const Value& v) {
        return (!v.is_array() && !v.is_object()) || is_scalar_marker(v) || is_function_value(v);
    }

    // The children a caller sees: an array's items, an object's values, the
    // values of the pairs of an object whose keys repeat (each with its pair
    // object and key, `carried`).
    template <class Visit>
    static bool for_each_child(const Value& v, Visit visit) {
        if (v.is_array()) {
            for (const Value& item : v.as_array())
                if (!visit(item, 0)) return false;
            return true;
        }
        if (ObjectPairsView pairs(v, XmlLists::AsValues); pairs.is_marker()) {
            for (auto pair : pairs)
                if (!visit(pair.value, 2)) return false;
            return true;
        }
        for (const auto& entry : v.as_object())
            if (!visit(entry.second, 0)) return false;
        return true;
    }

    // The measure of a small subtree by a plain walk; none once it proves large.
    static bool measure_small(const Value& v, Known& out, std::uint64_t& budget) {
        if (budget == 0) return false;
        --budget;
        if (is_leaf(v)) {
            out = Known{};
            return true;
        }
        Known result;
        bool small = for_each_child(v, [&](const Value& child, std::uint64_t carried) {
            Known inner;
            if (!measure_small(child, inner, budget)) return false;
            result.depth = std::max(result.depth, inner.depth + 1);
            result.nodes += inner.nodes + carried;
            return true;
        });
        if (result.depth == 0) result.depth = 1;
        out = result;
        return small;
    }

    EvalResult<Known> measure(const Value& v, std::uint32_t level, Memo& met) const {
        if (is_leaf(v)) return Known{};
        Known small;
        std::uint64_t budget = kSmallTreeNodes;
        if (measure_small(v, small, budget)) return small;
        const void* id = v.node_identity();
        if (auto it = met.find(id); it != met.end() && !it->second.lent) return it->second.known;
        if (auto it = known_.find(id); it != known_.end() && !it->second.lent) {
            const std::size_t now = plain_size(v);
            if (it->second.size == now && it->second.front == 0) {
                met.emplace(id, it->second);
                keep_children(v, met);
                return it->second.known;
            }
            if (it->second.size + it->second.front <= now && now != kNotPlain)
                return measure_grown(v, it->second, level, met);
        }
        if (level >= kMaxFoldDepth) return too_deep();
        // Only the stack is checked here: the levels are bounded above.
        StackGuard guard(budget_, std::numeric_limits<int>::max());
        if (!guard) return unsupported(std::string(kTooDeepMessage));
        Known result{1, 1};
        EvalResult<void> failed;
        for_each_child(v, [&](const Value& child, std::uint64_t carried) {
            EvalResult<Known> inner = measure(child, level + 1, met);
            if (!inner) {
                failed = fail(std::move(inner).error());
                return false;
            }
            result.depth = std::max(result.depth, inner->depth + 1);
            result.nodes = std::min(result.nodes + inner->nodes + carried, kMaxFoldNodes + 1);
            return true;
        });
        LORVEX_CHECK(failed);
        met.emplace(id, Remembered{v, result, plain_size(v)});
        return result;
    }

    // A node handed back unchanged keeps what is known of the entries of a
    // small object under it too: a step may build on one of them next.
    // With a stack of its own: objects nest as deep as the engine's bound.
    void keep_children(const Value& root, Memo& met) const {
        constexpr std::size_t kFewEntries = 16;
        std::vector<const Value*> pending{&root};
        while (!pending.empty()) {
            const Value& v = *pending.back();
            pending.pop_back();
            if (!v.is_object() || plain_size(v) > kFewEntries) continue;
            for (const auto& entry : v.as_object()) {
                auto it = known_.find(entry.second.node_identity());
                if (it == known_.end() || !it->second.keep.same_node(entry.second)) continue;
                if (met.emplace(it->first, it->second).second) pending.push_back(&entry.second);
            }
        }
    }

    static constexpr std::size_t kNotPlain = static_cast<std::size_t>(-1);
    // Items of an array, entries of a plain object; kNotPlain for another
    // object (repeated keys, XML lists), whose growth is measured anew.
    static std::size_t plain_size(const Value& v) {
        if (v.is_array()) return v.as_array().size();
        const ObjectMap& map = v.as_object();
        // The pairs of repeated keys grow at the end of their list, as
        // entries of a plain object do.
        if (pair_list_identity(v)) return ObjectPairsView(v, XmlLists::AsValues).size();
        if (map.may_hold_reserved_keys() || map.may_hold_xml_lists()) return kNotPlain;
        return map.size();
    }

    // A remembered node that has grown at its end since: only the new
    // children are measured.
    EvalResult<Known> measure_grown(const Value& v, const Remembered& before, std::uint32_t level,
                                    Memo& met) const {
        Known result = before.known;
        const std::size_t size = plain_size(v);
        const bool pairs = pair_list_identity(v) != nullptr;
        for (std::size_t i = 0; i < size; ++i) {
            // The items measured before lie after those put in front.
            if (i == before.front) i += before.size;
            if (i >= size) break;
            // A pair brings its pair object and key along (for_each_child).
            const Value& child = v.is_array() ? v.as_array()[i]
                                 : pairs      ? ObjectPairsView(v, XmlLists::AsValues)[i].value
                                              : v.as_object()[i].second;
            LORVEX_TRY(Known inner, measure(child, level + 1, met));
            result.depth = std::max(result.depth, inner.depth + 1);
            result.nodes = std::min(result.nodes + inner.nodes + (pairs ? 2 : 0), kMaxFoldNodes + 1);
        }
        met.insert_or_assign(v.node_identity(), Remembered{v, result, size});
        return result;
    }

    EvalBudget& budget_;
    Memo known_;
    // Nodes let go of for a step that builds on them in place.
    std::vector<const void*> lent_;
    // The measure of an accumulator growing in place, and its node.
    std::optional<Known> grown_;
    const void* grown_id_ = nullptr;
    // The measure of the accumulator as the last check left it, and its node.
    const void* kept_id_ = nullptr;
    Known kept_;
    Known wrapped_;
};

// ---- Mapping, filtering and folding ---------------------------------------------------

EvalResult<Value> builtin_map(const Value& subject, std::string_view text, const Value& payload,
                              const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    LORVEX_CHECK(charge_built(scope.budget(), items.size()));
    if (items.empty()) return Value::array(Array());
    ItemLambda lambda(text, payload, scope, WithPlan::Yes, items.size());
    Array out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(Value result, lambda(items[i], i));
        out.push_back(std::move(result));
    }
    return Value::array(std::move(out));
}

// The items of an Array whose caller let go of it (`owned`, when it is held
// nowhere else) move to where they are kept rather than being shared, so
// that neither the kept nor the let-go array reaches into each item again.
Array* items_to_move(Value* owned) {
    return owned && owned->held_alone() ? &owned->mutable_array() : nullptr;
}

EvalResult<Value> filter_items(const Value& subject, std::string_view text, const Value& payload,
                               const Scope& scope, Value* owned) {
    const Array& items = subject.as_array();
    if (items.empty()) return counted(scope.budget(), Value::array(Array()));
    ItemLambda lambda(text, payload, scope, WithPlan::Yes, items.size());
    Array* mine = items_to_move(owned);
    Array out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool keep, lambda.holds(items[i], i));
        if (!keep) continue;
        if (mine)
            out.push_back(std::move((*mine)[i]));
        else
            out.push_back(items[i]);
    }
    return counted(scope.budget(), Value::array(std::move(out)));
}

EvalResult<Value> builtin_filter(const Value& subject, std::string_view text, const Value& payload,
                                 const Scope& scope) {
    if (subject.is_string()) {
        ItemLambda lambda(text, payload, scope, WithPlan::No);
        ItemCursor chars(subject.text());
        std::string kept;
        for (std::size_t i = 0; const Value* c = chars.next(); ++i) {
            LORVEX_TRY(bool keep, lambda.holds(*c, i));
            if (keep) kept += c->text();
        }
        return Value::string(std::move(kept));
    }
    if (!subject.is_array()) return Value::null();
    return filter_items(subject, text, payload, scope, nullptr);
}

EvalResult<Value> builtin_filter_taking(Value subject, std::string_view text, const Value& payload,
                                        const Scope& scope) {
    return filter_items(subject, text, payload, scope, &subject);
}

EvalResult<Value> builtin_reduce(const Value& subject, std::string_view text, const Value& payload,
                                 const Scope& scope) {
    LambdaText lambda = parse_lambda_text(text);
    std::optional<Value> accumulator;
    if (lambda.params.size() >= 2 && lambda.params[1].default_text) {
        LORVEX_TRY(Value initial, eval_expression(*lambda.params[1].default_text, payload, scope));
        accumulator = std::move(initial);
    }
    if (!subject.is_array() && !subject.is_string()) return Value::null();
    ItemCursor items =
        subject.is_array() ? ItemCursor(subject.as_array()) : ItemCursor(subject.text());
    std::size_t start = 0;
    if (!accumulator) {
        const Value* first = items.next();
        if (!first) return Value::null();
        accumulator = *first;
        start = 1;
    }
    FoldBound bound(scope.budget());
    bool sum_tried = false;
    std::optional<LambdaPath> sum;
    std::shared_ptr<const BodyPlan> body;
    // Whether the body takes the accumulator over, known per compiled body.
    std::shared_ptr<const BodyPlan> taking_known_for;
    bool taking = false;
    // Made once: it hashes the parameter names it binds.
    const ItemLambdaBinder binder{lambda};
    for (std::size_t i = start; const Value* next_item = items.next(); ++i) {
        const Value& item = *next_item;
        // `acc + path` adds the item's Number as the evaluated body would.
        if (sum && accumulator->is_number()) {
            if (const Value* number = read_fold_sum_number(*sum, item)) {
                if (!keep_running(scope.budget()))
                    return unsupported(std::string(kInterruptedMessage));
                LORVEX_TRY(Value next, apply_additive_operator(*accumulator, "+", *number,
                                                               &scope.budget()));
                LORVEX_CHECK(bound.check(next));
                accumulator = std::move(next);
                continue;
            }
        }
        if (i > start && !sum_tried) {
            sum_tried = true;
            sum = compile_fold_sum_plan(lambda, scope);
            if (!sum) body = compile_body_plan(lambda.body, item_lambda_names(lambda), 1, scope);
        }
        // Branches not taken by the first steps are known by now.
        constexpr std::size_t kRecompileAfter = 32;
        if (body && i == start + kRecompileAfter && body_plan_is_partial(*body))
            body = compile_body_plan(lambda.body, item_lambda_names(lambda), 1, scope);
        // A step evaluated whole runs its compiled body, bound as below.
        if (body && scope.budget().depth <= kTextCountsFromDepth) {
            // A body compiled whole that takes the accumulator over at its
            // last use is handed it: what the step builds from it is built
            // in its node when nothing else holds it (the bound's memo lends
            // its hold).
            if (body != taking_known_for) {
                taking_known_for = body;
                taking = !body_plan_is_partial(*body) && body_plan_takes_slot(*body, 1);
            }
            if (taking) {
                bound.forget_kept();
                std::array<Value, 2> arguments{item, std::move(*accumulator)};
                LORVEX_TRY(Value next, run_body_plan_taking(*body, arguments, payload, scope,
                                                            binder, &bound));
                LORVEX_CHECK(bound.check(next));
                accumulator = std::move(next);
                continue;
            }
            std::array<Value, 2> arguments{item, *accumulator};
            if (body_plan_folds_whole(*body, arguments, *accumulator)) {
                LORVEX_TRY(Value next,
                           run_body_plan(*body, arguments, payload, scope, binder));
                LORVEX_CHECK(bound.check(next));
                accumulator = std::move(next);
                continue;
            }
        }
        std::vector<Scope::Binding> bindings;
        bindings.reserve(4);
        bindings.emplace_back("$", item);
        bindings.emplace_back("$$", *accumulator);
        if (lambda.params.size() > 0)
            bindings.emplace_back(std::string(lambda.params[0].name), item);
        if (lambda.params.size() > 1)
            bindings.emplace_back(std::string(lambda.params[1].name), *accumulator);
        // A step that extends its accumulator (`acc ++ rest`, `acc + item` on
        // an Array, "$(acc)..." and the same through calls, blocks and a
        // one-entry wrapper) grows it in place once the step's scopes, which
        // also hold it, are gone: a copy per step would be quadratic.
        if (scope.budget().depth > kTextCountsFromDepth) {
            LORVEX_TRY(Value next,
                       eval_expression(lambda.body, payload, scope.bind_all(std::move(bindings))));
            LORVEX_CHECK(bound.check(next));
            accumulator = std::move(next);
            continue;
        }
        LORVEX_TRY(FoldStep step, eval_fold_step(lambda.body, payload,
                                                 scope.bind_all(std::move(bindings)), *accumulator));
        switch (step.shape) {
            case FoldStep::Shape::Whole:
                LORVEX_CHECK(bound.check(step.value));
                accumulator = std::move(step.value);
                break;
            case FoldStep::Shape::Append: {
                LORVEX_CHECK(bound.release(*accumulator));
                std::size_t size_before = FoldBound::entry_count(*accumulator);
                LORVEX_TRY(Value next,
                           append_onto(std::move(*accumulator), step.value, &scope.budget()));
                LORVEX_CHECK(bound.check_grown(next, Value::array({step.value}), size_before));
                accumulator = std::move(next);
                break;
            }
            case FoldStep::Shape::Concat: {
                for (std::size_t k = 0; k <= step.more.size(); ++k) {
                    const Value& added = k == 0 ? step.value : step.more[k - 1];
                    LORVEX_CHECK(bound.release(*accumulator));
                    std::size_t size_before = FoldBound::entry_count(*accumulator);
                    LORVEX_TRY(Value next,
                               concat_onto(std::move(*accumulator), added, &scope.budget()));
                    LORVEX_CHECK(bound.check_grown(next, added, size_before));
                    accumulator = std::move(next);
                }
                break;
            }
            case FoldStep::Shape::Text: {
                // Bounded before it is evaluated (eval_fold_step); counted as
                // `++` counts what it adds.
                const std::size_t before = accumulator->text().size();
                bound.forget_kept();
                Value next = std::move(*accumulator);
                if (!next.append_text_in_place(step.value.text()))
                    next = Value::joined_string(next.text(), step.value.text());
                LORVEX_CHECK(charge_built(scope.budget(), text_items(next.text().size()) -
                                                              text_items(before)));
                accumulator = std::move(next);
                break;
            }
            case FoldStep::Shape::Wrapped: {
                // `{k: acc.k ++ rest}`: the entry leaves the old accumulator,
                // grows, and is wrapped anew.
                Value inner;
                {
                    Value old = std::move(*accumulator);
                    LORVEX_CHECK(bound.release_wrapper(old));
                    if (Value* entry = old.mutable_object().find(step.key)) inner = std::move(*entry);
                }
                LORVEX_CHECK(bound.release(inner));
                std::size_t size_before = FoldBound::entry_count(inner);
                LORVEX_TRY(Value grown, concat_onto(std::move(inner), step.value, &scope.budget()));
                LORVEX_CHECK(bound.check_grown(grown, step.value, size_before));
                LORVEX_CHECK(bound.check_wrapped(grown, step.entries, step.wrapped_at));
                step.entries[step.wrapped_at].second = std::move(grown);
                ObjectMap wrapper;
                wrapper.reserve(step.entries.size());
                for (auto& [key, value] : step.entries)
                    wrapper.append_unique(std::move(key), std::move(value));
                LORVEX_TRY(Value next, counted(scope.budget(), Value::object(std::move(wrapper))));
                bound.keep_wrapper(next);
                accumulator = std::move(next);
                break;
            }
        }
    }
    return std::move(*accumulator);
}

EvalResult<Value> builtin_some(const Value& subject, std::string_view text, const Value& payload,
                               const Scope& scope) {
    if (!subject.is_array() || subject.as_array().empty()) return Value::boolean(false);
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(items[i], i));
        if (holds) return Value::boolean(true);
    }
    return Value::boolean(false);
}

EvalResult<Value> builtin_every(const Value& subject, std::string_view text, const Value& payload,
                                const Scope& scope) {
    if (!subject.is_array()) return Value::boolean(false);
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(items[i], i));
        if (!holds) return Value::boolean(false);
    }
    return Value::boolean(true);
}

EvalResult<Value> builtin_sum_by(const Value& subject, std::string_view text, const Value& payload,
                                 const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    double sum = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(Value result, lambda(items[i], i));
        LORVEX_TRY(double x, coerce_to_f64(result));
        sum += x;
    }
    return make_number_from_f64(sum);
}

// The item whose key is greatest (or least); the earlier item wins a tie.
EvalResult<Value> max_min_by(const Value& subject, std::string_view text, const Value& payload,
                             const Scope& scope, Ordering wanted) {
    if (!subject.is_array() || subject.as_array().empty()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    std::size_t best = 0;
    ExtremeKeeper keeper(wanted);
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(Value key, lambda(items[i], i));
        LORVEX_TRY(bool taken, keeper.offer(key));
        if (taken) best = i;
    }
    return items[best];
}

EvalResult<Value> builtin_max_by(const Value& subject, std::string_view text, const Value& payload,
                                 const Scope& scope) {
    return max_min_by(subject, text, payload, scope, Ordering::Greater);
}

EvalResult<Value> builtin_min_by(const Value& subject, std::string_view text, const Value& payload,
                                 const Scope& scope) {
    return max_min_by(subject, text, payload, scope, Ordering::Less);
}

// ---- Grouping, counting, ordering and distinct -------------------------------------------

EvalResult<Value> group_by(const Value& subject, std::string_view text, const Value& payload,
                           const Scope& scope, Value* owned) {
    // The groups hold the subject's items once over.
    LORVEX_CHECK(charge_built(scope.budget(), built_items(subject) + 1));
    if (subject.is_array()) {
        const Array& items = subject.as_array();
        ItemLambda lambda(text, payload, scope, WithPlan::Yes);
        Array* mine = items_to_move(owned);
        TextGroups<Array> groups;
        for (std::size_t i = 0; i < items.size(); ++i) {
            fetch_ahead(items, i);
            LORVEX_TRY(Value key, lambda(items[i], i));
            Array* found = nullptr;
            if (key.is_string() || key.is_number()) {
                // Its own text is its key text: read in place, counted alike.
                LORVEX_CHECK(charge_key_text(scope.budget(), key, key.text().size()));
                found = &groups.at(key.text());
            } else {
                LORVEX_TRY(std::string key_text, counted_group_key_text(scope.budget(), key));
                found = &groups.at(key_text);
            }
            Array& group = *found;
            if (mine)
                group.push_back(std::move((*mine)[i]));
            else
                group.push_back(items[i]);
        }
        return groups.to_object([](Array group) { return Value::array(std::move(group)); });
    }
    if (subject.is_string()) {
        ItemCursor chars(subject.text());
        ItemLambda lambda(text, payload, scope, WithPlan::No);
        TextGroups<std::string> groups;
        for (std::size_t i = 0; const Value* c = chars.next(); ++i) {
            LORVEX_TRY(Value key, lambda(*c, i));
            LORVEX_TRY(std::string key_text, counted_group_key_text(scope.budget(), key));
            groups.at(std::move(key_text)) += c->text();
        }
        return groups.to_object([](std::string group) { return Value::string(std::move(group)); });
    }
    if (is_script_object(subject)) {
        LambdaText lambda = parse_lambda_text(text);
        TextGroups<ObjectPairsBuilder> groups;
        const ObjectPairsView entries(subject);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto [key, value] = entries[i];
            LORVEX_TRY(Value group_key,
                       eval_expression(
                           lambda.body, payload,
                           bind_entry_lambda_scope(scope, value, key, index_value(i), lambda)));
            LORVEX_TRY(std::string key_text, counted_group_key_text(scope.budget(), group_key));
            groups.at(std::move(key_text)).store(std::string(key), value);
        }
        return groups.to_object([](ObjectPairsBuilder group) { return std::move(group).finish(); });
    }
    return Value::null();
}

EvalResult<Value> builtin_group_by(const Value& subject, std::string_view text,
                                   const Value& payload, const Scope& scope) {
    return group_by(subject, text, payload, scope, nullptr);
}

EvalResult<Value> builtin_group_by_taking(Value subject, std::string_view text,
                                          const Value& payload, const Scope& scope) {
    return group_by(subject, text, payload, scope, &subject);
}

EvalResult<Value> builtin_count_by(const Value& subject, std::string_view text,
                                   const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    std::int64_t count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(items[i], i));
        if (holds) ++count;
    }
    return Value::integer(count);
}

// The key texts distinctBy has met. A slot holds where its text lies, so a
// lookup goes from the slot straight to the one text it compares, and both
// can be asked for ahead of the lookup.
class MetKeys {
  public:
    void fetch_slot(std::size_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
    }
    // The text the key's first slot leads to, when its tag is the key's.
    void fetch_text(std::size_t hash) const {
        if (slots_.empty()) return;
        const std::uint64_t held = slots_[hash & mask_];
        if (held != 0 && TaggedSlot::tagged(held, hash))
            __builtin_prefetch(texts_.data() + TaggedSlot::number_of(held));
    }
    // Whether `key` (whose hash is `hash`) is new; it is kept if so.
    bool add(std::string_view key, std::size_t hash) {
        if ((places_.size() + 1) * 2 > slots_.size()) grow();
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const std::uint64_t held = slots_[slot];
            if (held == 0) {
                const std::size_t place = texts_.size();
                const std::uint64_t size = key.size();
                texts_.append(reinterpret_cast<const char*>(&size), sizeof size);
                texts_.append(key);
                slots_[slot] = TaggedSlot::make(hash, place);
                places_.emplace_back(hash, place);
                return true;
            }
            if (TaggedSlot::tagged(held, hash) && text_at(TaggedSlot::number_of(held)) == key)
                return false;
        }
    }

  private:
    // A slot (a TaggedSlot) holds where its key's text lies.
    // Each text lies after its length.
    std::string_view text_at(std::size_t place) const {
        std::uint64_t size;
        std::memcpy(&size, texts_.data() + place, sizeof size);
        return std::string_view(texts_).substr(place + sizeof size, static_cast<std::size_t>(size));
    }
    void grow() {
        std::vector<std::uint64_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (const auto& [hash, place] : places_) {
            std::size_t slot = hash & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = TaggedSlot::make(hash, place);
        }
        slots_ = std::move(slots);
        mask_ = mask;
    }

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::string texts_;
    std::vector<std::pair<std::size_t, std::size_t>> places_;  // hash, place of each text
};

// Puts `entries` in the order a stable sort by `less` gives, when their
// keys take few values (cities, ages, names): each distinct key is ranked
// once, then the entries are placed by rank, equal keys in their order.
// `same` tells the keys `less` leaves unordered, which `hash` hashes
// alike. False, with the entries as they were, for keys of many values.
template <class Entry, class Hash, class Same, class Less>
bool order_by_few_keys(std::vector<Entry>& entries, Hash hash, Same same, Less less) {
    const std::size_t count = entries.size();
    // A short list sorts sooner than it is counted.
    if (count < 64) return false;
    const std::size_t most = std::max<std::size_t>(64, count / 8);
    std::vector<std::uint32_t> slots(std::bit_ceil(most * 2), 0);  // a key's number + 1
    const std::size_t mask = slots.size() - 1;
    std::vector<std::uint32_t> firsts;  // the entry that met each key first
    std::vector<std::uint32_t> numbers(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t slot = hash(entries[i]) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == 0) {
                if (firsts.size() == most) return false;
                firsts.push_back(static_cast<std::uint32_t>(i));
                slots[slot] = static_cast<std::uint32_t>(firsts.size());
                numbers[i] = slots[slot] - 1;
                break;
            }
            if (same(entries[firsts[slots[slot] - 1]], entries[i])) {
                numbers[i] = slots[slot] - 1;
                break;
            }
        }
    }
    std::vector<std::uint32_t> by_rank(firsts.size());
    for (std::uint32_t k = 0; k < by_rank.size(); ++k) by_rank[k] = k;
    std::sort(by_rank.begin(), by_rank.end(), [&](std::uint32_t a, std::uint32_t b) {
        return less(entries[firsts[a]], entries[firsts[b]]);
    });
    // Where each key's entries start in the result.
    std::vector<std::size_t> starts(firsts.size() + 1, 0);
    std::vector<std::uint32_t> rank_of(firsts.size());
    for (std::uint32_t rank = 0; rank < by_rank.size(); ++rank) rank_of[by_rank[rank]] = rank;
    for (std::size_t i = 0; i < count; ++i) ++starts[rank_of[numbers[i]] + 1];
    for (std::size_t rank = 1; rank < starts.size(); ++rank) starts[rank] += starts[rank - 1];
    std::vector<Entry> placed(count);
    for (std::size_t i = 0; i < count; ++i) placed[starts[rank_of[numbers[i]]]++] = entries[i];
    entries = std::move(placed);
    return true;
}

std::uint64_t mix_bits(std::uint64_t bits) {
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdull;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53ull;
    return bits ^ (bits >> 33);
}

// `owned`: the subject itself when the caller let go of it.
EvalResult<Value> order_by(const Value& subject, std::string_view text, const Value& payload,
                           const Scope& scope, Value* owned) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    // Each key is read once, before the sort: its kind, a Number's value, a
    // String's text and the moment or length it names. The keys stay where
    // they are, by item, and the sort moves only small records that point
    // at them, so a comparison reads what it needs without looking again.
    enum class Face : std::uint8_t { Number, String, Other };
    struct Record {
        std::size_t index;
        Face face;
        // A String key that names a moment or a length (held apart, by item).
        bool timed;
        // A Number key with a readable value, and that value.
        bool readable;
        double number;
        // A String key's (or face's) text, held by the key, and its first
        // eight bytes as one number: texts whose first eight bytes differ
        // order as those numbers do, without reading the texts again.
        std::string_view text;
        std::uint64_t prefix;
    };
    auto prefix_of = [](std::string_view text) {
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
        return prefix;
    };
    const std::size_t count = items.size();
    EvalBudget& budget = scope.budget();
    // Each item's key: the item's own Number or String where the lambda
    // reads it in place (it is its own ordering face), else one held here.
    std::vector<Value> held_keys;
    std::vector<const Value*> keys(count, nullptr);
    // The moment a String key names, or a duration key's length, by item.
    // Made at the first such key: most orderings meet none.
    std::vector<std::optional<TemporalOrderKey>> moments;
    // Keys all of one plain kind sort as small entries, made as each key is
    // read (its item is at hand then) and compared inline: the comparisons
    // answer as the general sort's below, so the stable sort meets the same
    // order. Texts of a unit or more are left to the general sort, which
    // counts what comparing them visits.
    struct NumberEntry {
        double number;
        std::uint32_t index;
    };
    // Sixteen bytes as two numbers: most texts (names, cities, codes) are
    // told apart, or found equal, without reading them again.
    struct TextEntry {
        std::uint64_t prefix;
        std::uint64_t next;
        const char* data;
        std::uint32_t size;
        std::uint32_t index;
    };
    enum class Plain : std::uint8_t { Unknown, Numbers, Texts, No };
    Plain plain = count > 1 && count <= UINT32_MAX ? Plain::Unknown : Plain::No;
    std::vector<NumberEntry> numbers;
    std::vector<TextEntry> text_entries;
    auto give_up = [&] {
        plain = Plain::No;
        numbers = {};
        text_entries = {};
    };
    auto note_plain = [&](std::size_t i) {
        if (plain == Plain::No) return;
        const Value& key = *keys[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (key.is_number()) {
            std::optional<double> number = number_to_f64(key.text());
            if (plain == Plain::Unknown) {
                plain = Plain::Numbers;
                numbers.reserve(count);
            }
            if (plain != Plain::Numbers || !number) return give_up();
            numbers.push_back({*number, index});
            return;
        }
        const Value& face = script_face(key);
        if (!face.is_string() || (!moments.empty() && moments[i]) ||
            face.text().size() >= kTextBytesPerItem)
            return give_up();
        if (plain == Plain::Unknown) {
            plain = Plain::Texts;
            text_entries.reserve(count);
        }
        if (plain != Plain::Texts) return give_up();
        std::string_view text = face.text();
        text_entries.push_back({prefix_of(text), prefix_of(text.size() > 8 ? text.substr(8) : ""),
                                text.data(), static_cast<std::uint32_t>(text.size()), index});
    };
    for (std::size_t i = 0; i < count; ++i) {
        fetch_ahead(items, i);
        Value computed;
        const Value* read = lambda.peek(items[i]);
        if (!read) {
            LORVEX_TRY(computed, lambda(items[i], i));
            read = &computed;
        }
        if (read != &computed && (read->is_number() || read->is_string())) {
            keys[i] = read;
        } else {
            // Room for every key at once, so that the pointers stay put.
            if (held_keys.capacity() == 0) held_keys.reserve(count);
            // A period, binary or non-finite key sorts as the scalar it is.
            keys[i] = &held_keys.emplace_back(ordering_face(*read));
        }
        if (const Value& key = *keys[i]; !key.is_number())
            if (const Value& face = script_face(key); face.is_string())
                if (std::optional<TemporalOrderKey> moment = ordering_key(*read, face)) {
                    if (moments.empty()) moments.resize(count);
                    moments[i] = moment;
                }
        note_plain(i);
    }
    // An Array nothing else holds gives its items up: moved, they are not
    // counted up here and down again as the Array goes. The keys hold
    // their own texts.
    auto gather = [&items, owned](auto begin, auto end) {
        Array out;
        out.reserve(static_cast<std::size_t>(end - begin));
        if (owned && owned->held_alone()) {
            Array& mine = owned->mutable_array();
            for (auto at = begin; at != end; ++at) out.push_back(std::move(mine[at->index]));
        } else {
            for (auto at = begin; at != end; ++at) out.push_back(items[at->index]);
        }
        return Value::array(std::move(out));
    };
    if (plain == Plain::Numbers) {
        auto less = [](const NumberEntry& a, const NumberEntry& b) { return a.number < b.number; };
        // Zeros of either sign are one key; a NaN, unordered, is left to
        // the sort's own comparisons.
        auto hash = [](const NumberEntry& e) {
            return mix_bits(std::bit_cast<std::uint64_t>(e.number == 0 ? 0.0 : e.number));
        };
        auto same = [](const NumberEntry& a, const NumberEntry& b) { return a.number == b.number; };
        const bool ordered = std::none_of(numbers.begin(), numbers.end(), [](const NumberEntry& e) {
            return e.number != e.number;
        });
        if (!ordered || !order_by_few_keys(numbers, hash, same, less))
            std::stable_sort(numbers.begin(), numbers.end(), less);
        return gather(numbers.begin(), numbers.end());
    }
    if (plain == Plain::Texts) {
        auto less = [](const TextEntry& a, const TextEntry& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            if (a.next != b.next) return a.next < b.next;
            if (a.size <= 16 && b.size <= 16) return a.size < b.size;
            return std::string_view(a.data, a.size) < std::string_view(b.data, b.size);
        };
        auto hash = [](const TextEntry& e) {
            if (e.size > 16) return mix_bits(std::hash<std::string_view>{}({e.data, e.size}));
            return mix_bits(e.prefix ^ mix_bits(e.next ^ e.size));
        };
        auto same = [](const TextEntry& a, const TextEntry& b) {
            return a.prefix == b.prefix && a.next == b.next && a.size == b.size &&
                   (a.size <= 16 ||
                    std::string_view(a.data, a.size) == std::string_view(b.data, b.size));
        };
        if (!order_by_few_keys(text_entries, hash, same, less))
            std::stable_sort(text_entries.begin(), text_entries.end(), less);
        return gather(text_entries.begin(), text_entries.end());
    }
    std::vector<Record> records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Value& key = *keys[i];
        Record record{i, Face::Other, false, false, 0.0, {}, 0};
        if (key.is_number()) {
            std::optional<double> number = number_to_f64(key.text());
            record.face = Face::Number;
            record.readable = number.has_value();
            record.number = number.value_or(0.0);
        } else if (const Value& face = script_face(key); face.is_string()) {
            record.face = Face::String;
            record.timed = !moments.empty() && moments[i].has_value();
            record.text = face.text();
            record.prefix = prefix_of(record.text);
        }
        records.push_back(record);
    }
    // An Array or Object key's canonical text, built once likewise and kept
    // apart, by item. With two items or more every key takes part in a
    // comparison, so a text past the bound fails here as it would in the
    // sort. The texts held stop growing past the bound; keys left without
    // one are measured as compared.
    std::vector<std::optional<std::string>> texts(records.size());
    std::size_t held = 0;
    for (const Record& record : records) {
        if (records.size() < 2 || held > kMaxValueTextBytes) break;
        const Value& key = *keys[record.index];
        if (!key.is_array() && !key.is_object()) continue;
        if (record.face == Face::String) continue;
        LORVEX_TRY(std::string key_text, counted_canonical_text(scope.budget(), key));
        held += key_text.size();
        texts[record.index] = std::move(key_text);
    }
    // Stable: items with equal keys keep their input order. Two Number keys
    // compare as compare_values does: an unreadable one first, else by value;
    // two String keys as order_strings, their moments read once above.
    // The first comparison that fails ends the sort's work: every later one
    // answers "not less", which keeps the sort within its range, and the
    // error is returned once the sort is done.
    std::optional<EvalError> failed;
    // What a comparison visits counts toward the run's bound: long texts up
    // to where they differ, and keys without a held text as they are read.
    auto charge = [&budget, &texts, &keys](const Record& a, const Record& b) -> EvalResult<void> {
        const std::optional<std::string>& a_text = texts[a.index];
        const std::optional<std::string>& b_text = texts[b.index];
        if (a_text && b_text) return charge_text_comparison(budget, *a_text, *b_text);
        const Value& x = script_face(*keys[a.index]);
        const Value& y = script_face(*keys[b.index]);
        LORVEX_CHECK(charge_key_text(budget, x, x.is_string() ? x.text().size() : 0));
        return charge_key_text(budget, y, y.is_string() ? y.text().size() : 0);
    };
    std::stable_sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        if (a.face == Face::Number && b.face == Face::Number) {
            if (!a.readable || !b.readable) return !a.readable && b.readable;
            return a.number < b.number;
        }
        if (failed) return false;
        if (a.face == Face::String && b.face == Face::String) {
            // Texts shorter than one unit cost nothing to compare.
            if (std::min(a.text.size(), b.text.size()) >= kTextBytesPerItem)
                if (EvalResult<void> counted = charge_text_comparison(budget, a.text, b.text);
                    !counted) {
                    failed = std::move(counted.error());
                    return false;
                }
            if (!a.timed || !b.timed) {
                if (a.prefix != b.prefix) return a.prefix < b.prefix;
                // Within eight bytes, what the prefixes leave open is the length.
                if (a.text.size() <= 8 && b.text.size() <= 8) return a.text.size() < b.text.size();
                return a.text < b.text;
            }
            return order_strings(a.text, moments[a.index], b.text, moments[b.index]) ==
                   Ordering::Less;
        }
        if (EvalResult<void> counted = charge(a, b); !counted) {
            failed = std::move(counted.error());
            return false;
        }
        // Arrays and objects compare by canonical text.
        const std::optional<std::string>& a_text = texts[a.index];
        const std::optional<std::string>& b_text = texts[b.index];
        if (a_text && b_text) return *a_text < *b_text;
        EvalResult<Ordering> order = compare_values(*keys[a.index], *keys[b.index]);
        if (!order) {
            failed = std::move(order.error());
            return false;
        }
        return *order == Ordering::Less;
    });
    if (failed) return std::unexpected(std::move(*failed));
    return gather(records.begin(), records.end());
}

EvalResult<Value> builtin_order_by(const Value& subject, std::string_view text,
                                   const Value& payload, const Scope& scope) {
    return order_by(subject, text, payload, scope, nullptr);
}

EvalResult<Value> builtin_order_by_taking(Value subject, std::string_view text,
                                          const Value& payload, const Scope& scope) {
    return order_by(subject, text, payload, scope, &subject);
}

EvalResult<Value> builtin_distinct_by(const Value& subject, std::string_view text,
                                      const Value& payload, const Scope& scope) {
    if (subject.is_array()) {
        const Array& items = subject.as_array();
        ItemLambda lambda(text, payload, scope, WithPlan::Yes);
        MetKeys seen;
        Array out;
        std::string key_text;
        // Items go by blocks: a block's keys are all made first, in order, so
        // that its lookups can ask for their slots and texts some keys ahead
        // (in a large index each is a wait for memory). Making a key is the
        // only step that can fail or count, and it keeps the items' order.
        constexpr std::size_t kBlockItems = 1024;
        constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
        std::string block;
        struct Made {
            std::size_t at;  // where in block
            std::size_t size;
            std::size_t hash;
        };
        std::vector<Made> made;
        for (std::size_t start = 0; start < items.size();) {
            block.clear();
            made.clear();
            std::size_t end = start;
            for (; end < items.size() && end - start < kBlockItems && block.size() < kBlockBytes;
                 ++end) {
                fetch_ahead(items, end);
                // A key a path selects is read where it lies.
                Value computed;
                const Value* key = lambda.peek(items[end]);
                if (!key) {
                    LORVEX_TRY(computed, lambda(items[end], end));
                    key = &computed;
                }
                LORVEX_CHECK(counted_equality_key_text(scope.budget(), *key, key_text));
                made.push_back(
                    {block.size(), key_text.size(), std::hash<std::string_view>{}(key_text)});
                block += key_text;
            }
            constexpr std::size_t kSlotsAhead = 16;
            constexpr std::size_t kTextsAhead = 8;
            for (std::size_t j = 0; j < made.size(); ++j) {
                if (j + kSlotsAhead < made.size()) seen.fetch_slot(made[j + kSlotsAhead].hash);
                if (j + kTextsAhead < made.size()) seen.fetch_text(made[j + kTextsAhead].hash);
                std::string_view key(block.data() + made[j].at, made[j].size);
                if (seen.add(key, made[j].hash)) out.push_back(items[start + j]);
            }
            start = end;
        }
        return Value::array(std::move(out));
    }
    if (!is_script_object(subject)) return Value::null();
    LambdaText lambda = parse_lambda_text(text);
    std::unordered_set<std::string> seen;
    std::vector<ObjectPair> kept;
    const ObjectPairsView entries(subject);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [key, value] = entries[i];
        LORVEX_TRY(
            Value distinct_key,
            eval_expression(lambda.body, payload,
                            bind_entry_lambda_scope(scope, value, key, index_value(i), lambda)));
        LORVEX_TRY(std::string key_text, counted_equality_key_text(scope.budget(), distinct_key));
        if (seen.insert(std::move(key_text)).second) kept.emplace_back(key, value);
    }
    // Kept pairs may repeat a key (a repeated XML element's items among them).
    ObjectPairsBuilder out;
    for (auto& [key, value] : kept) out.store(std::move(key), std::move(value));
    return std::move(out).finish();
}

// ---- Splitting and scanning ----------------------------------------------------------

// The position of the first item whose result is truthy, or the length.
EvalResult<std::size_t> find_first_holding(const Array& items, const ItemLambda& lambda) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(items[i], i));
        if (holds) return i;
    }
    return items.size();
}

// The position of the first item whose result is falsy, or the length.
EvalResult<std::size_t> find_first_failing(const Array& items, const ItemLambda& lambda) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(items[i], i));
        if (!holds) return i;
    }
    return items.size();
}

EvalResult<Value> builtin_flat_map(const Value& subject, std::string_view text,
                                   const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    if (items.empty()) {
        LORVEX_CHECK(charge_built(scope.budget(), 0));
        return Value::array(Array());
    }
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    Array out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(Value result, lambda(items[i], i));
        const Value& face = look_through_metadata(result);
        if (face.is_null()) continue;
        if (!face.is_array()) {
            out.push_back(std::move(result));
            continue;
        }
        const Array& spliced = face.as_array();
        if (out.size() + spliced.size() > kMaxConcatItems)
            return unsupported("flatMap result exceeds " + std::to_string(kMaxConcatItems) +
                               " items");
        out.insert(out.end(), spliced.begin(), spliced.end());
    }
    LORVEX_CHECK(charge_built(scope.budget(), out.size()));
    return Value::array(std::move(out));
}

EvalResult<Value> builtin_partition(const Value& subject, std::string_view text,
                                    const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    Array success;
    Array failure;
    for (std::size_t i = 0; i < items.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(items[i], i));
        (holds ? success : failure).push_back(items[i]);
    }
    ObjectMap out;
    out.append_unique("success", Value::array(std::move(success)));
    out.append_unique("failure", Value::array(std::move(failure)));
    return Value::object(std::move(out));
}

EvalResult<Value> builtin_drop_while(const Value& subject, std::string_view text,
                                     const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    LORVEX_TRY(std::size_t cut, find_first_failing(items, lambda));
    return slice_of(items, cut, items.size());
}

EvalResult<Value> builtin_take_while(const Value& subject, std::string_view text,
                                     const Value& payload, const Scope& scope) {
    if (subject.is_array()) {
        const Array& items = subject.as_array();
        ItemLambda lambda(text, payload, scope, WithPlan::Yes);
        LORVEX_TRY(std::size_t cut, find_first_failing(items, lambda));
        return slice_of(items, 0, cut);
    }
    if (!is_script_object(subject)) return Value::null();
    LambdaText lambda = parse_lambda_text(text);
    std::optional<EntryPredicatePlan> plan = compile_entry_predicate_plan(lambda);
    const ObjectPairsView entries(subject);
    ObjectPairsBuilder out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [key, value] = entries[i];
        LORVEX_TRY(bool holds, call_entry_predicate(lambda, plan ? &*plan : nullptr, scope, value,
                                                    key, index_value(i), payload));
        if (!holds) break;
        out.store(std::string(key), value);
    }
    return std::move(out).finish();
}

EvalResult<Value> builtin_first_with(const Value& subject, std::string_view text,
                                     const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    LORVEX_TRY(std::size_t at, find_first_holding(items, lambda));
    return at < items.size() ? items[at] : Value::null();
}

EvalResult<Value> builtin_index_where(const Value& subject, std::string_view text,
                                      const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    LORVEX_TRY(std::size_t at, find_first_holding(items, lambda));
    return at < items.size() ? index_value(at) : Value::integer(-1);
}

EvalResult<Value> builtin_split_where(const Value& subject, std::string_view text,
                                      const Value& payload, const Scope& scope) {
    if (!subject.is_array()) return Value::null();
    const Array& items = subject.as_array();
    ItemLambda lambda(text, payload, scope, WithPlan::Yes);
    LORVEX_TRY(std::size_t at, find_first_holding(items, lambda));
    return make_split_pair(items, at);
}

// Both forms of each: `name(subject, lambda)` and `subject name lambda`.
struct Row {
    std::string_view name;
    LambdaBuiltin infix;
    BuiltinHandler call;
    bool lambda_unread_when_empty = false;
    LambdaBuiltinTaking taking = nullptr;
};

constexpr Row kRows[] = {
    {"map", builtin_map, call_lambda_form<builtin_map>, true},
    {"filter", builtin_filter, call_lambda_form<builtin_filter>, true, builtin_filter_taking},
    {"reduce", builtin_reduce, call_lambda_form<builtin_reduce>},
    {"some", builtin_some, call_lambda_form<builtin_some>},
    {"every", builtin_every, call_lambda_form<builtin_every>},
    {"sumBy", builtin_sum_by, call_lambda_form<builtin_sum_by>},
    {"maxBy", builtin_max_by, call_lambda_form<builtin_max_by>},
    {"minBy", builtin_min_by, call_lambda_form<builtin_min_by>},
    {"groupBy", builtin_group_by, call_lambda_form<builtin_group_by>, false,
     builtin_group_by_taking},
    {"countBy", builtin_count_by, call_lambda_form<builtin_count_by>},
    {"orderBy", builtin_order_by, call_lambda_form<builtin_order_by>, false,
     builtin_order_by_taking},
    {"distinctBy", builtin_distinct_by, call_lambda_form<builtin_distinct_by>},
    {"flatMap", builtin_flat_map, call_lambda_form<builtin_flat_map>, true},
    {"partition", builtin_partition, call_lambda_form<builtin_partition>},
    {"dropWhile", builtin_drop_while, call_lambda_form<builtin_drop_while>},
    {"takeWhile", builtin_take_while, call_lambda_form<builtin_take_while>},
    {"firstWith", builtin_first_with, call_lambda_form<builtin_first_with>},
    {"indexWhere", builtin_index_where, call_lambda_form<builtin_index_where>},
    {"splitWhere", builtin_split_where, call_lambda_form<builtin_split_where>},
};

}  // namespace

Value make_split_pair(const Array& items, std::size_t at) {
    ObjectMap pair;
    pair.append_unique("l", slice_of(items, 0, at));
    pair.append_unique("r", slice_of(items, at, items.size()));
    return Value::object(std::move(pair));
}

void register_array_builtins(BuiltinTable& table) {
    for (const Row& r : kRows) table.add(r.name, {2}, r.call, SourceArgs{1});
}

void register_array_builtins(LambdaBuiltinTable& table) {
    for (const Row& r : kRows)
        table.add(r.name, r.infix, LambdaSubject::AsCollection, r.lambda_unread_when_empty,
                  r.taking);
}

}  // namespace lorvex
