// Integers in another radix, byte encoders and the decoding of bytes as text.
#pragma once

#include <string>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The checked, ASCII-upper-cased encoding name: UTF8, UTF-8, UTF32 or UTF-32.
EvalResult<std::string> normalize_encoding_name(const Value& encoding);
// The bytes of a value as text in that encoding.
EvalResult<std::string> decode_binary_text(const Value& v, const Value& encoding);

EvalResult<Value> to_radix_text(const Value& v, const Value& radix);
EvalResult<Value> from_radix_text(const Value& v, const Value& radix);

}  // namespace lorvex
