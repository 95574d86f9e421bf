// The lambda-taking object built-ins (mapObject, filterObject, pluck,
// someEntry, everyEntry) and the key, value and entry inspections of objects,
// XML objects included.
#pragma once

#include <string_view>
#include <utility>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

class BuiltinTable;
class LambdaBuiltinTable;

// keySet: the keys of an object (XML key markers for a repeated namespaced
// element); null for null; Unsupported "keysOf({})" for other kinds.
EvalResult<Value> call_key_set(const Value& value);
// valueSet: the values of an object, repeated XML elements spread and
// simplified; null for null; Unsupported "valueSet({})" for other kinds.
EvalResult<Value> call_value_set(const Value& value);
// {"key", "value" without its attributes, "attributes"}.
Value make_entries_of_item(std::string_view key, const Value& value);
// The value without its "@" keys, and those keys' simplified values by name.
std::pair<Value, ObjectMap> split_attribute_keys(const Value& value);
// One XML key marker per item of a repeated namespaced element; none for any
// other value.
std::optional<Array> unwrap_xml_list_items(const Value& value);

void register_object_builtins(BuiltinTable& table);
void register_object_builtins(LambdaBuiltinTable& table);

}  // namespace lorvex
