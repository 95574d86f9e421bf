#include "time/ordering.hpp"

#include "time/calendar.hpp"

namespace lorvex {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `count` ASCII digits at `at`, moving past them.
std::optional<std::int64_t> read_digits(std::string_view text, std::size_t& at, std::size_t count) {
    if (text.size() - at < count) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(text[at + i])) return std::nullopt;
        n = n * 10 + (text[at + i] - '0');
    }
    at += count;
    return n;
}

// Wide enough for any year the calendar counts without wrapping.
constexpr std::size_t kMaxYearDigits = 15;

// year-mm-dd at the start of `text`; the year is four digits or more, or a
// sign and three or more (as the engine writes years below zero).
std::optional<std::int64_t> read_date_days(std::string_view text, std::size_t& at) {
    bool negative = false;
    std::size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::size_t digits_from = at;
    std::int64_t year = 0;
    while (at < text.size() && is_digit(text[at])) {
        if (at - digits_from == kMaxYearDigits) return std::nullopt;
        year = year * 10 + (text[at] - '0');
        ++at;
    }
    std::size_t digits = at - digits_from;
    if (digits == 0 || at - start < 4) return std::nullopt;
    if (at >= text.size() || text[at++] != '-') return std::nullopt;
    auto month = read_digits(text, at, 2);
    if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
    auto day = read_digits(text, at, 2);
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    return count_days_from_civil(negative ? -year : year, *month, *day);
}

struct TimeOfDay {
    std::int64_t seconds = 0;
    std::uint64_t fraction = 0;
    std::optional<std::int64_t> offset;  // seconds east of UTC, when zoned
};

// hh:mm, hh:mm:ss or hh:mm:ss.fff, then nothing, "Z" or an offset, up to the end.
std::optional<TimeOfDay> read_time_of_day(std::string_view text, std::size_t at) {
    TimeOfDay out;
    auto hour = read_digits(text, at, 2);
    if (!hour || at >= text.size() || text[at++] != ':') return std::nullopt;
    auto minute = read_digits(text, at, 2);
    if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
    std::int64_t second = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        auto read = read_digits(text, at, 2);
        if (!read || *read > 60) return std::nullopt;
        second = *read;
        if (at < text.size() && text[at] == '.') {
            ++at;
            std::size_t from = at;
            std::uint64_t scale = 100'000'000'000'000'000ULL;
            while (at < text.size() && is_digit(text[at])) {
                out.fraction += static_cast<std::uint64_t>(text[at] - '0') * scale;
                scale /= 10;
                ++at;
            }
            if (at == from) return std::nullopt;
        }
    }
    out.seconds = *hour * 3600 + *minute * 60 + second;
    if (at == text.size()) return out;
    if (text[at] == 'Z' && at + 1 == text.size()) {
        out.offset = 0;
        return out;
    }
    if (text[at] != '+' && text[at] != '-') return std::nullopt;
    bool west = text[at++] == '-';
    // ISO offsets: "+hh:mm", and the basic forms "+hhmm" and "+hh".
    auto hours = read_digits(text, at, 2);
    if (!hours) return std::nullopt;
    std::optional<std::int64_t> minutes = 0;
    if (at < text.size()) {
        if (text[at] == ':') ++at;
        minutes = read_digits(text, at, 2);
    }
    if (!minutes || at != text.size() || *hours > 23 || *minutes > 59) return std::nullopt;
    std::int64_t offset = *hours * 3600 + *minutes * 60;
    out.offset = west ? -offset : offset;
    return out;
}

}  // namespace

std::optional<TemporalOrderKey> temporal_order_key(std::string_view text) {
    using Kind = TemporalOrderKey::Kind;
    // Every shape is at least "hh:mm" long and begins with a digit or a sign.
    if (text.size() < 5 || !(is_digit(text[0]) || text[0] == '+' || text[0] == '-'))
        return std::nullopt;
    TemporalOrderKey key;
    if (text[2] == ':') {
        auto time = read_time_of_day(text, 0);
        if (!time) return std::nullopt;
        key.kind = time->offset ? Kind::ZonedTime : Kind::LocalTime;
        // On one day: an offset may carry the moment past either midnight.
        key.seconds = time->seconds - time->offset.value_or(0);
        key.fraction = time->fraction;
        return key;
    }
    std::size_t at = 0;
    auto days = read_date_days(text, at);
    if (!days) return std::nullopt;
    key.days = *days;
    if (at == text.size()) return key;
    if (text[at] != 'T') return std::nullopt;
    auto time = read_time_of_day(text, at + 1);
    if (!time) return std::nullopt;
    key.kind = time->offset ? Kind::ZonedDateTime : Kind::LocalDateTime;
    std::int64_t seconds = time->seconds - time->offset.value_or(0);
    key.days += floor_div(seconds, 86400);
    key.seconds = seconds - floor_div(seconds, 86400) * 86400;
    key.fraction = time->fraction;
    return key;
}

}  // namespace lorvex
