#include "time/zones.hpp"

#include <memory>

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace lorvex {

namespace {

// ICU answers an unknown name with a zone of offset zero; only a name it
// knows is a zone.
std::unique_ptr<icu::TimeZone> known_zone(std::string_view name) {
    if (name.empty() || name.size() > 64) return nullptr;
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    icu::UnicodeString canonical;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, status);
    if (U_FAILURE(status)) return nullptr;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id));
}

// Zone rules repeat with the Gregorian calendar, which repeats every 400
// years (a whole number of weeks): past the last rule change a year keeps
// the rule, and before the first every zone keeps its first offset. So a
// far instant is moved by whole cycles into years ICU counts exactly.
std::int64_t within_counted_years(std::int64_t seconds) {
    constexpr std::int64_t kCycle = 146097LL * 86400;
    constexpr std::int64_t kFrom = 11'676'009'600;  // 2340-01-01
    constexpr std::int64_t kBefore = -30'610'224'000;  // 1000-01-01
    if (seconds >= kFrom + kCycle) seconds -= (seconds - kFrom) / kCycle * kCycle;
    if (seconds < kBefore - kCycle) seconds += (kBefore - seconds) / kCycle * kCycle;
    return seconds;
}

std::optional<std::int64_t> offset_of(const icu::TimeZone& zone, std::int64_t seconds, bool local) {
    seconds = within_counted_years(seconds);
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate at = static_cast<UDate>(seconds) * 1000.0;
    if (local) {
        // Gaps and overlaps resolve to the offset in force before the change.
        if (auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone)) {
            basic->getOffsetFromLocal(at, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                                      status);
            if (U_FAILURE(status)) return std::nullopt;
            return (static_cast<std::int64_t>(raw) + dst) / 1000;
        }
    }
    zone.getOffset(at, local, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace

std::optional<std::int64_t> new_york_offset_seconds(std::int64_t instant_seconds) {
    return named_zone_offset_at_instant("America/New_York", instant_seconds);
}

std::optional<std::int64_t> named_zone_offset_at_instant(std::string_view name,
                                                         std::int64_t instant_seconds) {
    auto zone = known_zone(name);
    if (!zone) return std::nullopt;
    return offset_of(*zone, instant_seconds, false);
}

std::optional<std::int64_t> named_zone_offset_at_local(std::string_view name,
                                                       std::int64_t local_seconds) {
    auto zone = known_zone(name);
    if (!zone) return std::nullopt;
    return offset_of(*zone, local_seconds, true);
}

}  // namespace lorvex
