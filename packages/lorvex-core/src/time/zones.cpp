#include "time/zones.hpp"

#include <memory>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace lorvex {

std::optional<std::int64_t> new_york_offset_seconds(std::int64_t instant_seconds) {
    // ICU's zone data carries the daylight-saving history of the zone.
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString(u"America/New_York")));
    if (!zone) return std::nullopt;
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(static_cast<UDate>(instant_seconds) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace lorvex
