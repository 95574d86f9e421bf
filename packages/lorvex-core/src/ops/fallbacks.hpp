// default, orElse, orElseTry and mask: the value side of the fallback
// operators and the try records they read and build.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "lorvex/value.hpp"

namespace lorvex {

// A field name or an array index.
using MaskSelector = std::variant<std::string, std::int64_t>;

Value make_try_success(Value value);
bool is_try_success(const Value& value);
// The failed try record of an error raised by the right side of orElseTry.
Value make_or_else_try_failure(const EvalError& error, std::string_view right_text);
// A mask selector from an evaluated selector value.
EvalResult<MaskSelector> mask_selector_from_value(const Value& value);
EvalResult<Value> apply_mask(const Value& value, const MaskSelector& selector,
                             const Value& replacement, bool nested);

}  // namespace lorvex
