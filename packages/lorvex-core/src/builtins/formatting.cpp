// `toString` with a pattern: binary bytes decoded by encoding name, numbers
// by decimal patterns, dates and times by a fixed set of single tokens and
// whole patterns (English, with Spanish names for a few).
#include "builtins/formatting.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/encodings.hpp"
#include "builtins/library.hpp"
#include "builtins/number_patterns.hpp"
#include "builtins/text.hpp"
#include "core/periods.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "time/calendar.hpp"
#include "time/ordering.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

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

// ---- Dates and times ---------------------------------------------------------------------

// The parts of a value a pattern writes; a pattern that writes a part the
// value does not hold is refused like a pattern nothing serves.
enum Parts : unsigned { kDatePart = 1, kTimePart = 2, kZonePart = 4 };

struct DateFields {
    unsigned parts = 0;
    CivilDate date;
    ClockFields clock;
    std::int64_t millis = 0;
    std::int64_t nanos = 0;  // of the second, exact
    std::string zone;    // as the value writes it, a zone name included
    std::string offset;  // the offset alone
    std::int64_t offset_seconds = 0;
    std::string zone_name;  // inside the brackets, when named
    std::int64_t quarter = 0;
    std::int64_t weekday = 0;
};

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

std::int64_t nanos_of_day(const DateFields& f) {
    std::int64_t seconds = wrap_add(wrap_add(wrap_mul(f.clock.hour, 3600), wrap_mul(f.clock.minute, 60)),
                                    f.clock.second);
    return wrap_add(wrap_mul(seconds, 1'000'000'000), f.nanos);
}

// An offset as the X and x letters write it: "Z" for zero with X, the hours,
// then the minutes (with `colon`, ":") when `with_minutes` or not zero, and
// seconds whenever there are any, so no part of the offset is lost.
std::string offset_pattern(const DateFields& f, bool z_for_zero, bool with_minutes, bool colon) {
    std::int64_t offset = f.offset_seconds;
    if (offset == 0 && z_for_zero) return "Z";
    std::int64_t magnitude = offset < 0 ? -offset : offset;
    std::string out = std::string(offset < 0 ? "-" : "+") + two(magnitude / 3600);
    std::string_view separator = colon ? ":" : "";
    if (with_minutes || magnitude % 3600 != 0)
        out += std::string(separator) + two(magnitude % 3600 / 60);
    if (magnitude % 60 != 0) out += std::string(separator) + two(magnitude % 60);
    return out;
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

struct SingleToken {
    std::string_view names;  // separated by blanks
    unsigned needs;
    std::string (*write)(Fields f);
};

std::string day_name(const std::array<std::string_view, 7>& names, Fields f) {
    return std::string(names[static_cast<std::size_t>(f.weekday - 1)]);
}

const SingleToken kSingleTokens[] = {
    {"y u Y", kDatePart, [](Fields f) { return integer_text(f.date.year); }},
    {"yy uu YY", kDatePart, [](Fields f) { return two(floor_mod(f.date.year, 100)); }},
    {"M L", kDatePart, [](Fields f) { return integer_text(f.date.month); }},
    {"MM LL", kDatePart, [](Fields f) { return two(f.date.month); }},
    {"MMM", kDatePart,
     [](Fields f) { return std::string(month_name(kShortMonthNames, f.date.month)); }},
    {"MMMM", kDatePart,
     [](Fields f) { return std::string(month_name(kMonthNames, f.date.month)); }},
    {"d", kDatePart, [](Fields f) { return integer_text(f.date.day); }},
    {"D", kDatePart,
     [](Fields f) {
         return integer_text(compute_day_of_year(f.date.year, f.date.month, f.date.day));
     }},
    {"w", kDatePart,
     [](Fields f) {
         return integer_text(compute_iso_week_of_year(f.date.year, f.date.month, f.date.day));
     }},
    {"W", kDatePart, [](Fields f) { return integer_text(wrap_sub(f.date.day, 1) / 7 + 1); }},
    {"F", kDatePart,
     [](Fields f) { return integer_text(floor_mod(wrap_sub(f.date.day, 1), 7) + 1); }},
    {"Q q qqq", kDatePart, [](Fields f) { return integer_text(f.quarter); }},
    {"QQ qq", kDatePart, [](Fields f) { return two(f.quarter); }},
    {"QQQ", kDatePart, [](Fields f) { return "Q" + integer_text(f.quarter); }},
    {"QQQQ", kDatePart, [](Fields f) { return quarter_name(f.quarter); }},
    {"e c", kDatePart, [](Fields f) { return integer_text(f.weekday); }},
    {"ee", kDatePart, [](Fields f) { return two(f.weekday); }},
    {"E eee ccc", kDatePart, [](Fields f) { return day_name(kShortDayNames, f); }},
    {"EEEE eeee cccc", kDatePart, [](Fields f) { return day_name(kDayNames, f); }},
    {"G", kDatePart, [](Fields f) { return std::string(f.date.year < 1 ? "BC" : "AD"); }},
    {"a", kTimePart, [](Fields f) { return am_pm(f.clock); }},
    {"H", kTimePart, [](Fields f) { return integer_text(f.clock.hour); }},
    {"k", kTimePart,
     [](Fields f) { return integer_text(f.clock.hour == 0 ? 24 : f.clock.hour); }},
    {"K", kTimePart, [](Fields f) { return integer_text(floor_mod(f.clock.hour, 12)); }},
    {"h", kTimePart, [](Fields f) { return integer_text(twelve_hour(f.clock.hour)); }},
    {"m", kTimePart, [](Fields f) { return integer_text(f.clock.minute); }},
    {"s", kTimePart, [](Fields f) { return integer_text(f.clock.second); }},
    {"S", kTimePart, [](Fields f) { return integer_text(f.millis / 100); }},
    {"A", kTimePart, [](Fields f) { return integer_text(millis_of_day(f)); }},
    {"n", kTimePart, [](Fields f) { return integer_text(f.nanos); }},
    {"N", kTimePart, [](Fields f) { return integer_text(nanos_of_day(f)); }},
    {"zz zzz", kZonePart, [](Fields f) { return f.zone; }},
    // The zone's ID: its name, or the offset of a value without one.
    {"VV", kZonePart,
     [](Fields f) { return f.zone_name.empty() ? offset_pattern(f, true, true, true) : f.zone_name; }},
    {"Z", kZonePart, [](Fields f) { return zone_without(f.offset, false); }},
    {"X", kZonePart, [](Fields f) { return offset_pattern(f, true, false, false); }},
    {"XX", kZonePart, [](Fields f) { return offset_pattern(f, true, true, false); }},
    {"XXX", kZonePart, [](Fields f) { return offset_pattern(f, true, true, true); }},
    {"x", kZonePart, [](Fields f) { return offset_pattern(f, false, false, false); }},
    {"xx", kZonePart, [](Fields f) { return offset_pattern(f, false, true, false); }},
    {"xxx", kZonePart, [](Fields f) { return offset_pattern(f, false, true, true); }},
    {"O", kZonePart, [](Fields f) { return zone_display_name(f.offset).value_or(""); }},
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
    // A script formats many values with one pattern: its answer is kept.
    thread_local std::string last_format;
    thread_local const SingleToken* last_answer = nullptr;
    thread_local bool answered = false;
    if (answered && last_format == format) return last_answer;
    const SingleToken* found = nullptr;
    for (const SingleToken& token : kSingleTokens)
        if (names_include(token.names, format)) {
            found = &token;
            break;
        }
    last_format.assign(format);
    last_answer = found;
    answered = true;
    return found;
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
    std::string_view name;  // year letters written "u"
    unsigned needs;
    std::string (*write)(Fields f, bool spanish);
};

std::string ymd(Fields f, std::string_view separator) {
    // Written per item: one string, not joined from parts.
    std::string out;
    append_padded_integer(out, f.date.year, 4);
    out += separator;
    append_padded_integer(out, f.date.month, 2);
    out += separator;
    append_padded_integer(out, f.date.day, 2);
    return out;
}

std::string twelve_hms(Fields f) {
    return two(floor_mod(f.clock.hour, 12)) + ":" + two(f.clock.minute) + ":" +
           two(f.clock.second);
}

constexpr unsigned kDateTimeParts = kDatePart | kTimePart;

const WholePattern kWholePatterns[] = {
    {"u-MM-dd", kDatePart, [](Fields f, bool) { return ymd(f, "-"); }},
    {"uuuu-MM-dd", kDatePart, [](Fields f, bool) { return ymd(f, "-"); }},
    {"uuuu/MM/dd", kDatePart, [](Fields f, bool) { return ymd(f, "/"); }},
    {"MM/dd/uuuu", kDatePart,
     [](Fields f, bool) {
         return two(f.date.month) + "/" + two(f.date.day) + "/" + four(f.date.year);
     }},
    {"dd-MMM-uu", kDatePart,
     [](Fields f, bool spanish) {
         auto& names = spanish ? kSpanishShortMonthNames : kShortMonthNames;
         return two(f.date.day) + "-" + std::string(month_name(names, f.date.month)) + "-" +
                two(floor_mod(f.date.year, 100));
     }},
    {"hh:m:s", kTimePart,
     [](Fields f, bool) {
         return two(twelve_hour(f.clock.hour)) + ":" + two(f.clock.minute) + ":" +
                two(f.clock.second);
     }},
    {"KK:mm:ss a", kTimePart, [](Fields f, bool) { return twelve_hms(f) + " " + am_pm(f.clock); }},
    {"HH-mm-ss", kTimePart,
     [](Fields f, bool) {
         return two(f.clock.hour) + "-" + two(f.clock.minute) + "-" + two(f.clock.second);
     }},
    {"MM-dd-uuuu HH:mm:ss", kDateTimeParts,
     [](Fields f, bool) {
         return two(f.date.month) + "-" + two(f.date.day) + "-" + four(f.date.year) + " " +
                hms(f.clock);
     }},
    {"uuuu-MM-dd HH:mm:ss a", kDateTimeParts,
     [](Fields f, bool) { return ymd(f, "-") + " " + hms(f.clock) + " " + am_pm(f.clock); }},
    {"KK:mm:ss a, MMMM dd, uuuu", kDateTimeParts,
     [](Fields f, bool) {
         return twelve_hms(f) + " " + am_pm(f.clock) + ", " +
                std::string(month_name(kMonthNames, f.date.month)) + " " + two(f.date.day) +
                ", " + four(f.date.year);
     }},
    {"uuuu-MM-dd'T'HH:mm:ss.SSS", kDateTimeParts,
     [](Fields f, bool) {
         return ymd(f, "-") + "T" + hms(f.clock) + "." + pad_integer(f.millis, 3);
     }},
    {"dd-MM-uuuu", kDatePart,
     [](Fields f, bool) {
         return two(f.date.day) + "-" + two(f.date.month) + "-" + four(f.date.year);
     }},
    {"uuuuMMddHHmm", kDateTimeParts,
     [](Fields f, bool) {
         return four(f.date.year) + two(f.date.month) + two(f.date.day) + two(f.clock.hour) +
                two(f.clock.minute);
     }},
    {"M/dd/uuuu h:mm:ss a", kDateTimeParts,
     [](Fields f, bool) {
         return integer_text(f.date.month) + "/" + two(f.date.day) + "/" + four(f.date.year) +
                " " + integer_text(twelve_hour(f.clock.hour)) + ":" + two(f.clock.minute) + ":" +
                two(f.clock.second) + " " + am_pm(f.clock);
     }},
};

// Served with the Spanish locale only.
const WholePattern kSpanishWholePattern = {
    "eeee, dd MMMM, uuuu HH:mm:ss a", kDateTimeParts, [](Fields f, bool) {
        std::size_t weekday = static_cast<std::size_t>(f.weekday - 1);
        return std::string(kSpanishDayNames[weekday]) + ", " + two(f.date.day) + " " +
               std::string(month_name(kSpanishMonthNames, f.date.month)) + ", " +
               four(f.date.year) + " " + hms(f.clock) + " " +
               (f.clock.hour < 12 ? "a. m." : "p. m.");
    }};

const WholePattern* find_whole_pattern(std::string_view pattern, bool spanish) {
    if (spanish && pattern == kSpanishWholePattern.name) return &kSpanishWholePattern;
    for (const WholePattern& whole : kWholePatterns)
        if (whole.name == pattern) return &whole;
    return nullptr;
}

// The whole pattern a format names, year letters read as "u"; like the
// single tokens, the answer for the last format is kept.
const WholePattern* find_whole_pattern_of(std::string_view format, bool spanish) {
    thread_local std::string last_format;
    thread_local const WholePattern* last_answer = nullptr;
    thread_local int answered = -1;  // the last format's `spanish`, or -1 before any
    if (answered == static_cast<int>(spanish) && last_format == format) return last_answer;
    const WholePattern* found = find_whole_pattern(with_u_years(format), spanish);
    last_format.assign(format);
    last_answer = found;
    answered = spanish;
    return found;
}

// ---- Reading a pattern -------------------------------------------------------------------

// A run of one letter is a field, its length the field's width; quoted text
// and any other character stand for themselves.
struct PatternToken {
    char letter = 0;  // 0 for literal text
    std::size_t count = 0;
    std::string literal;
};

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::vector<PatternToken>> tokenize_pattern(std::string_view pattern) {
    std::vector<PatternToken> tokens;
    auto add_literal = [&](std::string_view text) {
        if (tokens.empty() || tokens.back().letter) tokens.emplace_back();
        tokens.back().literal += text;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (is_ascii_letter(c)) {
            std::size_t end = i;
            while (end < pattern.size() && pattern[end] == c) ++end;
            tokens.push_back(PatternToken{c, end - i, {}});
            i = end;
        } else if (c == '\'') {
            std::size_t close = pattern.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            add_literal(close == i + 1 ? std::string_view("'")
                                       : pattern.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            add_literal(pattern.substr(i, 1));
            ++i;
        }
    }
    return tokens;
}

// How a numeric field is read: its digits and the range its value must lie in.
struct NumericField {
    std::size_t min_digits;
    std::size_t max_digits;
    std::int64_t low;
    std::int64_t high;
    bool signed_year = false;
};

// Years take up to nine digits, the widest year the calendar routines keep exact.
constexpr std::size_t kMaxYearDigits = 9;

std::optional<NumericField> numeric_field(const PatternToken& token) {
    std::size_t n = token.count;
    switch (token.letter) {
        case 'y':
        case 'u':
            if (n == 2) return NumericField{2, 2, 0, 99};
            if (n > kMaxYearDigits) return std::nullopt;
            return NumericField{n, kMaxYearDigits, INT64_MIN, INT64_MAX, true};
        case 'M':
        case 'L':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 1, 12};
        case 'd':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 1, 31};
        case 'H':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 0, 23};
        case 'k':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 1, 24};
        case 'K':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 0, 11};
        case 'h':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 1, 12};
        case 'm':
        case 's':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 0, 59};
        case 'e':
        case 'c':
            if (n > 2) return std::nullopt;
            return NumericField{n, 2, 1, 7};
        case 'S':
            if (n > 9) return std::nullopt;
            return NumericField{n, n, 0, INT64_MAX};
        default:
            return std::nullopt;
    }
}

// The fields a text gave, before they are checked against each other.
struct ReadFields {
    std::optional<std::int64_t> year;
    bool year_of_era = false;
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> hour;           // 0-23
    std::optional<std::int64_t> hour_of_am_pm;  // 0-11
    std::optional<bool> pm;
    std::optional<bool> before_christ;
    std::optional<std::int64_t> minute;
    std::optional<std::int64_t> second;
    std::optional<std::string> fraction;
    std::optional<std::int64_t> weekday;  // Sunday 1 ... Saturday 7
};

bool starts_with_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char a = text[i];
        char b = word[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The index of the longest name the text begins with, in any letter case,
// and the length it takes. A name ending in "." may be written without it;
// a short name may be followed by one ("Jan." as "ene." is) unless the
// pattern writes a "." there itself.
std::optional<std::pair<std::size_t, std::size_t>> read_name(
    std::string_view text, std::span<const std::string_view> names, bool dot_may_follow) {
    std::optional<std::pair<std::size_t, std::size_t>> best;
    auto consider = [&](std::size_t index, std::string_view name, std::size_t extra) {
        if (name.empty() || !starts_with_ignoring_case(text, name)) return;
        std::size_t length = name.size() + extra;
        if (extra && (text.size() < length || text[name.size()] != '.')) return;
        if (!best || length > best->second) best = std::pair{index, length};
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        consider(i, name, 0);
        if (name.ends_with('.')) consider(i, name.substr(0, name.size() - 1), 0);
        else if (dot_may_follow) consider(i, name, 1);
    }
    return best;
}

// Reads one text field; false when the text does not begin with one of its names.
bool read_text_field(const PatternToken& token, std::string_view& text, ReadFields& f,
                     bool spanish, bool dot_may_follow) {
    static constexpr std::array<std::string_view, 2> kAmPm = {"AM", "PM"};
    static constexpr std::array<std::string_view, 2> kSpanishAmPm = {"a. m.", "p. m."};
    static constexpr std::array<std::string_view, 2> kEras = {"BC", "AD"};
    std::span<const std::string_view> names;
    char letter = token.letter;
    bool full = token.count >= 4;
    if (letter == 'M' || letter == 'L') {
        if (token.count < 3) return false;
        names = spanish ? (full ? std::span<const std::string_view>(kSpanishMonthNames)
                                : std::span<const std::string_view>(kSpanishShortMonthNames))
                        : (full ? std::span<const std::string_view>(kMonthNames)
                                : std::span<const std::string_view>(kShortMonthNames));
    } else if (letter == 'E' || ((letter == 'e' || letter == 'c') && token.count >= 3)) {
        names = full ? (spanish ? std::span<const std::string_view>(kSpanishDayNames)
                                : std::span<const std::string_view>(kDayNames))
                     : std::span<const std::string_view>(kShortDayNames);
    } else if (letter == 'a') {
        names = spanish ? std::span<const std::string_view>(kSpanishAmPm)
                        : std::span<const std::string_view>(kAmPm);
    } else if (letter == 'G') {
        names = kEras;
    } else {
        return false;
    }
    auto found = read_name(text, names, dot_may_follow && (letter == 'M' || letter == 'L'));
    if (!found) return false;
    std::int64_t index = static_cast<std::int64_t>(found->first);
    text.remove_prefix(found->second);
    if (letter == 'M' || letter == 'L') f.month = index + 1;
    else if (letter == 'a') f.pm = index == 1;
    else if (letter == 'G') f.before_christ = index == 0;
    else f.weekday = index + 1;
    return true;
}

// A field next to another numeric field (`adjacent`) takes its own width
// exactly, leaving `reserved` digits to the fields after it; a two-letter
// field between other characters takes one digit too ("1/5/2020").
bool read_numeric_field(const PatternToken& token, NumericField field, std::size_t reserved,
                        bool adjacent, std::string_view& text, ReadFields& f) {
    bool year = token.letter == 'y' || token.letter == 'u';
    if (!adjacent && !year && token.letter != 'S' && token.count == 2) field.min_digits = 1;
    bool negative = false;
    std::size_t at = 0;
    if (field.signed_year && !text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
        // The sign takes a place of the width: "-020" is a four-letter year.
        if (field.min_digits > 1) --field.min_digits;
    }
    std::size_t available = 0;
    while (at + available < text.size() && is_ascii_digit(text[at + available])) ++available;
    // Fields written next to each other leave the digits the later ones need.
    std::size_t take = available >= reserved ? available - reserved : 0;
    take = std::min(take, field.max_digits);
    if (take < field.min_digits) return false;
    std::string_view digits = text.substr(at, take);
    text.remove_prefix(at + take);
    if (token.letter == 'S') {
        f.fraction = std::string(digits);
        return true;
    }
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    if (negative) value = -value;
    if (value < field.low || value > field.high) return false;
    switch (token.letter) {
        case 'y':
        case 'u':
            // Two digits name a year of this century.
            f.year = token.count == 2 ? 2000 + value : value;
            f.year_of_era = token.letter == 'y';
            break;
        case 'M':
        case 'L':
            f.month = value;
            break;
        case 'd':
            f.day = value;
            break;
        case 'H':
            f.hour = value;
            break;
        case 'k':
            f.hour = value % 24;
            break;
        case 'K':
            f.hour_of_am_pm = value;
            break;
        case 'h':
            f.hour_of_am_pm = value % 12;
            break;
        case 'm':
            f.minute = value;
            break;
        case 's':
            f.second = value;
            break;
        default:  // 'e', 'c'
            f.weekday = value;
            break;
    }
    return true;
}

// Every field of the pattern read in turn, the text used up whole.
std::optional<ReadFields> read_pattern_fields(std::string_view text,
                                              const std::vector<PatternToken>& tokens,
                                              bool spanish) {
    ReadFields f;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const PatternToken& token = tokens[i];
        if (!token.letter) {
            if (!text.starts_with(token.literal)) return std::nullopt;
            text.remove_prefix(token.literal.size());
            continue;
        }
        if (auto field = numeric_field(token)) {
            std::size_t reserved = 0;
            bool adjacent = i > 0 && tokens[i - 1].letter && numeric_field(tokens[i - 1]);
            for (std::size_t j = i + 1; j < tokens.size() && tokens[j].letter; ++j) {
                auto next = numeric_field(tokens[j]);
                if (!next) break;
                adjacent = true;
                reserved += next->min_digits;
            }
            if (!read_numeric_field(token, *field, reserved, adjacent, text, f))
                return std::nullopt;
        } else {
            bool dot_follows = i + 1 < tokens.size() && !tokens[i + 1].letter &&
                               tokens[i + 1].literal.starts_with('.');
            if (!read_text_field(token, text, f, spanish, !dot_follows)) return std::nullopt;
        }
    }
    if (!text.empty()) return std::nullopt;
    return f;
}

// The date and time the fields name, each only when the fields hold all of
// it; fields that contradict each other, or a day the month lacks, give none.
std::optional<PatternFields> resolve_fields(ReadFields f) {
    PatternFields out;
    if (f.year && f.before_christ && *f.before_christ && f.year_of_era) f.year = 1 - *f.year;
    if (f.year && f.month && f.day) {
        if (*f.day > days_in_month(*f.year, *f.month)) return std::nullopt;
        out.date = CivilDate{*f.year, *f.month, *f.day};
        if (f.weekday && local_day_of_week(*out.date) != *f.weekday) return std::nullopt;
    }
    std::optional<std::int64_t> hour = f.hour;
    if (hour && f.pm && (*hour >= 12) != *f.pm) return std::nullopt;
    if (!hour && f.hour_of_am_pm && f.pm) hour = *f.hour_of_am_pm + (*f.pm ? 12 : 0);
    bool gaps = (f.second && !f.minute) || (f.fraction && !f.second);
    if (hour && !gaps) {
        out.clock = ClockFields{*hour, f.minute.value_or(0), f.second.value_or(0)};
        std::string fraction = f.fraction.value_or("");
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        out.fraction = std::move(fraction);
    }
    return out;
}

// ---- Reading the value -------------------------------------------------------------------

// The text a date or time is read from: a date, time or date-time value's,
// or a String's; none for every other value.
// Read in place: the text lives as long as `value`.
std::optional<std::string_view> temporal_source_text(const Value& value) {
    if (auto temporal = classify_temporal_view(value)) return temporal->text;
    if (value.is_string()) return value.text();
    return std::nullopt;
}

// Hour, minute and whole second at the start of a time text, seconds
// optional ("10:30Z").
std::optional<ClockFields> read_clock(std::string_view text) {
    if (text.size() >= 8)
        if (auto clock = parse_time_text(text.substr(0, 8))) return clock;
    auto parts = parse_time_with_zone_text(text);
    constexpr double kLimit = 1e15;
    if (!parts || !(std::fabs(parts->hour) < kLimit) || !(std::fabs(parts->minute) < kLimit) ||
        !(std::fabs(parts->second) < kLimit))
        return std::nullopt;
    return ClockFields{static_cast<std::int64_t>(parts->hour),
                       static_cast<std::int64_t>(parts->minute),
                       static_cast<std::int64_t>(std::floor(parts->second))};
}

// The nanoseconds after the seconds' point, 0 when the time has no fraction.
std::int64_t fraction_nanos(std::string_view time) {
    std::size_t first = time.find(':');
    std::size_t second = first == std::string_view::npos ? first : time.find(':', first + 1);
    if (second == std::string_view::npos) return 0;
    std::size_t i = second + 1;
    while (i < time.size() && time[i] >= '0' && time[i] <= '9') ++i;
    if (i >= time.size() || time[i] != '.') return 0;
    std::int64_t nanos = 0;
    int digits = 0;
    for (++i; i < time.size() && digits < 9 && time[i] >= '0' && time[i] <= '9'; ++i, ++digits)
        nanos = nanos * 10 + (time[i] - '0');
    for (; digits < 9; ++digits) nanos *= 10;
    return nanos;
}

// "Z" or an offset: a sign, two hour digits and, with or without a ":",
// two minute digits.
bool reads_as_zone(std::string_view zone) {
    auto digits = [&](std::size_t at) {
        return zone[at] >= '0' && zone[at] <= '9' && zone[at + 1] >= '0' && zone[at + 1] <= '9';
    };
    if (zone == "Z") return true;
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-') || !digits(1)) return false;
    if (zone.size() == 3) return true;
    if (zone.size() == 5) return digits(3);
    return zone.size() == 6 && zone[3] == ':' && digits(4);
}

std::string bare_time_zone(std::string_view t) {
    if (t.ends_with('Z')) return "Z";
    std::size_t sign = t.find_last_of("+-");
    if (sign == std::string_view::npos || sign == 0) return "";
    return std::string(t.substr(sign));
}

// Seconds east of "Z" or of an offset `reads_as_zone` accepts.
std::int64_t offset_seconds_of(std::string_view zone) {
    if (zone.size() < 3) return 0;
    auto two_digits = [&](std::size_t at) { return (zone[at] - '0') * 10 + (zone[at + 1] - '0'); };
    std::int64_t minutes = zone.size() == 5 ? two_digits(3) : zone.size() == 6 ? two_digits(4) : 0;
    std::int64_t seconds = two_digits(1) * 3600 + minutes * 60;
    return zone[0] == '-' ? -seconds : seconds;
}

// A value read whole: a year of any width the engine writes, the fraction to
// the nanosecond, an offset with seconds and a zone name.
void read_whole_fields(std::string_view t, const TemporalFields& fields, DateFields& f) {
    if (fields.has_date()) {
        f.parts |= kDatePart;
        f.date = CivilDate{fields.year, fields.month, fields.day};
        f.quarter = (fields.month + 2) / 3;
        f.weekday = local_day_of_week(f.date);
    }
    if (!fields.has_time()) return;
    f.parts |= kTimePart;
    f.clock = ClockFields{fields.hour, fields.minute, fields.second};
    f.nanos = static_cast<std::int64_t>(fields.nanos());
    f.millis = f.nanos / 1'000'000;
    if (!fields.offset) return;
    f.parts |= kZonePart;
    f.zone = std::string(t.substr(fields.zone_at));
    f.zone_name = std::string(fields.zone_name);
    f.offset_seconds = *fields.offset;
    std::string_view written = t.substr(fields.zone_at);
    written = written.substr(0, written.find('['));
    f.offset = reads_as_zone(written) ? std::string(written) : write_zone_offset(*fields.offset);
}

// A date (the first ten bytes), a time after it or alone, and a zone after
// the time.
DateFields read_date_fields(std::string_view t) {
    DateFields f;
    if (auto fields = read_temporal_fields(t)) {
        read_whole_fields(t, *fields, f);
        return f;
    }
    // Texts of a looser shape ("-005-+3-+1", "25:99") are read field by field.
    std::string_view time;
    if (auto date = parse_date_text(t.substr(0, 10))) {
        f.parts |= kDatePart;
        f.date = *date;
        f.quarter = wrap_add(date->month, 2) / 3;
        f.weekday = local_day_of_week(*date);
        if (t.size() > 11) time = t.substr(11);
        f.zone = find_datetime_zone_suffix(t).value_or("");
    } else {
        time = t;
        f.zone = bare_time_zone(t);
    }
    if (auto clock = time.empty() ? std::nullopt : read_clock(time)) {
        f.parts |= kTimePart;
        f.clock = *clock;
        f.nanos = fraction_nanos(time);
        f.millis = f.nanos / 1'000'000;
        if (reads_as_zone(f.zone)) {
            f.parts |= kZonePart;
            f.offset = f.zone;
            f.offset_seconds = offset_seconds_of(f.zone);
        }
    }
    return f;
}

// A pattern writes only what the value holds: a pattern nothing serves, or
// one that writes a part the value lacks (a time of a Date), is an error,
// so a typo never passes for a formatted date.
// What a pattern wrote of a date's text lately: a script writes the same
// few dates (week or month starts) item after item. Direct-mapped by the
// text; the writing is a function of the text, the pattern and the
// language alone.
class WrittenDates {
  public:
    const std::string* find(std::string_view text, std::string_view format, bool spanish) {
        const Slot& slot = slot_of(text);
        if (!slot.used || slot.spanish != spanish || slot.text != text || slot.format != format)
            return nullptr;
        return &slot.written;
    }
    void keep(std::string_view text, std::string_view format, bool spanish, const std::string& written) {
        // Long texts are not kept: the slots stay small.
        if (text.size() + format.size() + written.size() > kLongest) return;
        Slot& slot = slot_of(text);
        slot.used = true;
        slot.spanish = spanish;
        slot.text.assign(text);
        slot.format.assign(format);
        slot.written = written;
    }

  private:
    static constexpr std::size_t kSlots = 512;
    static constexpr std::size_t kLongest = 160;
    struct Slot {
        bool used = false;
        bool spanish = false;
        std::string text, format, written;
    };
    Slot& slot_of(std::string_view text) {
        return slots_[std::hash<std::string_view>{}(text) & (kSlots - 1)];
    }
    std::array<Slot, kSlots> slots_;
};

EvalResult<std::string> format_date(const Value& value, std::string_view format, bool spanish) {
    // A String's source text is its text, whether or not it names a date.
    std::optional<std::string_view> t =
        value.is_string() ? std::optional(value.text()) : temporal_source_text(value);
    thread_local WrittenDates written_dates;
    if (t)
        if (const std::string* written = written_dates.find(*t, format, spanish)) return *written;
    DateFields f = t ? read_date_fields(*t) : DateFields{};
    // A value with no date or time in it (a plain text, a period, a boolean)
    // is no date: the pattern has nothing to write, so its text stands.
    if (!(f.parts & (kDatePart | kTimePart))) {
        if (auto period = read_period_value(value)) return render_period_iso_text(*period);
        return to_text_within_bound(value);
    }
    auto refused = [&] { return unsupported("date format '" + std::string(format) + "'"); };
    std::string written;
    if (const SingleToken* token = find_single_token(format)) {
        if ((f.parts & token->needs) != token->needs) return refused();
        written = token->write(f);
    } else {
        const WholePattern* whole = find_whole_pattern_of(format, spanish);
        if (!whole || (f.parts & whole->needs) != whole->needs) return refused();
        written = whole->write(f, spanish);
    }
    written_dates.keep(*t, format, spanish, written);
    return written;
}

const Value* present(const Value* v) {
    return v && !v->is_null() ? v : nullptr;
}

// A number or date written by a pattern in hand.
EvalResult<Value> write_with_pattern(const Value& value, std::string_view pattern,
                                     const std::optional<std::string>& locale_text,
                                     RoundingMode mode, EvalBudget* budget) {
    if (value.is_number() || read_nonfinite(value)) {
        LORVEX_TRY(std::string text,
                   format_number_pattern(value, pattern, locale_text, mode, budget));
        return Value::string(std::move(text));
    }
    bool spanish = locale_text && is_spanish_locale(*locale_text);
    LORVEX_TRY(std::string text, format_date(value, pattern, spanish));
    return Value::string(std::move(text));
}

}  // namespace

EvalResult<Value> format_value_text(const Value& value, const Value* format, const Value* locale,
                                    const Value* rounding, EvalBudget* budget) {
    if (!format) return call_to_string(value);
    locale = present(locale);
    rounding = present(rounding);
    if (value.is_object() && value.get("__lorvex_binary")) {
        LORVEX_TRY(std::string text, decode_binary_text(value, *format));
        return Value::string(std::move(text));
    }
    // Nothing to write: the text of null is empty, whatever the pattern.
    if (value.is_null()) return Value::string("");
    LORVEX_TRY(std::string pattern, to_text_within_bound(*format));
    std::optional<std::string> locale_text;
    if (locale) {
        LORVEX_TRY(locale_text, to_text_within_bound(*locale));
    }
    // A rounding mode is named exactly, whatever the value, so a typo never
    // passes for half up.
    RoundingMode mode = RoundingMode::HalfUp;
    if (rounding) {
        LORVEX_TRY(std::string name, to_text_within_bound(*rounding));
        auto known = read_rounding_mode(name);
        if (!known) return unsupported("unknown rounding mode '" + name + "'");
        mode = *known;
    }
    return write_with_pattern(value, pattern, locale_text, mode, budget);
}

EvalResult<Value> format_value_with_pattern(const Value& value, std::string_view pattern,
                                            EvalBudget* budget) {
    return write_with_pattern(value, pattern, std::nullopt, RoundingMode::HalfUp, budget);
}

std::optional<PatternFields> read_date_pattern(std::string_view text, std::string_view pattern,
                                              bool spanish) {
    // Only what `toString` writes is read, so a pattern means one thing both ways.
    const WholePattern* whole = find_whole_pattern_of(pattern, spanish);
    if (!whole && !find_single_token(pattern)) return std::nullopt;
    // Names are read in the language the pattern writes them in: only two
    // patterns write Spanish names.
    bool spanish_names =
        spanish && whole && (whole == &kSpanishWholePattern || whole->name == "dd-MMM-uu");
    auto tokens = tokenize_pattern(pattern);
    if (!tokens) return std::nullopt;
    auto fields = read_pattern_fields(text, *tokens, spanish_names);
    if (!fields) return std::nullopt;
    return resolve_fields(std::move(*fields));
}

bool is_spanish_locale(std::string_view locale) {
    return equals_ascii_ignoring_case(locale, "es");
}

namespace {

EvalResult<Value> builtin_to_string_with_locale(CallContext& call) {
    return format_value_text(call.arg(0), &call.arg(1), &call.arg(2),
                             call.count() > 3 ? &call.arg(3) : nullptr, &call.scope().budget());
}

EvalResult<Value> binary_to_string(const Value& value, const Value& format, EvalBudget* budget) {
    return format_value_text(value, &format, nullptr, nullptr, budget);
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
