// The `read` and `write` built-ins: text in and out by MIME type inside a script.
#pragma once

#include <optional>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

class BuiltinTable;
struct EvalBudget;

// The text parsed in the format the MIME value names (parameters after ";"
// ignored); options are null when the call gave none. With the run's
// `budget`, what the reader builds counts toward the run's item cap.
EvalResult<Value> read_with_mime(const Value& text, const Value& mime, const Value& options,
                                 EvalBudget* budget = nullptr);
// The value written as a String in the format the MIME value names.
EvalResult<Value> write_with_mime(const Value& value, const Value& mime, const Value& options);

void register_read_write_builtins(BuiltinTable& table);

}  // namespace lorvex
