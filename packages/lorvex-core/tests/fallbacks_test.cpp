/*
 * Checks make_or_else_try_failure, which turns an EvalError and the right-side text of orElseTry
 * into a record with success false and an error record. A missing-key report in the error's
 * message becomes a KeyNotFoundException with a location; any other error becomes a
 * DataWeaveEvaluationError that has only a kind and a message. keys_of compares keys in iteration
 * order, so the order of the fields is part of what is checked.
 */
#include <gtest/gtest.h>

#include "ops/fallbacks.hpp"

namespace lorvex {
namespace {

std::vector<std::string> keys_of(const Value& v) {
    std::vector<std::string> keys;
    for (const auto& entry : v.as_object()) keys.emplace_back(entry.first);
    return keys;
}

const Value& error_record(const Value& failure) {
    EXPECT_EQ(keys_of(failure), (std::vector<std::string>{"success", "error"}));
    EXPECT_EQ(*failure.get("success"), Value::boolean(false));
    return *failure.get("error");
}

// The location text of this right side is fixed, whatever binds otherUser.
TEST(OrElseTryFailure, KnownLocationOfOtherUserName) {
    Value failure = make_or_else_try_failure(EvalError::unsupported("There is no key named 'name'"),
                                             "otherUser.name!");
    const Value& record = error_record(failure);
    EXPECT_EQ(keys_of(record), (std::vector<std::string>{"kind", "message", "location", "stack"}));
    EXPECT_EQ(*record.get("kind"), Value::string("KeyNotFoundException"));
    EXPECT_EQ(*record.get("message"), Value::string("There is no key named 'name'"));
    // The line prefix "9|     a: try(() -> user.name!) orElseTry " is 42 characters, so the 14
    // carets sit under "otherUser.name". With the two newlines the total is 1 + 58 + 1 + 56 = 116.
    std::string location = "\n9|     a: try(() -> user.name!) orElseTry otherUser.name!,\n" +
                           std::string(42, ' ') + std::string(14, '^');
    ASSERT_EQ(location.size(), 116u);
    EXPECT_EQ(*record.get("location"), Value::string(location));
    EXPECT_EQ(*record.get("stack"),
              Value::array({Value::string("main (org::lorvex::engine::transform:9:40)")}));
}

TEST(OrElseTryFailure, KeyIsReadFromTheDisplayTextOfAnyErrorKind) {
    struct Case {
        EvalError error;
        const char* kind;
        const char* message;
    } cases[] = {
        {EvalError::parse("at x: There is no key named 'k' here"), "KeyNotFoundException",
         "There is no key named 'k'"},
        {EvalError::invalid_json("There is no key named ''"), "KeyNotFoundException",
         "There is no key named ''"},
        // Without a closing quote the text is no missing-key report.
        {EvalError::unsupported("There is no key named 'k"), "DataWeaveEvaluationError",
         "Native evaluator does not yet support this DataWeave feature: There is no key named 'k"},
        {EvalError::invalid_json("NaN"), "DataWeaveEvaluationError", "Invalid JSON value: NaN"},
    };
    // The key is found inside the message of any kind of error, even an empty key, and text around
    // the quoted report is dropped. A right side other than the known one gets "Unknown location:"
    // followed by its text.
    for (const Case& c : cases) {
        Value failure = make_or_else_try_failure(c.error, "x.k!");
        const Value& record = error_record(failure);
        EXPECT_EQ(*record.get("kind"), Value::string(c.kind)) << c.error.message;
        EXPECT_EQ(*record.get("message"), Value::string(c.message)) << c.error.message;
        if (std::string_view(c.kind) == "KeyNotFoundException")
            EXPECT_EQ(*record.get("location"), Value::string("Unknown location: x.k!"));
        else
            EXPECT_EQ(keys_of(record), (std::vector<std::string>{"kind", "message"}));
    }
}

}  // namespace
}  // namespace lorvex
