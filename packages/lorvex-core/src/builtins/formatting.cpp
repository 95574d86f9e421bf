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

// The single-token formats; none when the format is not one of them.
std::optional<std::string> format_single_token(const DateFields& f, std::string_view format,
                                               std::string_view t) {
    const CivilDate& d = f.date;
    std::int64_t hour = f.clock.hour;
    auto is = [&](std::initializer_list<std::string_view> names) {
        for (std::string_view name : names)
            if (format == name) return true;
        return false;
    };
    if (is({"y", "u", "Y"})) return integer_text(d.year);
    if (is({"yy", "uu", "YY"})) return two(floor_mod(d.year, 100));
    if (is({"M", "L"})) return integer_text(d.month);
    if (is({"MM", "LL"})) return two(d.month);
    if (format == "MMM") return std::string(month_name(kShortMonthNames, d.month));
    if (format == "MMMM") return std::string(month_name(kMonthNames, d.month));
    if (format == "d") return integer_text(d.day);
    if (format == "D") return integer_text(compute_day_of_year(d.year, d.month, d.day));
    if (format == "w") return integer_text(compute_iso_week_of_year(d.year, d.month, d.day));
    if (format == "W") return integer_text(wrap_sub(d.day, 1) / 7 + 1);
    if (format == "F") return integer_text(floor_mod(wrap_sub(d.day, 1), 7) + 1);
    if (is({"Q", "q", "qqq"})) return integer_text(f.quarter);
    if (is({"QQ", "qq"})) return two(f.quarter);
    if (format == "QQQ") return "Q" + integer_text(f.quarter);
    if (format == "QQQQ") return quarter_name(f.quarter);
    if (is({"e", "c"})) return integer_text(f.weekday);
    if (format == "ee") return two(f.weekday);
    std::size_t weekday_index = static_cast<std::size_t>(f.weekday - 1);
    if (is({"E", "eee", "ccc"})) return std::string(kShortDayNames[weekday_index]);
    if (is({"EEEE", "eeee", "cccc"})) return std::string(kDayNames[weekday_index]);
    if (format == "a") return hour < 12 ? "AM" : "PM";
    if (format == "G") return d.year < 1 ? "BC" : "AD";
    if (format == "H") return integer_text(hour);
    if (format == "k") return integer_text(hour == 0 ? 24 : hour);
    if (format == "K") return integer_text(floor_mod(hour, 12));
    if (format == "h") {
        std::int64_t h = floor_mod(hour, 12);
        return integer_text(h == 0 ? 12 : h);
    }
    if (format == "m") return integer_text(f.clock.minute);
    if (format == "s") return integer_text(f.clock.second);
    if (format == "S") return integer_text(f.millis / 100);
    if (format == "A") return integer_text(millis_of_day(f));
    if (format == "n") return integer_text(f.millis * 1000000);
    if (format == "N") return integer_text(wrap_mul(millis_of_day(f), 1000000));
    if (is({"zz", "zzz", "VV", "XXX", "xxx"})) return f.zone;
    if (is({"Z", "XX", "xx"})) return zone_without(f.zone, false);
    if (is({"X", "x"})) return zone_without(f.zone, true);
    if (format == "O") return to_zone_display_name(t).value_or(std::string(t));
    return std::nullopt;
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

std::optional<std::string> format_bare_time(std::string_view format, std::string_view t) {
    if (format != "HH-mm-ss") return std::nullopt;
    std::string_view body = t;
    while (body.ends_with('Z')) body.remove_suffix(1);
    auto clock = parse_time_text(body);
    if (!clock) return std::nullopt;
    return two(clock->hour) + "-" + two(clock->minute) + "-" + two(clock->second);
}

// The whole patterns; none when the format is not one of them or its time
// bytes do not read.
std::optional<std::string> format_whole_pattern(const DateFields& f, std::string_view format,
                                                std::string_view t, bool spanish) {
    const CivilDate& d = f.date;
    if (format == "y-MM-dd" || format == "uuuu-MM-dd" || format == "yyyy-MM-dd")
        return four(d.year) + "-" + two(d.month) + "-" + two(d.day);
    if (format == "uuuu/MM/dd") return four(d.year) + "/" + two(d.month) + "/" + two(d.day);
    if (format == "MM/dd/uuuu") return two(d.month) + "/" + two(d.day) + "/" + four(d.year);
    if (format == "dd-MMM-yy")
        return two(d.day) + "-" +
               std::string(month_name(spanish ? kSpanishShortMonthNames : kShortMonthNames,
                                      d.month)) +
               "-" + two(floor_mod(d.year, 100));
    if (format == "HH-mm-ss") return format_bare_time(format, t);
    bool needs_time = format == "hh:m:s" || format == "KK:mm:ss a" ||
                      format == "MM-dd-uuuu HH:mm:ss" || format == "uuuu-MM-dd HH:mm:ss a" ||
                      format == "KK:mm:ss a, MMMM dd, uuuu" ||
                      format == "yyyy-MM-dd'T'HH:mm:ss.SSS";
    if (!needs_time) return std::nullopt;
    auto clock = time_bytes(t);
    if (!clock) return std::nullopt;
    const ClockFields& c = *clock;
    std::string twelve = two(floor_mod(c.hour, 12)) + ":" + two(c.minute) + ":" + two(c.second);
    if (format == "hh:m:s")
        return two(twelve_hour(c.hour)) + ":" + two(c.minute) + ":" + two(c.second);
    if (format == "KK:mm:ss a") return twelve + " " + am_pm(c);
    if (format == "MM-dd-uuuu HH:mm:ss")
        return two(d.month) + "-" + two(d.day) + "-" + four(d.year) + " " + hms(c);
    if (format == "uuuu-MM-dd HH:mm:ss a")
        return four(d.year) + "-" + two(d.month) + "-" + two(d.day) + " " + hms(c) + " " +
               am_pm(c);
    if (format == "KK:mm:ss a, MMMM dd, uuuu")
        return twelve + " " + am_pm(c) + ", " + std::string(month_name(kMonthNames, d.month)) +
               " " + two(d.day) + ", " + four(d.year);
    if (t.size() < 23) return std::nullopt;
    return four(d.year) + "-" + two(d.month) + "-" + two(d.day) + "T" + hms(c) + "." +
           pad_integer(f.millis, 3);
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

EvalResult<std::string> format_date(const Value& value, std::string_view format, bool spanish) {
    LORVEX_TRY(std::string t, temporal_source_text(value));
    if (spanish && format == kSpanishWholePattern)
        return format_spanish_whole(t).value_or(t);
    auto date = parse_date_text(std::string_view(t).substr(0, 10));
    if (!date) return format_bare_time(format, t).value_or(t);
    DateFields f;
    f.date = *date;
    f.quarter = wrap_add(date->month, 2) / 3;
    f.weekday = local_day_of_week(*date);
    f.clock = time_bytes(t).value_or(ClockFields{});
    f.millis = fraction_millis(t);
    f.zone = find_datetime_zone_suffix(t).value_or("");
    if (auto out = format_single_token(f, format, t)) return std::move(*out);
    if (auto out = format_whole_pattern(f, format, t, spanish)) return std::move(*out);
    return t;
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
