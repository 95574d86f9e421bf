// Offsets of named zones whose rules change over the year.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lorvex {

// Seconds east of UTC in America/New_York at an instant (seconds since
// 1970-01-01T00:00:00Z), by the zone's own daylight-saving rules; none when
// the zone data cannot answer.
std::optional<std::int64_t> new_york_offset_seconds(std::int64_t instant_seconds);

// The same for any zone the zone data knows by its region name
// ("Europe/Paris"); none for a name it does not know.
std::optional<std::int64_t> named_zone_offset_at_instant(std::string_view name,
                                                         std::int64_t instant_seconds);
// The offset in force at a wall-clock time (seconds since 1970-01-01T00:00:00
// read as local): in a gap the offset before it, in an overlap the earlier one.
std::optional<std::int64_t> named_zone_offset_at_local(std::string_view name,
                                                       std::int64_t local_seconds);

}  // namespace lorvex
