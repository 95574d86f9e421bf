/*
 * Reads a period marker's fields into PeriodParts and writes them back as ISO text. Years and
 * months are read as integers and the day and clock fields as doubles; a field that is absent, not
 * a number or unreadable counts as zero. A date-based period renders field by field. Any other
 * period renders from its total seconds, split into hours, minutes and seconds. Every fractional
 * number goes through format_period_number.
 */
#include "time/periods.hpp"

#include <charconv>
#include <cmath>

#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

std::int64_t read_integer_field(const Value& marker, std::string_view key) {
    const Value* field = marker.get(key);
    if (!field || !field->is_number()) return 0;
    return number_to_i64(field->text()).value_or(0);
}

double read_double_field(const Value& marker, std::string_view key) {
    const Value* field = marker.get(key);
    if (!field || !field->is_number()) return 0;
    return number_to_f64(field->text()).value_or(0);
}

}  // namespace

std::optional<PeriodParts> read_period_value(const Value& value) {
    // The period key alone decides. dateBased counts only when it is the boolean true.
    if (!value.has(kPeriodKey)) return std::nullopt;
    PeriodParts parts;
    parts.years = read_integer_field(value, "years");
    parts.months = read_integer_field(value, "months");
    parts.days = read_double_field(value, "days");
    parts.hours = read_double_field(value, "hours");
    parts.minutes = read_double_field(value, "minutes");
    parts.seconds = read_double_field(value, "seconds");
    const Value* date_based = value.get("dateBased");
    parts.date_based = date_based && date_based->is_bool() && date_based->as_bool();
    return parts;
}

std::string format_period_number(double x) {
    // Rounding to 12 decimals first makes 0.1 + 0.2 write as "0.3", not with a long binary tail.
    if (std::isfinite(x)) x = std::round(x * 1e12) / 1e12;
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Whole values are written as integers, saturated to the int64 range.
    if (x == std::trunc(x)) return integer_text(saturating_i64(x));
    // The buffer has room for the widest finite double in fixed notation with 12 decimals.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 12);
    (void)ec;
    std::string text(buffer, end);
    // Trailing zeros and a bare dot are removed: "1.500000000000" becomes "1.5".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string render_period_iso_text(const PeriodParts& parts) {
    std::string text;
    if (parts.date_based) {
        text = "P";
        if (parts.years != 0) text += integer_text(parts.years) + "Y";
        if (parts.months != 0) text += integer_text(parts.months) + "M";
        // A period with all fields zero still writes a day part, giving "P0D".
        if (parts.days != 0 || text.size() == 1) text += format_period_number(parts.days) + "D";
        return text;
    }
    // Days count as 86400 seconds each, so 1 day and 2 hours render as "PT26H".
    double total = ((parts.days * 86400 + parts.hours * 3600) + parts.minutes * 60) + parts.seconds;
    double sign = total < 0 ? -1 : 1;
    double a = std::fabs(total);
    double h = std::floor(a / 3600);
    double r = a - 3600 * h;
    double m = std::floor(r / 60);
    double s = r - 60 * m;
    text = "PT";
    if (h != 0) text += format_period_number(sign * h) + "H";
    if (m != 0) text += format_period_number(sign * m) + "M";
    // The sign is applied to each part, so -90 seconds renders as "PT-1M-30S". A zero total
    // renders as "PT0S".
    if (s != 0 || text.size() == 2) text += format_period_number(sign * s) + "S";
    return text;
}

}  // namespace lorvex
