#include "core/scope.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <typeinfo>

#include "core/temporal_equality.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// Past this many frames a lookup materializes the frame it has reached, once:
// every scope built on that frame (one per item of a lambda, say) then finds
// the names below it with one hashed lookup.
constexpr int kFramesBeforeMaterializing = 8;

// The bindings of one frame. Most frames bind one name (a parameter, "$"),
// which is kept in place rather than in a list of its own.
class FrameBindings {
  public:
    explicit FrameBindings(Scope::Binding single) : single_(std::move(single)), size_(1) {}
    explicit FrameBindings(std::vector<Scope::Binding> many) : many_(std::move(many)) {}

    const Scope::Binding* begin() const { return size_ ? &single_ : many_.data(); }
    const Scope::Binding* end() const { return begin() + size(); }
    std::size_t size() const { return size_ ? size_ : many_.size(); }
    bool empty() const { return size() == 0; }
    Scope::Binding& back() { return size_ ? single_ : many_.back(); }
    void pop_back() {
        if (size_)
            --size_;
        else
            many_.pop_back();
    }

  private:
    Scope::Binding single_;
    std::vector<Scope::Binding> many_;
    // 1 while the single binding is held, else 0 (the list holds them).
    std::size_t size_ = 0;
};

// One binding step of a scope: the bindings added on top of the parent.
class ScopeFrame final : public detail::ObjectSource {
  public:
    ScopeFrame(Value parent, FrameBindings bindings)
        : parent_(std::move(parent)), bindings_(std::move(bindings)) {
        for (const auto& binding : bindings_) names_ |= name_bit(binding.first);
        base_ = &parent_;
        if (const ScopeFrame* below = pending_frame(parent_)) {
            names_ |= below->names_;
            base_ = below->base_;
        }
    }

    const Value& parent() const { return parent_; }

    // A deep chain (a recursive call binds its parameters over its caller's
    // scope) would otherwise be walked for every registry or outer name: a
    // name whose bit no frame down to the first map sets is looked up there.
    static std::uint64_t name_bit(std::string_view name) {
        if (name.empty()) return 1;
        std::size_t h = name.size();
        h = h * 31 + static_cast<unsigned char>(name.front());
        h = h * 31 + static_cast<unsigned char>(name[name.size() / 2]);
        h = h * 31 + static_cast<unsigned char>(name.back());
        return std::uint64_t{1} << ((h ^ (h >> 6)) & 63);
    }
    bool may_bind(std::uint64_t bit) const { return (names_ & bit) != 0; }
    // The value below every pending frame of this chain at its making; it
    // outlives this frame, as the chain holds it.
    const Value& base() const { return *base_; }

    const Value* find_here(std::string_view name) const {
        for (const Scope::Binding* it = bindings_.end(); it != bindings_.begin();)
            if ((--it)->first == name) return &it->second;
        return nullptr;
    }

    // The frame behind a scope value that has not materialized, or nullptr.
    static const ScopeFrame* pending_frame(const Value& v) {
        if (!v.is_deferred_pending()) return nullptr;
        // Every lookup asks this of each frame it passes: a type compare
        // costs far less than a cast that searches the class tree.
        const detail::ObjectSource* source = v.object_source();
        return typeid(*source) == typeid(ScopeFrame) ? static_cast<const ScopeFrame*>(source)
                                                     : nullptr;
    }

    ObjectMap materialize() const override {
        // Walk down to the nearest materialized map without recursion, then
        // replay the bindings oldest first, exactly as copying would have.
        std::vector<const ScopeFrame*> chain{this};
        const Value* base = &parent_;
        while (const ScopeFrame* frame = pending_frame(*base)) {
            chain.push_back(frame);
            base = &frame->parent_;
        }
        ObjectMap map = base->as_object();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            for (const auto& [name, value] : (*it)->bindings_) map.insert(name, value);
        return map;
    }

    bool take_value(Value& out) noexcept override {
        if (!parent_.is_null()) {
            out = std::move(parent_);
            return true;
        }
        if (bindings_.empty()) return false;
        out = std::move(bindings_.back().second);
        bindings_.pop_back();
        return true;
    }

  private:
    Value parent_;
    FrameBindings bindings_;
    std::uint64_t names_ = 0;
    const Value* base_ = nullptr;
};

}  // namespace

std::uint64_t built_items(const Value& value) {
    switch (value.kind()) {
        case ValueKind::Array:
            return value.as_array().size();
        case ValueKind::Object:
            return value.as_object().size();
        case ValueKind::String:
            return (value.text().size() + kTextBytesPerItem - 1) / kTextBytesPerItem;
        default:
            return 0;
    }
}

std::uint64_t count_values(const Value& value, EvalBudget& budget) {
    // No payload at all reads as null, and adds nothing.
    std::uint64_t count = value.is_null() ? 0 : 1;
    std::vector<const Value*> pending;
    // A function value is one value, whatever scope it captured.
    auto visit = [&](const Value& child) {
        if ((child.is_array() || child.is_object()) && !child.is_deferred_pending() &&
            !is_function_value(child))
            pending.push_back(&child);
    };
    visit(value);
    while (!pending.empty() && keep_running(budget)) {
        const Value* node = pending.back();
        pending.pop_back();
        if (node->is_array()) {
            const Array& items = node->as_array();
            count += items.size();
            for (const Value& item : items) visit(item);
        } else {
            const ObjectMap& entries = node->as_object();
            count += entries.size();
            for (const auto& entry : entries) visit(entry.second);
        }
    }
    return count;
}

bool within_cap_counting_input(EvalBudget& budget) {
    if (!budget.input_counted) {
        budget.input_counted = true;
        std::uint64_t values = 0;
        for (const Value* input : budget.input)
            if (input) values += count_values(*input, budget);
        budget.max_items += values * EvalBudget::kItemsPerInputValue;
    }
    return budget.items_built <= budget.max_items;
}

EvalError run_items_error(const EvalBudget& budget) {
    return EvalError::unsupported("run builds more than " + std::to_string(budget.max_items) +
                                  " items (raise max_values to allow more)");
}

EvalResult<void> charge_built(EvalBudget& budget, std::uint64_t items) {
    if (!charge_items(budget, items)) return fail(run_items_error(budget));
    // One step can copy millions of items (`x ++ x`): what it built counts
    // toward the next Ctrl-C check as well, an evaluation step per few items.
    if (!keep_running_after(budget, items / kItemsPerStep))
        return unsupported(std::string(kInterruptedMessage));
    return {};
}

EvalResult<void> charge_built(EvalBudget& budget, const Value& result) {
    return charge_built(budget, built_items(result));
}

EvalResult<Value> counted(EvalBudget& budget, Value built) {
    LORVEX_CHECK(charge_built(budget, built_items(built) + 1));
    return built;
}

EvalResult<void> charge_walk(EvalBudget& budget, const Value& value) {
    LORVEX_CHECK(charge_built(budget, 1));
    // A node held once is reached once, and was counted when it was built or
    // read; what a walk adds is every further copy of a shared node, so only
    // the containers reached through one are counted, a container at a time
    // (a scope not yet looked at as an object, and a function value, count as
    // one value).
    // A date, time, period or non-finite number is one value too: its few
    // stored entries are no copy of anything, so a literal held by a compiled
    // body and one made anew per item count alike. A binary's bytes grow
    // with it, so they are walked.
    std::vector<std::pair<const Value*, bool>> pending;
    auto visit = [&](const Value& child, bool through_shared) {
        if ((child.is_array() || child.is_object()) && !child.is_deferred_pending() &&
            !is_function_value(child) && !(is_scalar_marker(child) && !child.has(kBinaryKey)))
            pending.emplace_back(&child, through_shared || child.node_is_shared());
    };
    visit(value, false);
    while (!pending.empty()) {
        if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
        const auto [node, through_shared] = pending.back();
        pending.pop_back();
        if (node->is_array()) {
            const Array& items = node->as_array();
            if (through_shared) LORVEX_CHECK(charge_built(budget, items.size()));
            for (const Value& item : items) visit(item, through_shared);
        } else {
            const ObjectMap& entries = node->as_object();
            if (through_shared) LORVEX_CHECK(charge_built(budget, entries.size()));
            for (const auto& entry : entries) visit(entry.second, through_shared);
        }
    }
    return {};
}

EvalResult<void> charge_key_text(EvalBudget& budget, const Value& key, std::size_t text_bytes) {
    const Value& inner = script_face(key);
    std::uint64_t visited = inner.is_array() || inner.is_object() ? count_values(inner, budget) : 0;
    return charge_built(budget, visited + text_bytes / kTextBytesPerItem);
}

EvalResult<std::string> counted_group_key_text(EvalBudget& budget, const Value& key) {
    LORVEX_TRY(std::string text, to_group_key_text_within_bound(key));
    LORVEX_CHECK(charge_key_text(budget, key, text.size()));
    return text;
}

EvalResult<std::string> counted_canonical_text(EvalBudget& budget, const Value& key) {
    LORVEX_TRY(std::string text, to_canonical_text_within_bound(key));
    LORVEX_CHECK(charge_key_text(budget, key, text.size()));
    return text;
}

EvalResult<std::string> counted_equality_key_text(EvalBudget& budget, const Value& key) {
    std::string text;
    LORVEX_CHECK(counted_equality_key_text(budget, key, text));
    return text;
}

EvalResult<void> counted_equality_key_text(EvalBudget& budget, const Value& key, std::string& out) {
    LORVEX_CHECK(write_equality_key_text_within_bound(key, out));
    return charge_key_text(budget, key, out.size());
}

EvalResult<void> charge_key_text(const Value& key, std::size_t text_bytes) {
    if (!running_budget) return {};
    return charge_key_text(*running_budget, key, text_bytes);
}

EvalResult<void> charge_text_comparison(EvalBudget& budget, std::string_view a, std::string_view b) {
    std::size_t shorter = std::min(a.size(), b.size());
    // A comparison within one unit costs nothing; skip looking for the difference.
    if (shorter < kTextBytesPerItem) return {};
    std::size_t same = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter), b.begin()).first -
        a.begin());
    return charge_built(budget, same / kTextBytesPerItem);
}

void StableTexts::add(std::string_view text) {
    if (text.empty()) return;
    auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    std::pair<std::uintptr_t, std::uintptr_t> range{begin, begin + text.size()};
    auto at = std::upper_bound(ranges_.begin(), ranges_.end(), range);
    // A range within one already known adds nothing; overlapping ones would
    // break the search, and the run's texts never partly overlap.
    if (at != ranges_.begin() && std::prev(at)->second >= range.second) return;
    if (at != ranges_.end() && at->first < range.second) return;
    ranges_.insert(at, range);
}

void StableTexts::hold(const Value& text) {
    if (!text.is_string() && !text.is_number()) return;
    if (text.text().empty() || contains(text.text())) return;
    held_.push_back(text);
    add(held_.back().text());
}

const Value* StableTexts::copy_of(std::string_view text) const {
    auto found = copies_.find({reinterpret_cast<std::uintptr_t>(text.data()), text.size()});
    return found == copies_.end() ? nullptr : &found->second;
}

const Value& StableTexts::keep_copy(std::string_view text, Value copy) {
    add(copy.text());
    return copies_.insert_or_assign({reinterpret_cast<std::uintptr_t>(text.data()), text.size()},
                                    std::move(copy))
        .first->second;
}

Value run_text_value(EvalBudget& budget, std::string_view text) {
    StableTexts& stable = budget.stable_texts;
    if (text.empty() || !stable.contains(text)) return Value::string(text);
    if (const Value* copy = stable.copy_of(text)) return *copy;
    const Value& copy = stable.keep_copy(text, Value::string(text));
    budget.text_origins.add_copy(copy.text(), text.data());
    return copy;
}

bool StableTexts::contains(std::string_view text) const {
    auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    auto at = std::upper_bound(ranges_.begin(), ranges_.end(),
                               std::pair{begin, std::numeric_limits<std::uintptr_t>::max()});
    return at != ranges_.begin() && begin + text.size() <= std::prev(at)->second;
}

void TextOrigins::add(std::string_view joined, std::vector<Piece> pieces) {
    // Bounded: a run joins each distinct header once; past the bound a
    // place in a later one is reported where it lies.
    constexpr std::size_t kMaxJoined = 4096;
    if (pieces.empty() || joined_.size() >= kMaxJoined) return;
    joined_.push_back({joined.data(), joined.size(), std::move(pieces)});
}

void TextOrigins::add_copy(std::string_view copy, const char* source) {
    if (!copy.empty()) joined_.push_back({copy.data(), copy.size(), {{0, source}}});
}

const char* TextOrigins::trace(const char* at) const {
    // A joined text may be joined again (a do block's header inside a
    // header declaration), and a copy copied again (a lambda written in a
    // lambda's body): each round goes to an older text, down to the script.
    for (std::size_t round = 0; round <= joined_.size(); ++round) {
        const Joined* found = nullptr;
        auto address = reinterpret_cast<std::uintptr_t>(at);
        for (const Joined& joined : joined_) {
            auto begin = reinterpret_cast<std::uintptr_t>(joined.begin);
            if (address >= begin && address < begin + joined.size) found = &joined;
        }
        // A place just past a text's end (what is missing there) belongs to it.
        for (const Joined& joined : joined_) {
            if (found) break;
            auto begin = reinterpret_cast<std::uintptr_t>(joined.begin);
            if (address == begin + joined.size) found = &joined;
        }
        if (!found) return at;
        std::size_t offset = static_cast<std::size_t>(at - found->begin);
        auto piece = std::upper_bound(
            found->pieces.begin(), found->pieces.end(), offset,
            [](std::size_t o, const Piece& p) { return o < p.offset; });
        if (piece == found->pieces.begin()) return at;
        --piece;
        at = piece->source + (offset - piece->offset);
    }
    return at;
}

bool check_interrupt(EvalBudget& budget) {
    if (!budget.interrupted && budget.interrupt.should_stop &&
        budget.interrupt.should_stop(budget.interrupt.context))
        budget.interrupted = true;
    // Once stopped, every later step asks again and fails.
    budget.steps_to_interrupt_check =
        budget.interrupted ? 1 : EvalBudget::kStepsBetweenInterruptChecks;
    return !budget.interrupted;
}

Scope::Scope() : top_(Value::object()), budget_(std::make_shared<EvalBudget>()) {}

Scope::Scope(Value bindings, const Scope& run)
    : top_(bindings.is_object() ? std::move(bindings) : Value::object()), budget_(run.budget_) {}

const Value* Scope::find(std::string_view name) const {
    const Value* current = &top_;
    int walked = 0;
    const std::uint64_t bit = ScopeFrame::name_bit(name);
    while (const ScopeFrame* frame = ScopeFrame::pending_frame(*current)) {
        if (!frame->may_bind(bit)) return frame->base().get(name);
        if (walked++ == kFramesBeforeMaterializing) break;
        if (const Value* found = frame->find_here(name)) return found;
        current = &frame->parent();
    }
    return current->get(name);
}

std::uint64_t Scope::name_bit(std::string_view name) {
    return ScopeFrame::name_bit(name);
}

const Value* Scope::base_for(std::uint64_t bits) const {
    const ScopeFrame* frame = ScopeFrame::pending_frame(top_);
    if (!frame) return &top_;
    return frame->may_bind(bits) ? nullptr : &frame->base();
}

bool Scope::empty() const {
    return !top_.object_source() && top_.as_object().empty();
}

Scope Scope::bind(std::string name, Value value) const {
    // A frame per lambda call is what a loop of calls builds when its body
    // builds nothing; it counts as one value, as it lives only for the call.
    ++budget_->items_built;
    auto frame =
        std::make_unique<ScopeFrame>(top_, FrameBindings(Binding(std::move(name), std::move(value))));
    return Scope(Value::deferred_object(std::move(frame)), budget_);
}

Scope Scope::bind(std::string name, Value value, std::string next_name,
                  Value next_value) const {
    // Counted as the two frames it stands for.
    budget_->items_built += 2;
    std::vector<Binding> both;
    both.reserve(2);
    both.emplace_back(std::move(name), std::move(value));
    both.emplace_back(std::move(next_name), std::move(next_value));
    // Made apart from the single frame's making, which stays inline there.
    std::unique_ptr<ScopeFrame> frame(new ScopeFrame(top_, FrameBindings(std::move(both))));
    return Scope(Value::deferred_object(std::move(frame)), budget_);
}

Scope Scope::bind_all(std::vector<Binding> bindings) const {
    if (bindings.empty()) return *this;
    ++budget_->items_built;
    auto frame = std::make_unique<ScopeFrame>(top_, FrameBindings(std::move(bindings)));
    return Scope(Value::deferred_object(std::move(frame)), budget_);
}

}  // namespace lorvex
