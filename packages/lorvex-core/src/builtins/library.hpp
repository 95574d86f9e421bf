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
void register_mime_builtins(BuiltinTable& table);
void register_mime_binary_builtins(BinaryBuiltinTable& table);
void register_url_builtins(BuiltinTable& table);
void register_runtime_builtins(BuiltinTable& table);
void register_canned_builtins(BuiltinTable& table);

// One-argument URL built-ins and selectors by name; `compose` with the
// caller's scope for "$(name)" substitutions.
EvalResult<Value> call_url_builtin(std::string_view name, const Value& v);
EvalResult<Value> call_url_compose(const Value& parts, const Value& values, const Scope& scope);

// dw::Runtime: `try` evaluates its body text; the others answer fixed samples.
EvalResult<Value> call_runtime_try(std::string_view text, const Value& payload, const Scope& scope);
// The body `try` evaluates in its argument's text, or none where `try`
// answers without evaluating it.
std::optional<std::string_view> runtime_try_body(std::string_view text);
// The try result of the body's evaluation: a success holding its value, or
// a failure describing its error.
Value runtime_try_result(EvalResult<Value> result);
EvalResult<Value> call_runtime_run(std::string_view name, const CallContext& call);
EvalResult<Value> call_runtime_location(std::string_view text);
EvalResult<Value> call_runtime_eval_url(const CallContext& call);
EvalResult<Value> call_location_string(std::string_view text, const Scope& scope);

// Canned sample answers; options are null when the call gave none.
EvalResult<Value> call_read_url(const Value& url, const Value& content_type, const Value& options);
EvalResult<Value> call_mapping_main(const Value& v);
void register_formatting_builtins(BuiltinTable& table);
void register_formatting_binary_builtins(BinaryBuiltinTable& table);
void register_number_parsing_builtins(BuiltinTable& table);
void register_number_parsing_binary_builtins(BinaryBuiltinTable& table);

// The call form `name(a, b)` of a two-argument value built-in.
inline EvalResult<Value> builtin_binary_call(CallContext& call) {
    return call_binary_builtin(call.name(), call.arg(0), call.arg(1), &call.scope().budget());
}

}  // namespace lorvex
