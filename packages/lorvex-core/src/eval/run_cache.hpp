// Decisions about script text that depend on the text alone (which form a
// text is, the steps of a selector path), made once per run and looked up by
// the text's content. Content, not address, is the key: a text built during
// the run may reuse the address of one that is gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builtins/calls.hpp"
#include "core/scope.hpp"
#include "eval/coercions.hpp"
#include "eval/selectors.hpp"

namespace lorvex {

template <class T>
class TextMemo {
  public:
    TextMemo() = default;
    // The recent slots point into this memo's own entries.
    TextMemo(const TextMemo&) = delete;
    TextMemo& operator=(const TextMemo&) = delete;

    // Stored values keep their address for the whole run.
    T* find(std::string_view text) {
        if (text.size() > kMaxKeyBytes) return nullptr;
        // The same text is looked up again and again from the same place (a
        // lambda body per item): a slot by address skips the hashing, and
        // its content is still compared, as an address can be reused.
        Recent& recent = recent_[slot_of(text)];
        if (recent.data == text.data() && recent.key && *recent.key == text) return recent.value;
        auto it = map_.find(text);
        if (it == map_.end()) return nullptr;
        recent = Recent{text.data(), &it->first, &it->second};
        return &it->second;
    }

    // What is remembered for `text`, made by `make` when nothing is; what
    // the memo cannot keep is left in `local`, which the caller holds.
    template <class Make>
    const T* remembered(std::string_view text, T& local, Make make) {
        if (const T* known = find(text)) return known;
        local = make();
        if (const T* stored = store(text, local)) return stored;
        return &local;
    }

    // A text too long, or past the run's budget of key bytes, is simply not
    // remembered.
    T* store(std::string_view text, T value) {
        if (text.size() > kMaxKeyBytes || bytes_ + text.size() > kMaxTotalBytes) return nullptr;
        auto [it, added] = map_.try_emplace(std::string(text), std::move(value));
        if (added) bytes_ += text.size() + kEntryOverhead;
        return &it->second;
    }

  private:
    // Hot texts (lambda bodies, selector paths, operands) are short; long
    // ones are evaluated a few times per run and would only cost memory.
    static constexpr std::size_t kMaxKeyBytes = 4096;
    static constexpr std::size_t kMaxTotalBytes = std::size_t{32} << 20;
    static constexpr std::size_t kEntryOverhead = 64;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Recent {
        const char* data = nullptr;
        const std::string* key = nullptr;
        T* value = nullptr;
    };
    static constexpr std::size_t kRecentSlots = 64;
    static std::size_t slot_of(std::string_view text) {
        auto address = reinterpret_cast<std::uintptr_t>(text.data());
        return (address ^ (address >> 7) ^ text.size()) & (kRecentSlots - 1);
    }

    // Entries are never removed, so the key and value a slot points to stay.
    std::unordered_map<std::string, T, Hash, std::equal_to<>> map_;
    std::array<Recent, kRecentSlots> recent_{};
    std::size_t bytes_ = 0;
};

// A piece of a remembered text as offsets, so that it applies to the same
// content wherever that lies.
struct TextRange {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    // The range was taken of this very content, so it lies within it.
    std::string_view in(std::string_view text) const { return {text.data() + at, size}; }
};

// Where a piece of a text lies in it.
inline TextRange text_range_in(std::string_view text, std::string_view piece) {
    return TextRange{static_cast<std::uint32_t>(piece.data() - text.data()),
                     static_cast<std::uint32_t>(piece.size())};
}

// One case of a match block, as its text alone decides it: its head (a case
// that is neither "case ..." nor "else" is an error once reached), its
// pattern and guard, and its body.
struct MatchCasePlan {
    enum class Head : std::uint8_t { Invalid, Case, Else };
    // What the pattern tests: "var x", "is T", "x matches re", "x is T",
    // "x: expected", a plain name, or a literal to compare.
    enum class Pattern : std::uint8_t { Var, Is, Matches, BindIs, Equals, Bind, Literal };
    Head head = Head::Invalid;
    Pattern pattern = Pattern::Literal;
    bool has_guard = false;
    TextRange text;
    TextRange body;
    TextRange guard;
    TextRange name;
    TextRange operand;
};

// A header's declarations, each joined from its lines, and for each a
// `var` one whose text alone says it binds `name` to its value text (no
// lambda to make), read so once.
struct HeaderPlan {
    struct Var {
        bool plain = false;
        std::string name;
        TextRange value;
    };
    std::vector<std::string> declarations;
    std::vector<Var> vars;
};

// A well-formed do block's parts: its header, if any, and its body.
struct DoBlockSplit {
    bool has_header = false;
    TextRange header;
    TextRange body;
};

// A text's split as a function call: its callee and arguments, or none,
// and how its name resolves when nothing redirects it.
struct CallSplit {
    bool is_call = false;
    TextRange callee;
    std::vector<TextRange> arguments;
    CallFacts facts;
};

// The first evaluator form worth trying on a text (every form before it has
// said "not mine" on the text alone) and, once the operator form at that
// index has split the text, where it split.
struct FormDecision {
    std::uint8_t start = 0;
    bool split_known = false;
    TextRange left;
    TextRange op;
    TextRange right;
    // The call form's split, held by the run's call splits.
    CallSplit* call = nullptr;
};

// One entry of an object constructor, as the text alone decides it.
struct ObjectEntryPlan {
    enum class Kind : std::uint8_t { Skip, Empty, Keyed, MissingValue, Spread };
    Kind kind = Kind::Skip;
    bool conditional = false;
    // The key text ends in an attribute list "@(...)".
    bool key_attributes = false;
    TextRange condition;
    TextRange entry;
    TextRange key;
    TextRange value;
    // A key written as a plain name is its own text: made once, shared by
    // every object the constructor builds.
    std::optional<Key> literal_key;
};

// How an object constructor splits into entries; `distinct_names` when
// every entry is an unconditional one keyed by a plain name and no name
// repeats, so the object is the entries in order.
struct ObjectPlan {
    std::vector<ObjectEntryPlan> entries;
    bool distinct_names = false;
};

// One item of an array constructor: its text, and its condition when it is
// "(item) if condition"; or an empty item, an error once reached.
struct ArrayItemPlan {
    bool empty = false;
    bool conditional = false;
    TextRange condition;
    TextRange entry;
};

// What evaluating a text that lies in the run's stable texts comes to before
// any form is tried: where its trimmed, unparenthesised part lies, and either
// the constructor that takes it or its decision.
struct StableEval {
    enum class Route : std::uint8_t { Forms, ObjectConstructor, ArrayConstructor, Literal };
    TextRange normal;
    Route route = Route::Forms;
    FormDecision* decision = nullptr;
    // The decision as it stood when met here last, read without going to
    // the run's decisions; a split found later is taken from there.
    FormDecision copy;
    // A literal's value: made once, shared by every evaluation.
    Value literal;
    // A call's callee and arguments as views into this very text, made at
    // its first call here (held by the run cache).
    CallArguments* call = nullptr;
};

// Entries for texts of the run's stable texts, found by address and size
// alone (their bytes cannot change during the run), one per slot: a text
// that loses its slot is found again the slower way. The table is made only
// once a run has met stable texts often enough for it to pay.
template <class T>
class AddressSlots {
  public:
    T* find(std::string_view text) {
        if (!slots_) return nullptr;
        Slot& slot = slots_[slot_of(text)];
        return slot.data == text.data() && slot.size == text.size() ? &slot.value : nullptr;
    }
    void store(std::string_view text, T value) {
        if (!slots_) {
            if (++stores_before_table_ < kStoresBeforeTable) return;
            slots_ = std::make_unique<Slot[]>(kSlots);
        }
        slots_[slot_of(text)] = Slot{text.data(), text.size(), std::move(value)};
    }

  private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::uint32_t kStoresBeforeTable = 256;
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        T value{};
    };
    static std::size_t slot_of(std::string_view text) {
        auto address = reinterpret_cast<std::uintptr_t>(text.data());
        return (address ^ (address >> 10) ^ (text.size() * 0x9E37)) & (kSlots - 1);
    }
    std::unique_ptr<Slot[]> slots_;
    std::uint32_t stores_before_table_ = 0;
};

struct RunCache {
    AddressSlots<StableEval> stable_evals;
    // The calls' views of the stable texts; a text that loses its slot makes
    // new views when met again, so their number is bounded.
    static constexpr std::size_t kMaxCallViews = 4096;
    std::vector<std::unique_ptr<CallArguments>> call_views;
    TextMemo<FormDecision> forms;
    TextMemo<std::vector<SelectorSegment>> selector_paths;
    TextMemo<ObjectPlan> object_plans;
    TextMemo<std::vector<ArrayItemPlan>> array_plans;
    TextMemo<CallSplit> call_splits;
    TextMemo<std::vector<MatchCasePlan>> match_plans;
    // A header's declarations, each joined from its lines.
    TextMemo<HeaderPlan> declarations;
    TextMemo<DoBlockSplit> do_blocks;
    // The options block of an `as` type, as read (none when it has none).
    TextMemo<std::optional<CoercionOptions>> coercion_options;
    // Compiled bodies the run keeps (eval/body_plans.cpp).
    std::shared_ptr<void> body_plans;
};

// Made at the run's first look; asked at every evaluation step, so the
// look itself stays inline.
RunCache& make_run_cache(EvalBudget& budget);
inline RunCache& run_cache(EvalBudget& budget) {
    if (!budget.cache) [[unlikely]]
        return make_run_cache(budget);
    return *budget.cache;
}

}  // namespace lorvex
