// Cutting constructor bodies into entries, as the object and array
// constructors read them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace lorvex {

// Entries of an object body, cut at top-level commas and at line breaks
// between key-value lines; at least one, untrimmed.
std::vector<std::string_view> split_object_entries(std::string_view body);

// A key written with an attribute list, `name @(a: 1, ...)`: the text of the
// name and the entries between the parentheses; none for any other key.
struct KeyAttributes {
    std::string_view name;
    std::string_view attributes;
};
std::optional<KeyAttributes> split_key_attributes(std::string_view key);

// Whether an entry is "(entry) if condition"; gives the two texts.
struct ConditionalEntry {
    std::string_view entry;
    std::string_view condition;
};
std::optional<ConditionalEntry> split_conditional_entry(std::string_view text);

}  // namespace lorvex
