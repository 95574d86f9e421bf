// Taking temporal values apart: members such as d.year or p.minutes, and the
// atBeginningOf built-ins.
#pragma once

#include <optional>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// A Number for a temporal or period member; none lets key selection go on.
std::optional<Value> select_temporal_member(const Value& value, std::string_view name);
EvalResult<Value> apply_at_beginning_of(std::string_view name, const Value& value);

}  // namespace lorvex
