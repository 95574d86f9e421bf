// Selector paths ("payload.order.items[0].@id", "vars..price"), the selection
// rules behind each step, and the filter selectors written in brackets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scope.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// One step of a selector path.
struct SelectorSegment {
    enum class Kind { Key, KeyValue, Descendant, Metadata, Index };

    Kind kind = Kind::Key;
    // Key: ".name", ".*name" (keeps the "*"), "@name", "@", "#".
    // Descendant: empty when `has_name` is false (a path ending in "..").
    std::string name;
    bool has_name = true;
    bool multi = false;      // Descendant "..*name"
    bool key_value = false;  // Descendant "..&name"
    bool exists = false;     // "?" after the step
    bool assert = false;     // "!" after the step
    std::int64_t index = 0;  // Index "[n]"
};

// ---- Paths --------------------------------------------------------------------

EvalResult<std::vector<SelectorSegment>> parse_selector_path(std::string_view path);
// With the run's budget, a step that walks or gathers counts toward its cap.
EvalResult<Value> apply_selector_segment(const Value& value, const SelectorSegment& segment,
                                         bool simplify, EvalBudget* budget = nullptr);
EvalResult<Value> apply_selector_modifiers(Value value, std::string_view step_name, bool exists,
                                           bool assert);
// A text that is "payload" or begins "payload." or "payload?.".
bool is_payload_path_text(std::string_view text);
EvalResult<Value> select_payload_path(std::string_view text, const Value& payload,
                                      bool simplify_last, EvalBudget* budget = nullptr);
// None when the root name of the text is not bound in the scope.
std::optional<EvalResult<Value>> select_scope_path(std::string_view text, const Scope& scope,
                                                   bool simplify_last);

// ---- Selection rules of one step -------------------------------------------------

using KeyValueList = std::vector<ObjectPair>;

EvalResult<Value> select_key(const Value& value, std::string_view name);
// Where what select_key gives lies in `value` itself (null for none), as
// `found`; false where select_key must run to tell.
bool select_key_in_place(const Value& value, std::string_view name, const Value*& found);
// The first pair with exactly this key, else the first whose local name it is.
const Value* find_pair_by_name(const ObjectPairsView& pairs, std::string_view name);
// The same among an object's stored entries, its pairs where it holds no
// repeated keys, no marker and no XML list.
const Value* find_entry_by_local_name(const ObjectMap& map, std::string_view name);
Value select_attributes(const Value& value);
EvalResult<Value> select_multi_values(const Value& value, std::string_view name);
EvalResult<Value> select_multi_values_or_null(const Value& value, std::string_view name);
EvalResult<void> collect_key_value_pairs(const Value& value, std::string_view name,
                                         KeyValueList& list);
// With the run's budget, the search counts every value it visits toward the
// run's cap, every copy of a shared node apart.
EvalResult<void> collect_descendants(const Value& value, std::optional<std::string_view> name,
                                     bool multi, Array& list, EvalBudget* budget = nullptr);
EvalResult<void> collect_descendant_key_values(const Value& value, std::string_view name,
                                               Array& list, EvalBudget* budget = nullptr);

// ---- Filter selectors -----------------------------------------------------------

// "?(condition)", "*(name expression)" or "&(name expression)" in brackets
// after a base; none when the bracket text is none of them.
std::optional<EvalResult<Value>> eval_filter_selector(const Value& base, std::string_view text,
                                                      const Value& payload, const Scope& scope);
EvalResult<bool> eval_filter_condition(const Value& item, Value second, std::string_view condition,
                                       const Value& payload, const Scope& scope);

}  // namespace lorvex
