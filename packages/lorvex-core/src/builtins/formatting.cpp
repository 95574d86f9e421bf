// `toString` with a pattern: binary bytes decoded by encoding name, numbers
// by a small decimal pattern language, dates and times by a fixed set of
// single tokens and whole patterns (English, with Spanish names for a few).
#include "builtins/formatting.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "builtins/encodings.hpp"
#include "builtins/library.hpp"
#include "builtins/text.hpp"
#include "core/utf8.hpp"
#include "time/calendar.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

// Output whose size follows from numbers in the input stops here.
constexpr std::size_t kMaxFormattedBytes = std::size_t{1} << 28;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kShortMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kSpanishMonthNames = {
    "enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
    "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<std::string_view, 12> kSpanishShortMonthNames = {
    "ene.", "feb.", "mar.", "abr.", "may.", "jun.", "jul.", "ago.", "sept.", "oct.", "nov.", "dic."};
constexpr std::array<std::string_view, 7> kSpanishDayNames = {
    "domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};

constexpr std::string_view kSpanishWholePattern = "eeee, dd MMMM, uuuu HH:mm:ss a";

bool is_spanish(const Value* locale) {
    return locale && equals_ascii_ignoring_case(to_text_within_bound(*locale).value_or(""), "es");
}

// Months 1 to 12 name themselves; any other number has no name.
std::string_view month_name(const std::array<std::string_view, 12>& names, std::int64_t month) {
    return month >= 1 && month <= 12 ? names[static_cast<std::size_t>(month - 1)]
                                     : std::string_view();
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    return wrap_sub(a, wrap_mul(floor_div(a, b), b));
}

// Zeller's congruence, numbered Sunday 1 to Saturday 7. Each term is taken
// modulo 7 (the month term modulo 35 before its division) so no field
// overflows.
std::int64_t local_day_of_week(const CivilDate& date) {
    std::int64_t month = date.month;
    std::int64_t year = date.year;
    if (month == 1 || month == 2) {
        month += 12;
        year = wrap_sub(year, 1);
    }
    std::int64_t in_century = floor_mod(year, 100);
    std::int64_t century = floor_div(year, 100);
    std::int64_t month_term = (13 * floor_mod(wrap_add(month, 1), 35)) % 35 / 5;
    std::int64_t h = floor_mod(date.day, 7) + month_term + in_century + in_century / 4 +
                     floor_mod(floor_div(century, 4), 7) + 5 * floor_mod(century, 7);
    h %= 7;  // 0 Saturday, 1 Sunday, ...
    return (h + 6) % 7 + 1;
}

std::string two(std::int64_t n) {
    return pad_integer(n, 2);
}

std::string four(std::int64_t n) {
    return pad_integer(n, 4);
}

// ---- Numbers -----------------------------------------------------------------------------

bool whitespace_before(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    }
    if (start == end) return false;
    std::size_t pos = start;
    return is_unicode_whitespace(decode_utf8(text, pos));
}

double round_half_even(double y) {
    double low = std::floor(y);
    if (std::fabs(y - low - 0.5) < 1e-9) return std::fmod(low, 2.0) != 0.0 ? low + 1 : low;
    return std::round(y);
}

EvalResult<std::string> fixed_text(double x, std::size_t decimals) {
    // The integer part of a double has at most 309 digits.
    std::size_t capacity = decimals + 320;
    if (decimals > kMaxFormattedBytes)
        return unsupported("number pattern of " + std::to_string(decimals) +
                           " fraction digits exceeds the output limit");
    std::string out(capacity, '\0');
    auto result = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed,
                                static_cast<int>(decimals));
    if (result.ec != std::errc()) return unsupported("number pattern output too long");
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return out;
}

// The number's own decimal text rounded to `decimals` fraction digits, digit
// by digit, so a value past the 64-bit integers keeps its exact digits. None
// when the text is not a plain decimal number.
std::optional<std::string> exact_decimal_text(std::string_view text, std::size_t decimals,
                                              bool half_even) {
    bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    std::string digits;
    std::int64_t point = -1;  // digits before the decimal point
    std::size_t i = 0;
    for (; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.');
         ++i) {
        if (text[i] == '.') {
            if (point >= 0) return std::nullopt;
            point = static_cast<std::int64_t>(digits.size());
        } else {
            digits += text[i];
        }
    }
    if (digits.empty()) return std::nullopt;
    if (point < 0) point = static_cast<std::int64_t>(digits.size());
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        std::string_view exponent = text.substr(i + 1);
        bool down = exponent.starts_with('-');
        if (down || exponent.starts_with('+')) exponent.remove_prefix(1);
        if (exponent.empty() || exponent.size() > 6) return std::nullopt;
        std::int64_t e = 0;
        for (char c : exponent) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            e = e * 10 + (c - '0');
        }
        point += down ? -e : e;
    }
    // Only a finite double reaches here, so the shifts stay a few hundred digits.
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    auto whole = static_cast<std::size_t>(point);
    if (digits.size() < whole + decimals) digits.resize(whole + decimals, '0');
    std::string kept = digits.substr(0, whole + decimals);
    std::string_view dropped = std::string_view(digits).substr(whole + decimals);
    bool up = false;
    if (!dropped.empty() && dropped[0] >= '5') {
        bool tie = dropped[0] == '5' &&
                   dropped.substr(1).find_first_not_of('0') == std::string_view::npos;
        bool odd = !kept.empty() && (kept.back() - '0') % 2 == 1;
        up = !(half_even && tie && !odd);
    }
    if (up) {
        std::size_t k = kept.size();
        while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
        if (k == 0) {
            kept.insert(0, 1, '1');
            ++whole;
        } else {
            ++kept[k - 1];
        }
    }
    std::string integer = kept.substr(0, whole);
    std::size_t lead = integer.find_first_not_of('0');
    integer = lead == std::string::npos ? "0" : integer.substr(lead);
    std::string out = integer;
    if (decimals > 0) out += "." + kept.substr(whole);
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return negative && !zero ? "-" + out : out;
}

EvalResult<Value> format_number(double x, std::string_view number_text, std::string_view pattern,
                                bool spanish, bool half_even) {
    std::string_view numeric = pattern;
    std::string suffix;
    std::size_t open = pattern.find('\'');
    std::size_t close = open == std::string_view::npos ? open : pattern.find('\'', open + 1);
    if (close != std::string_view::npos) {
        numeric = trim_end(pattern.substr(0, open));
        if (whitespace_before(pattern, open)) suffix = " ";
        suffix += pattern.substr(open + 1, close - open - 1);
    }
    std::string_view prefix = numeric.substr(0, std::min(numeric.find_first_of("#.0"), numeric.size()));
    std::size_t decimals = 0;
    bool fixed = false;
    if (std::size_t point = numeric.find('.'); point != std::string_view::npos) {
        for (char c : numeric.substr(point + 1)) {
            if (c == '0') fixed = true;
            if (c == '0' || c == '#') ++decimals;
        }
    }
    bool drop_leading_zero = std::fabs(x) < 1 && (numeric.empty() || numeric.starts_with('.') ||
                                                  numeric.starts_with("#.00"));
    double scale = std::pow(10.0, static_cast<double>(decimals));
    double y = x * scale;
    // Past the double range the value has no digits left to round away;
    // the fixed writer below rounds exactly.
    double rounded = x;
    if (std::isfinite(y) && std::isfinite(scale))
        rounded = (half_even ? round_half_even(y) : std::round(y)) / scale;
    std::string text;
    std::optional<std::string> exact;
    if (std::fabs(x) >= 0x1p63) exact = exact_decimal_text(number_text, decimals, half_even);
    if (exact) {
        text = std::move(*exact);
        if (!fixed && decimals > 0) {
            while (text.ends_with('0')) text.pop_back();
            if (text.ends_with('.')) text.pop_back();
        }
    } else if (decimals == 0) {
        text = integer_text(saturating_i64(rounded));
    } else {
        LORVEX_TRY(text, fixed_text(rounded, decimals));
        if (!fixed) {
            while (text.ends_with('0')) text.pop_back();
            if (text.ends_with('.')) text.pop_back();
        }
    }
    if (drop_leading_zero && text.size() > 1) {
        if (text.starts_with("0."))
            text.erase(0, 1);
        else if (text.starts_with("-0."))
            text.erase(1, 1);
    }
    if (spanish)
        for (char& c : text)
            if (c == '.') c = ',';
    return Value::string(std::string(prefix) + text + suffix);
}

// ---- Dates and times ---------------------------------------------------------------------

struct DateFields {
    CivilDate date;
    ClockFields clock;
    std::int64_t millis = 0;
    std::string zone;
    std::int64_t quarter = 0;
    std::int64_t weekday = 0;
};

std::optional<ClockFields> time_bytes(std::string_view t) {
    if (t.size() < 19) return std::nullopt;
    return parse_time_text(t.substr(11, 8));
}

std::string quarter_name(std::int64_t quarter) {
    std::int64_t last_two = floor_mod(quarter, 100);
    std::int64_t last = floor_mod(quarter, 10);
    std::string_view ending = "th quarter";
    if (last_two < 11 || last_two > 13) {
        if (last == 1) ending = "st quarter";
        if (last == 2) ending = "nd quarter";
        if (last == 3) ending = "rd quarter";
    }
    return integer_text(quarter) + std::string(ending);
}

std::string zone_without(std::string_view zone, bool up_to_first_colon) {
    std::string out;
    for (char c : zone) {
        if (c == ':') {
            if (up_to_first_colon) break;
            continue;
        }
        out += c;
    }
    return out;
}

std::int64_t millis_of_day(const DateFields& f) {
    std::int64_t total = wrap_mul(f.clock.hour, 3600000);
    total = wrap_add(total, wrap_mul(f.clock.minute, 60000));
    total = wrap_add(total, wrap_mul(f.clock.second, 1000));
    return wrap_add(total, f.millis);
}

std::string hms(const ClockFields& c) {
    return two(c.hour) + ":" + two(c.minute) + ":" + two(c.second);
}

std::string am_pm(const ClockFields& c) {
    return c.hour < 12 ? "AM" : "PM";
}

std::int64_t twelve_hour(std::int64_t hour) {
    std::int64_t h = floor_mod(hour, 12);
    return h == 0 ? 12 : h;
}

// ---- Single tokens ---------------------------------------------------------------------

using Fields = const DateFields&;
using Source = std::string_view;

struct SingleToken {
    std::string_view names;  // separated by blanks
    std::string (*write)(Fields f, Source t);
};

std::string day_name(const std::array<std::string_view, 7>& names, Fields f) {
    return std::string(names[static_cast<std::size_t>(f.weekday - 1)]);
}

const SingleToken kSingleTokens[] = {
    {"y u Y", [](Fields f, Source) { return integer_text(f.date.year); }},
    {"yy uu YY", [](Fields f, Source) { return two(floor_mod(f.date.year, 100)); }},
    {"M L", [](Fields f, Source) { return integer_text(f.date.month); }},
    {"MM LL", [](Fields f, Source) { return two(f.date.month); }},
    {"MMM",
     [](Fields f, Source) { return std::string(month_name(kShortMonthNames, f.date.month)); }},
    {"MMMM", [](Fields f, Source) { return std::string(month_name(kMonthNames, f.date.month)); }},
    {"d", [](Fields f, Source) { return integer_text(f.date.day); }},
    {"D",
     [](Fields f, Source) {
         return integer_text(compute_day_of_year(f.date.year, f.date.month, f.date.day));
     }},
    {"w",
     [](Fields f, Source) {
         return integer_text(compute_iso_week_of_year(f.date.year, f.date.month, f.date.day));
     }},
    {"W", [](Fields f, Source) { return integer_text(wrap_sub(f.date.day, 1) / 7 + 1); }},
    {"F", [](Fields f, Source) { return integer_text(floor_mod(wrap_sub(f.date.day, 1), 7) + 1); }},
    {"Q q qqq", [](Fields f, Source) { return integer_text(f.quarter); }},
    {"QQ qq", [](Fields f, Source) { return two(f.quarter); }},
    {"QQQ", [](Fields f, Source) { return "Q" + integer_text(f.quarter); }},
    {"QQQQ", [](Fields f, Source) { return quarter_name(f.quarter); }},
    {"e c", [](Fields f, Source) { return integer_text(f.weekday); }},
    {"ee", [](Fields f, Source) { return two(f.weekday); }},
    {"E eee ccc", [](Fields f, Source) { return day_name(kShortDayNames, f); }},
    {"EEEE eeee cccc", [](Fields f, Source) { return day_name(kDayNames, f); }},
    {"a", [](Fields f, Source) { return am_pm(f.clock); }},
    {"G", [](Fields f, Source) { return std::string(f.date.year < 1 ? "BC" : "AD"); }},
    {"H", [](Fields f, Source) { return integer_text(f.clock.hour); }},
    {"k", [](Fields f, Source) { return integer_text(f.clock.hour == 0 ? 24 : f.clock.hour); }},
    {"K", [](Fields f, Source) { return integer_text(floor_mod(f.clock.hour, 12)); }},
    {"h", [](Fields f, Source) { return integer_text(twelve_hour(f.clock.hour)); }},
    {"m", [](Fields f, Source) { return integer_text(f.clock.minute); }},
    {"s", [](Fields f, Source) { return integer_text(f.clock.second); }},
    {"S", [](Fields f, Source) { return integer_text(f.millis / 100); }},
    {"A", [](Fields f, Source) { return integer_text(millis_of_day(f)); }},
    {"n", [](Fields f, Source) { return integer_text(f.millis * 1000000); }},
    {"N", [](Fields f, Source) { return integer_text(wrap_mul(millis_of_day(f), 1000000)); }},
    {"zz zzz VV XXX xxx", [](Fields f, Source) { return f.zone; }},
    {"Z XX xx", [](Fields f, Source) { return zone_without(f.zone, false); }},
    {"X x", [](Fields f, Source) { return zone_without(f.zone, true); }},
    {"O", [](Fields, Source t) { return to_zone_display_name(t).value_or(std::string(t)); }},
};

bool names_include(std::string_view names, std::string_view format) {
    while (true) {
        std::size_t end = names.find(' ');
        if (names.substr(0, end) == format) return true;
        if (end == std::string_view::npos) return false;
        names.remove_prefix(end + 1);
    }
}

const SingleToken* find_single_token(std::string_view format) {
    for (const SingleToken& token : kSingleTokens)
        if (names_include(token.names, format)) return &token;
    return nullptr;
}

// ---- Whole patterns ----------------------------------------------------------------------

// Whole patterns are looked up with "u" for every year letter "y", so
// "MM/dd/yyyy" and "MM/dd/uuuu" are one pattern.
std::string with_u_years(std::string_view format) {
    std::string out(format);
    bool quoted = false;
    for (char& c : out) {
        if (c == '\'') quoted = !quoted;
        if (c == 'y' && !quoted) c = 'u';
    }
    return out;
}

struct WholePattern {
    std::string_view name;   // year letters written "u"
    std::size_t min_length;  // of the source text; 19 and up read its time bytes
    std::string (*write)(Fields f, bool spanish);
};

std::string ymd(Fields f, std::string_view separator) {
    return four(f.date.year) + std::string(separator) + two(f.date.month) +
           std::string(separator) + two(f.date.day);
}

std::string twelve_hms(Fields f) {
    return two(floor_mod(f.clock.hour, 12)) + ":" + two(f.clock.minute) + ":" +
           two(f.clock.second);
}

const WholePattern kWholePatterns[] = {
    {"u-MM-dd", 0, [](Fields f, bool) { return ymd(f, "-"); }},
    {"uuuu-MM-dd", 0, [](Fields f, bool) { return ymd(f, "-"); }},
    {"uuuu/MM/dd", 0, [](Fields f, bool) { return ymd(f, "/"); }},
    {"MM/dd/uuuu", 0,
     [](Fields f, bool) {
         return two(f.date.month) + "/" + two(f.date.day) + "/" + four(f.date.year);
     }},
    {"dd-MMM-uu", 0,
     [](Fields f, bool spanish) {
         auto& names = spanish ? kSpanishShortMonthNames : kShortMonthNames;
         return two(f.date.day) + "-" + std::string(month_name(names, f.date.month)) + "-" +
                two(floor_mod(f.date.year, 100));
     }},
    {"hh:m:s", 19,
     [](Fields f, bool) {
         return two(twelve_hour(f.clock.hour)) + ":" + two(f.clock.minute) + ":" +
                two(f.clock.second);
     }},
    {"KK:mm:ss a", 19, [](Fields f, bool) { return twelve_hms(f) + " " + am_pm(f.clock); }},
    {"MM-dd-uuuu HH:mm:ss", 19,
     [](Fields f, bool) {
         return two(f.date.month) + "-" + two(f.date.day) + "-" + four(f.date.year) + " " +
                hms(f.clock);
     }},
    {"uuuu-MM-dd HH:mm:ss a", 19,
     [](Fields f, bool) { return ymd(f, "-") + " " + hms(f.clock) + " " + am_pm(f.clock); }},
    {"KK:mm:ss a, MMMM dd, uuuu", 19,
     [](Fields f, bool) {
         return twelve_hms(f) + " " + am_pm(f.clock) + ", " +
                std::string(month_name(kMonthNames, f.date.month)) + " " + two(f.date.day) +
                ", " + four(f.date.year);
     }},
    {"uuuu-MM-dd'T'HH:mm:ss.SSS", 23,
     [](Fields f, bool) {
         return ymd(f, "-") + "T" + hms(f.clock) + "." + pad_integer(f.millis, 3);
     }},
};

const WholePattern* find_whole_pattern(std::string_view pattern) {
    for (const WholePattern& whole : kWholePatterns)
        if (whole.name == pattern) return &whole;
    return nullptr;
}

// A bare time written hour-minute-second; it needs no date.
constexpr std::string_view kBareTimePattern = "HH-mm-ss";

std::optional<std::string> format_bare_time(std::string_view t) {
    std::string_view body = t;
    while (body.ends_with('Z')) body.remove_suffix(1);
    auto clock = parse_time_text(body);
    if (!clock) return std::nullopt;
    return two(clock->hour) + "-" + two(clock->minute) + "-" + two(clock->second);
}

std::optional<std::string> format_spanish_whole(std::string_view t) {
    if (t.size() < 19) return std::nullopt;
    auto date = parse_date_text(t.substr(0, 10));
    auto clock = parse_time_text(t.substr(11, 8));
    if (!date || !clock) return std::nullopt;
    std::size_t weekday = static_cast<std::size_t>(local_day_of_week(*date) - 1);
    return std::string(kSpanishDayNames[weekday]) + ", " + two(date->day) + " " +
           std::string(month_name(kSpanishMonthNames, date->month)) + ", " + four(date->year) +
           " " + hms(*clock) + " " + (clock->hour < 12 ? "a. m." : "p. m.");
}

EvalResult<std::string> temporal_source_text(const Value& value) {
    if (auto period = read_period_value(value)) return render_period_iso_text(*period);
    if (auto temporal = classify_temporal(value)) return temporal->text;
    return to_text_within_bound(value);
}

std::int64_t fraction_millis(std::string_view t) {
    if (t.size() < 20 || t[19] != '.') return 0;
    std::string digits;
    for (std::size_t i = 20; i < t.size() && digits.size() < 3 && t[i] >= '0' && t[i] <= '9'; ++i)
        digits += t[i];
    digits.resize(3, '0');
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}

DateFields date_fields(const CivilDate& date, std::string_view t) {
    DateFields f;
    f.date = date;
    f.quarter = wrap_add(date.month, 2) / 3;
    f.weekday = local_day_of_week(date);
    f.clock = time_bytes(t).value_or(ClockFields{});
    f.millis = fraction_millis(t);
    f.zone = find_datetime_zone_suffix(t).value_or("");
    return f;
}

bool reads_as_date_or_time(std::string_view t) {
    return parse_date_text(t.substr(0, 10)) || parse_time_with_zone_text(t);
}

// A value the pattern cannot be applied to (no date, or no time where the
// pattern writes one) is written as its text. A date or time with a pattern
// nothing serves is an error, so a typo never passes for a formatted date.
EvalResult<std::string> format_date(const Value& value, std::string_view format, bool spanish) {
    LORVEX_TRY(std::string t, temporal_source_text(value));
    std::string pattern = with_u_years(format);
    const SingleToken* token = find_single_token(format);
    const WholePattern* whole = token ? nullptr : find_whole_pattern(pattern);
    bool spanish_whole = spanish && pattern == kSpanishWholePattern;
    bool bare_time = pattern == kBareTimePattern;
    if (!token && !whole && !spanish_whole && !bare_time) {
        if (reads_as_date_or_time(t))
            return unsupported("date format '" + std::string(format) + "'");
        return t;
    }
    if (spanish_whole) return format_spanish_whole(t).value_or(t);
    if (bare_time) return format_bare_time(t).value_or(t);
    auto date = parse_date_text(std::string_view(t).substr(0, 10));
    if (!date) return t;
    DateFields f = date_fields(*date, t);
    if (token) return token->write(f, t);
    if (whole->min_length > 0 && (t.size() < whole->min_length || !time_bytes(t))) return t;
    return whole->write(f, spanish);
}

const Value* present(const Value* v) {
    return v && !v->is_null() ? v : nullptr;
}

}  // namespace

EvalResult<Value> format_value_text(const Value& value, const Value* format, const Value* locale,
                                    const Value* rounding) {
    if (!format) return call_to_string(value);
    locale = present(locale);
    rounding = present(rounding);
    if (value.is_object() && value.get("__lorvex_binary")) {
        LORVEX_TRY(std::string text, decode_binary_text(value, *format));
        return Value::string(std::move(text));
    }
    LORVEX_TRY(std::string pattern, to_text_within_bound(*format));
    bool spanish = is_spanish(locale);
    if (value.is_number())
        if (auto x = number_to_f64(value.text()); x && std::isfinite(*x))
            return format_number(*x, value.text(), pattern, spanish,
                                 rounding && equals_ascii_ignoring_case(
                                                 to_text_within_bound(*rounding).value_or(""),
                                                 "half_even"));
    LORVEX_TRY(std::string text, format_date(value, pattern, spanish));
    return Value::string(std::move(text));
}

namespace {

EvalResult<Value> builtin_to_string_with_locale(CallContext& call) {
    return format_value_text(call.arg(0), &call.arg(1), &call.arg(2),
                             call.count() > 3 ? &call.arg(3) : nullptr);
}

EvalResult<Value> binary_to_string(const Value& value, const Value& format) {
    return format_value_text(value, &format);
}

}  // namespace

void register_formatting_builtins(BuiltinTable& table) {
    table.add("toString", {2}, builtin_binary_call);
    table.add("toString", {3, 4}, builtin_to_string_with_locale);
}

void register_formatting_binary_builtins(BinaryBuiltinTable& table) {
    table.add("toString", binary_to_string);
}

}  // namespace lorvex
