// Literal texts turned into values: scalars (null, booleans, numbers, regex
// and date-time literals), quoted strings with escapes and interpolation, and
// the keys of object constructors. Callers trim the text first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/function_ref.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Evaluates an expression text against the caller's payload and scope.
using ExpressionEvaluator = FunctionRef<EvalResult<Value>(std::string_view)>;
// The value bound to a name in the caller's scope; none when it is unbound.
using BindingLookup = FunctionRef<std::optional<Value>(std::string_view)>;

struct QuotedText {
    char quote;              // the double quote, the single quote or the backtick
    std::string_view inner;  // the text between the quotes, escapes unresolved
};

// A scalar literal's value, or none when the text is no scalar literal.
std::optional<Value> parse_scalar_literal(std::string_view text);
// The text of a quoted literal with its escapes resolved; none when the text
// is not quoted.
EvalResult<std::optional<std::string>> parse_string_literal(std::string_view text);
EvalResult<std::optional<QuotedText>> split_quoted(std::string_view text);
// The parse errors of a string literal that never closes (`text` runs from
// its quote to the end) and of an interpolation that never does (`at` its "$(").
EvalError unterminated_string(std::string_view text);
EvalError unterminated_interpolation(std::string_view at);
// A quoted literal with its "$name" and "$(expression)" forms filled in;
// none when the text is not quoted. A long String that a form hands over
// held alone may be built on in its own node: `built_on`, when given, is
// then set to the size it had (else to 0).
EvalResult<std::optional<Value>> eval_interpolated_string(std::string_view text,
                                                          ExpressionEvaluator evaluate,
                                                          BindingLookup lookup,
                                                          std::size_t* built_on = nullptr);
// The key text of one object-constructor entry; a key with an attribute list
// is split first (`split_key_attributes`), and is no key form here.
EvalResult<std::string> eval_object_key(std::string_view text, ExpressionEvaluator evaluate,
                                        BindingLookup lookup);

}  // namespace lorvex
