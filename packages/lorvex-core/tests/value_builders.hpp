// Short builders for the values that test tables are made of.
#pragma once

#include <initializer_list>

#include "lorvex/value.hpp"

namespace lorvex::testing {

inline Value num(const char* text) { return Value::number(text); }
inline Value str(const char* text) { return Value::string(text); }
inline Value arr(std::initializer_list<Value> items) { return Value::array(Array(items)); }
// Entries in the order given; a repeated key keeps its first position.
inline Value obj(std::initializer_list<ObjectMap::Entry> entries) {
    return Value::object(ObjectMap(entries));
}

}  // namespace lorvex::testing
