// Short builders for the values that test tables are made of.
#pragma once

#include <initializer_list>

#include <gtest/gtest.h>

#include <string_view>

#include "formats/json.hpp"
#include "lorvex/value.hpp"

namespace lorvex::testing {

inline Value num(const char* text) { return Value::number(text); }
inline Value str(const char* text) { return Value::string(text); }
inline Value arr(std::initializer_list<Value> items) { return Value::array(Array(items)); }
// Entries in the order given; a repeated key keeps its first position.
inline Value obj(std::initializer_list<ObjectMap::Entry> entries) {
    return Value::object(ObjectMap(entries));
}

// A value read from JSON text; a test fails at once on bad text.
inline Value J(std::string_view json) {
    auto value = read_json(json);
    EXPECT_TRUE(value) << json;
    return value ? *value : Value();
}

}  // namespace lorvex::testing
