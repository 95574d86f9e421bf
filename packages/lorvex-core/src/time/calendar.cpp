/*
 * Implements the proleptic Gregorian arithmetic declared in the header. Dates convert to and from
 * day counts by a March-based 400-year era formula, and weekday, day of year and ISO week are
 * built on those counts, beside the zero-padded integer writing every date text uses. The parsers
 * read dates, clock fields and zone tails from text without range checks, leaving out-of-range
 * months and days to the formulas. Calendar sums go through wrap_add, wrap_sub and wrap_mul, and
 * the functions share no state, so they may be called in any order.
 */
#include "time/calendar.hpp"

#include <algorithm>
#include <cstring>

#include "time/temporal.hpp"

namespace lorvex {

namespace {

// Remainder taking the sign of b: a - b*floor(a/b) lies in [0, b) for positive b, so floor_mod(-1,
// 7) is 6 where -1 % 7 would be -1.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    return wrap_sub(a, wrap_mul(b, floor_div(a, b)));
}

}  // namespace

std::string date_out_of_range() {
    return "date out of range: a year past " + std::to_string(kMaxYear) + " or before -" +
           std::to_string(kMaxYear);
}

char* write_padded_integer(char* at, std::int64_t n, std::size_t width) {
    // The fields of most dates: two digits at a time, no division per digit.
    if (n >= 0 && n < 10000 && width >= 2 && width <= 4) {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        auto value = static_cast<unsigned>(n);
        std::size_t digits = value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
        // count is the larger of the width and the digit count, so a value wider than the width is
        // never cut: 123 at width 2 writes all three digits.
        std::size_t count = std::max(width, digits);
        if (count == 4) {
            // Four bytes: the pair at index value/100, then the pair at index value%100; 2024
            // writes the pair for 20, then the pair for 24.
            std::memcpy(at, kPairs + 2 * (value / 100), 2);
            std::memcpy(at + 2, kPairs + 2 * (value % 100), 2);
        } else if (count == 3) {
            *at = static_cast<char>('0' + value / 100);
            std::memcpy(at + 1, kPairs + 2 * (value % 100), 2);
        } else {
            // Only a two-digit count reaches here, so value is below 100 and one pair covers it,
            // leading zero included.
            std::memcpy(at, kPairs + 2 * value, 2);
        }
        return at + count;
    }
    bool negative = n < 0;
    // Negating in unsigned arithmetic keeps INT64_MIN representable; its magnitude takes all 20
    // bytes of the buffer below.
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    char digits[20];
    std::size_t count = 0;
    do {
        // Digits fill the buffer from its right end, least significant first, so its last count
        // bytes hold the number in order.
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t total = count + (negative ? 1 : 0);
    if (negative) *at++ = '-';
    // Zeros go between the sign and the digits until the total reaches the width: -5 at width 4
    // gives the sign, two zeros and 5, four bytes.
    for (; total < width; ++total) *at++ = '0';
    std::memcpy(at, digits + sizeof digits - count, count);
    return at + count;
}

void append_padded_integer(std::string& out, std::int64_t n, std::size_t width) {
    char buffer[48];
    // Capping the width at 24 keeps the write inside the 48-byte buffer: the output is at most
    // max(width, 21) bytes, 21 being a sign and 20 digits.
    char* end = write_padded_integer(buffer, n, std::min<std::size_t>(width, 24));
    if (width > 24 && static_cast<std::size_t>(end - buffer) < width) {
        // Wider than any integer: pad in place of the buffer's own padding.
        std::size_t written = static_cast<std::size_t>(end - buffer);
        // The sign must stay in front: -7 at width 30 first writes 24 bytes, then this appends the
        // sign, 6 more zeros and the other 23 bytes, 30 in all.
        std::size_t sign = buffer[0] == '-' ? 1 : 0;
        out.append(buffer, sign);
        out.append(width - written, '0');
        out.append(buffer + sign, written - sign);
        return;
    }
    out.append(buffer, end);
}

std::string pad_integer(std::int64_t n, std::size_t width) {
    std::string out;
    append_padded_integer(out, n, width);
    return out;
}

bool is_leap_year(std::int64_t year) {
    // Each test only compares a truncated remainder with zero, so negative years work too; year 0
    // is a leap year, being divisible by 400.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 2:
            return is_leap_year(year) ? 29 : 28;
        default:
            return 30;
    }
}

std::int64_t count_days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are shifted to begin in March, so February and its leap day come last and the day of
    // year needs no leap correction; January and February belong to the previous shifted year.
    std::int64_t y = month < 3 ? wrap_sub(year, 1) : year;
    std::int64_t mp = month < 3 ? wrap_add(month, 9) : wrap_sub(month, 3);
    // Dates repeat every 400 years, or 146097 days: era picks the cycle and yoe, 0 to 399, the
    // year within it.
    std::int64_t era = floor_div(y, 400);
    std::int64_t yoe = wrap_sub(y, wrap_mul(400, era));
    // doy is the day within the March-based year; (153*mp+2)/5 is the count of days before month
    // index mp, 0 for March and 306 for January.
    std::int64_t doy = wrap_sub(wrap_add(floor_div(wrap_add(wrap_mul(153, mp), 2), 5), day), 1);
    std::int64_t doe = wrap_add(
        wrap_sub(wrap_add(wrap_mul(365, yoe), floor_div(yoe, 4)), floor_div(yoe, 100)), doy);
    // 1970-01-01 returns 0: its shifted year 1969 gives era 4, yoe 369, doy 306 and doe 135080,
    // and 4*146097 + 135080 is 719468.
    return wrap_sub(wrap_add(wrap_mul(146097, era), doe), 719468);
}

CivilDate civil_from_day_count(std::int64_t days) {
    std::int64_t z = wrap_add(days, 719468);
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = wrap_sub(z, wrap_mul(146097, era));
    // After the floored era, doe is always in [0, 146096], so the plain arithmetic from here
    // cannot overflow. Day 0 traces as z 719468, doe 135080, yoe 369, doy 306, mp 10, which gives
    // day 1, month 1, and year 1969 moved to 1970.
    std::int64_t yoe =
        floor_div(doe - floor_div(doe, 1460) + floor_div(doe, 36524) - floor_div(doe, 146096), 365);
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
    // Month and day need not be in range: 2024-01-32 plus 0 days counts as 2024-02-01, both having
    // doy 337 in shifted year 2023.
    return civil_from_day_count(wrap_add(count_days_from_civil(year, month, day), days));
}

std::optional<CivilDate> parse_ymd_prefix(std::string_view text) {
    // Only the first ten bytes are examined; a four-digit year allows no sign, and whatever
    // follows is ignored.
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
    // Month and day are not range-checked: 2024-13-45 yields month 13 and day 45.
    return CivilDate{*y, *m, *d};
}

std::string format_civil_date(const CivilDate& date) {
    return pad_integer(date.year, 4) + "-" + pad_integer(date.month, 2) + "-" +
           pad_integer(date.day, 2);
}

std::int64_t compute_iso_day_of_week(std::int64_t year, std::int64_t month, std::int64_t day) {
    // The C++ remainder lies in [-6, 6]; adding 3 and taking floor_mod maps day 0 to 3 and day -1
    // to 2, so 1970-01-01 gives 4 and 1969-12-31 gives 3.
    return floor_mod(wrap_add(count_days_from_civil(year, month, day) % 7, 3), 7) + 1;
}

std::int64_t compute_day_of_year_for_member(std::int64_t year, std::int64_t month,
                                            std::int64_t day) {
    // Months beyond 12 add 30 days each; a huge month number is capped so the
    // loop stays bounded (the sum wraps as every calendar sum does).
    std::int64_t result = day;
    // A month of 1 or less leaves last at 0 or below, so the loop does not run and the day is
    // returned as is; 2024-03-01 gives 31 + 29 + 1 = 61.
    std::int64_t last = wrap_sub(month, 1);
    for (std::int64_t k = 1; k <= last && k <= 12; ++k)
        result = wrap_add(result, days_in_month(year, k));
    if (last > 12) result = wrap_add(result, wrap_mul(last - 12, 30));
    return result;
}

std::int64_t compute_day_of_year(std::int64_t year, std::int64_t month, std::int64_t day) {
    return compute_day_of_year_for_member(year, month, day);
}

namespace {

std::int64_t weeks_in_year(std::int64_t y) {
    auto p = [](std::int64_t x) {
        return floor_mod(
            wrap_add(wrap_sub(wrap_add(x, floor_div(x, 4)), floor_div(x, 100)), floor_div(x, 400)),
            7);
    };
    // 53 weeks when p(y) is 4 or p(y-1) is 3: for 2020, 2020 + 505 - 20 + 5 = 2510, and 2510 mod 7
    // is 4.
    return (p(y) == 4 || p(wrap_sub(y, 1)) == 3) ? 53 : 52;
}

}  // namespace

std::int64_t compute_iso_week_of_year(std::int64_t year, std::int64_t month, std::int64_t day) {
    std::int64_t doy = compute_day_of_year(year, month, day);
    std::int64_t dow = compute_iso_day_of_week(year, month, day);
    // 2021-01-01, a Friday, gives (1 - 5 + 10) / 7 = 0, so it falls in the last week of 2020, week
    // 53.
    std::int64_t week = floor_div(wrap_add(wrap_sub(doy, dow), 10), 7);
    if (week < 1) return weeks_in_year(wrap_sub(year, 1));
    if (week > weeks_in_year(year)) return 1;
    return week;
}

std::optional<CivilDate> parse_date_text(std::string_view text) {
    auto parts = parse_iso_date_text(text);
    if (!parts) return std::nullopt;
    return CivilDate{parts->year, parts->month, parts->day};
}

std::optional<ClockFields> parse_time_text(std::string_view text) {
    // The common shape, "hh:mm:ss" in plain digits, read at once; any other
    // as below, to the same fields.
    if (text.size() == 8 && text[2] == ':' && text[5] == ':') {
        // Bytes below '0' wrap to large unsigned values, so a single comparison with 9 rejects
        // every non-digit; this path does not range-check the fields.
        auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
        unsigned d[6] = {digit(0), digit(1), digit(3), digit(4), digit(6), digit(7)};
        if (std::all_of(d, d + 6, [](unsigned x) { return x <= 9; }))
            return ClockFields{d[0] * 10 + d[1], d[2] * 10 + d[3], d[4] * 10 + d[5]};
    }
    while (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    std::size_t first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(first + 1);
    std::size_t second = rest.find(':');
    // Two colons are required: hh:mm alone reads as no time.
    if (second == std::string_view::npos) return std::nullopt;
    auto hour = read_signed_decimal(text.substr(0, first));
    auto minute = read_signed_decimal(rest.substr(0, second));
    std::string_view third = rest.substr(second + 1);
    // The seconds text ends at a third colon, and any fraction after '.' is dropped, so 1:2:3.75
    // reads 3 as its seconds.
    third = third.substr(0, third.find(':'));
    auto whole = read_signed_decimal(third.substr(0, third.find('.')));
    if (!hour || !minute || !whole) return std::nullopt;
    return ClockFields{*hour, *minute, *whole};
}

std::optional<std::string> find_datetime_zone_suffix(std::string_view text) {
    if (text.ends_with('Z')) return std::string("Z");
    // A byte 10 of the form 10xxxxxx falls inside a multibyte UTF-8 character, so the first ten
    // bytes hold no ASCII date and there is no suffix.
    if (text.size() < 10 ||
        (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80))
        return std::nullopt;
    // Only bytes at index 10 and beyond are searched, from the end, so the date's hyphens never
    // count: 2024-03-15T10:00:00-05:00 gives -05:00.
    for (std::size_t i = text.size(); i > 10; --i) {
        char c = text[i - 1];
        if (c == '+' || c == '-') return std::string(text.substr(i - 1));
    }
    return std::nullopt;
}

std::optional<std::string> zone_display_name(std::string_view zone) {
    if (zone == "Z" || zone == "+00:00" || zone == "-00:00") return std::string("GMT");
    if (zone.size() < 3) return std::nullopt;
    auto hours = read_signed_decimal(zone.substr(1, 2));
    if (!hours) return std::nullopt;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    // "+05:30", "+0530" or, with seconds, "-04:56:02"
    if (zone.size() == 9 && zone[6] == ':') {
        minutes = read_signed_decimal(zone.substr(4, 2)).value_or(0);
        seconds = read_signed_decimal(zone.substr(7, 2)).value_or(0);
    } else if (zone.size() >= 5) {
        minutes = read_signed_decimal(zone.substr(zone.size() - 2)).value_or(0);
    }
    std::string out = "GMT" + std::string(zone.substr(0, 1)) + integer_text(*hours);
    // Minutes appear only when they or the seconds are nonzero, so +05:00 shows the sign and hours
    // alone.
    if (minutes != 0 || seconds != 0) out += ":" + pad_integer(minutes, 2);
    if (seconds != 0) out += ":" + pad_integer(seconds, 2);
    return out;
}

}  // namespace lorvex
