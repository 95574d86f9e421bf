// Offsets of the named zone whose rules change over the year.
#pragma once

#include <cstdint>
#include <optional>

namespace lorvex {

// Seconds east of UTC in America/New_York at an instant (seconds since
// 1970-01-01T00:00:00Z), by the zone's own daylight-saving rules; none when
// the zone data cannot answer.
std::optional<std::int64_t> new_york_offset_seconds(std::int64_t instant_seconds);

}  // namespace lorvex
