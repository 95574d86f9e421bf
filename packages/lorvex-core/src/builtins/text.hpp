// Text forms of values for the text built-ins.
#pragma once

#include <string>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The text of a value for `trim`, `upper`, `lower`, `fail` and the URL and
// runtime built-ins: scalars as written, XML-like objects by their simple
// value; an array or an object that does not simplify has none.
EvalResult<std::string> to_display_text(const Value& v);

// `upper(v)` (or `lower(v)`) of a value seen by its face.
EvalResult<Value> text_in_case(const Value& v, bool upper);

// `sizeOf` of an evaluated value.
EvalResult<Value> call_size_of(const Value& stored);

// The one-argument `toString`.
EvalResult<Value> call_to_string(const Value& v);

// `(a scan b)[k]` for k >= 0: the k-th match, null past the last, with the
// scan's own checks and errors; `matches` is told how many the scan finds.
EvalResult<Value> scan_match_at(const Value& a, const Value& b, std::size_t k,
                                std::size_t& matches, detail::NodeArena* arena = nullptr);

}  // namespace lorvex
