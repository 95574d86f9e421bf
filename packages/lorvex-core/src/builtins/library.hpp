// The groups of plain-value built-ins: each registers its call-form rows and
// its two-argument rows (which the infix words reach too).
#pragma once

#include "builtins/calls.hpp"

namespace lorvex {

void register_number_builtins(BuiltinTable& table);
void register_number_binary_builtins(BinaryBuiltinTable& table);
void register_text_builtins(BuiltinTable& table);
void register_text_binary_builtins(BinaryBuiltinTable& table);
void register_value_builtins(BuiltinTable& table);
void register_value_binary_builtins(BinaryBuiltinTable& table);
void register_encoding_builtins(BuiltinTable& table);
void register_encoding_binary_builtins(BinaryBuiltinTable& table);
void register_digest_builtins(BuiltinTable& table);
void register_digest_binary_builtins(BinaryBuiltinTable& table);
void register_formatting_builtins(BuiltinTable& table);
void register_formatting_binary_builtins(BinaryBuiltinTable& table);
void register_number_parsing_builtins(BuiltinTable& table);
void register_number_parsing_binary_builtins(BinaryBuiltinTable& table);

// The call form `name(a, b)` of a two-argument value built-in.
inline EvalResult<Value> builtin_binary_call(CallContext& call) {
    return call_binary_builtin(call.name(), call.arg(0), call.arg(1));
}

}  // namespace lorvex
