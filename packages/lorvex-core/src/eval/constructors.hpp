// Object and array constructors: "{...}" and "[...]" built entry by entry
// from the text between their brackets.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/scope.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The text begins with "{" and ends with "}". An Object, or an object-pairs
// marker when a key repeats.
EvalResult<Value> eval_object_constructor(std::string_view text, const Value& payload,
                                          const Scope& scope);
// The text begins with "[" and ends with "]".
EvalResult<Value> eval_array_constructor(std::string_view text, const Value& payload,
                                         const Scope& scope);
// Entries of an object body, cut at top-level commas and at line breaks
// between key-value lines; at least one, untrimmed.
std::vector<std::string_view> split_object_entries(std::string_view body);
// The value of an entry that the empty-scope fast path settles without the
// evaluator, or none.
std::optional<EvalResult<Value>> eval_static_entry_value(std::string_view text,
                                                         const Value& payload);
// Whether an entry is "(entry) if condition"; gives the two texts.
struct ConditionalEntry {
    std::string_view entry;
    std::string_view condition;
};
std::optional<ConditionalEntry> split_conditional_entry(std::string_view text);

}  // namespace lorvex
