// ">>" and "<<": a zoned date-time re-expressed in another zone, or one value
// added to an array (in front with ">>", at the end with "<<").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

EvalResult<Value> apply_shift_operator(const Value& left, std::string_view op, const Value& right);

// The offset in seconds east of UTC of a zone text at an instant (seconds
// since 1970-01-01T00:00:00Z); only America/New_York changes with it.
std::optional<std::int64_t> zone_offset_seconds(std::string_view zone,
                                                std::int64_t instant_seconds);

}  // namespace lorvex
