// MIME types held as plain {"type", "subtype", "parameters"} objects.
#pragma once

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// {"success": true, "result": record} or {"success": false, "error": {"message"}}.
EvalResult<Value> parse_mime_type(const Value& v);
// type/subtype;name=value...; any other value as its plain text.
EvalResult<Value> render_mime_type(const Value& v);
// Whether the handler's type (with "*" and "*+suffix" wildcards) covers `mime`.
EvalResult<Value> is_mime_handled_by(const Value& handler, const Value& mime);

}  // namespace lorvex
