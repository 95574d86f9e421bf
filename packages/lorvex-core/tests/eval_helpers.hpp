// Shared helpers of the evaluator tests: run a text, and read results as
// compact JSON so that expectations stay one line each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/evaluator.hpp"
#include "core/scope.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"

namespace lorvex::testing {

// The compact JSON of a result, or the error as "<kind>: message".
inline std::string outcome(const EvalResult<Value>& result) {
    if (result) return to_compact_json(*result);
    const char* kinds[] = {"Unsupported", "InvalidJson", "Parse"};
    return std::string(kinds[static_cast<int>(result.error().kind)]) + ": " +
           result.error().message;
}

inline std::string run(std::string_view text, const Value& payload = Value(),
                       const Scope& scope = Scope()) {
    return outcome(eval_expression(text, payload, scope));
}

// A value written as a DataWeave expression (an object or array literal).
inline Value value_of(std::string_view text, const Scope& scope = Scope()) {
    EvalResult<Value> result = eval_expression(text, Value(), scope);
    EXPECT_TRUE(result.has_value()) << text << " -> " << outcome(result);
    return result ? *result : Value();
}

// One line of a table: an expression text and the outcome it must give.
struct Case {
    const char* text;
    const char* expected;
};

inline void expect_cases(std::initializer_list<Case> cases, const Value& payload = Value(),
                         const Scope& scope = Scope()) {
    for (const Case& c : cases) EXPECT_EQ(run(c.text, payload, scope), c.expected) << c.text;
}

}  // namespace lorvex::testing
