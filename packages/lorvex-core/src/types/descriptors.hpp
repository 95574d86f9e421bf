// Type descriptors: the JSON-object form in which type inference describes a
// value's type. They are ordinary object Values; nothing else marks them.
#pragma once

#include <string_view>

#include "lorvex/value.hpp"

namespace lorvex {

Value make_any_descriptor();
Value make_null_descriptor();
Value make_boolean_descriptor();
Value make_number_descriptor();
Value make_string_descriptor();
Value make_array_descriptor(Value element);
Value make_object_descriptor(ObjectMap fields, bool open);
Value make_field_descriptor(Value type, bool optional, bool repeatable);
// Flattens nested unions one level, drops repeated options (first stays),
// collapses to Any when an option is Any or none is left, and to the option
// itself when only one is left.
Value make_union_descriptor(Array options);
// The descriptor of a sample value; every object is an open Object of its
// entries (a repeated key's first pair), a value under metadata is described
// as itself, a date, time, date-time or period as a String, a binary as Any.
Value make_descriptor_of_value(const Value& value);

// The "kind" text of a descriptor; empty when it has none.
std::string_view descriptor_kind(const Value& descriptor);

}  // namespace lorvex
