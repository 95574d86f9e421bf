#include "time/calendar.hpp"

namespace lorvex {

namespace {

// Wrapping arithmetic: the calendar formulas are defined on 64-bit integers
// whose overflow wraps.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string pad_number(std::int64_t n, std::size_t width) {
    bool negative = n < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    std::size_t total = digits.size() + (negative ? 1 : 0);
    std::string out = negative ? "-" : "";
    if (total < width) out.append(width - total, '0');
    return out + digits;
}

}  // namespace

bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
    switch (month) {
        case 1: case 3: case 5: case 7: case 8: case 10: case 12:
            return 31;
        case 2:
            return is_leap_year(year) ? 29 : 28;
        default:
            return 30;
    }
}

std::int64_t count_days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t y = month < 3 ? wrap_sub(year, 1) : year;
    std::int64_t mp = month < 3 ? wrap_add(month, 9) : wrap_sub(month, 3);
    std::int64_t era = floor_div(y, 400);
    std::int64_t yoe = wrap_sub(y, wrap_mul(400, era));
    std::int64_t doy = wrap_sub(wrap_add(floor_div(wrap_add(wrap_mul(153, mp), 2), 5), day), 1);
    std::int64_t doe = wrap_add(
        wrap_sub(wrap_add(wrap_mul(365, yoe), floor_div(yoe, 4)), floor_div(yoe, 100)), doy);
    return wrap_sub(wrap_add(wrap_mul(146097, era), doe), 719468);
}

CivilDate civil_from_day_count(std::int64_t days) {
    std::int64_t z = wrap_add(days, 719468);
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - 146097 * era;
    std::int64_t yoe = floor_div(doe - floor_div(doe, 1460) + floor_div(doe, 36524) - floor_div(doe, 146096), 365);
    std::int64_t doy = doe - (365 * yoe + floor_div(yoe, 4) - floor_div(yoe, 100));
    std::int64_t mp = floor_div(5 * doy + 2, 153);
    CivilDate date;
    date.day = doy - floor_div(153 * mp + 2, 5) + 1;
    date.month = mp < 10 ? mp + 3 : mp - 9;
    date.year = wrap_add(yoe, wrap_mul(400, era));
    if (date.month < 3) date.year = wrap_add(date.year, 1);
    return date;
}

CivilDate add_days_to_civil_date(std::int64_t year, std::int64_t month, std::int64_t day,
                                 std::int64_t days) {
    return civil_from_day_count(wrap_add(count_days_from_civil(year, month, day), days));
}

std::optional<CivilDate> parse_ymd_prefix(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count) -> std::optional<std::int64_t> {
        std::int64_t n = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (!y || !m || !d) return std::nullopt;
    return CivilDate{*y, *m, *d};
}

std::string format_civil_date(const CivilDate& date) {
    return pad_number(date.year, 4) + "-" + pad_number(date.month, 2) + "-" + pad_number(date.day, 2);
}

}  // namespace lorvex
