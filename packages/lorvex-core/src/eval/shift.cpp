/*
 * Implements the script operators ">>" and "<<". For ">>", the left side is first read as a zoned
 * date-time and the right side as a zone text; when both parse, the result is the same instant
 * written as local wall-clock text in that zone with its offset, marked as a date. Otherwise, when
 * the right side is an array, the left value is put in front of it. "<<" appends the right value
 * to a left array. zone_offset_seconds turns fixed names and "±hh:mm" or "±hh:mm:ss" texts into
 * seconds east of UTC for the ">>" conversion.
 */
#include "eval/shift.hpp"

#include <string>

#include "eval/coercions.hpp"
#include "lorvex/markers.hpp"
#include "time/calendar.hpp"
#include "time/ordering.hpp"
#include "time/zones.hpp"

namespace lorvex {

namespace {

// Takes exactly two characters: "07" gives 7, "-5" gives -5 and "+5" gives 5; any other text gives
// none.
std::optional<std::int64_t> two_char_field(std::string_view text) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() != 2) return std::nullopt;
    if (digit(text[0]) && digit(text[1])) return (text[0] - '0') * 10 + (text[1] - '0');
    if ((text[0] == '+' || text[0] == '-') && digit(text[1]))
        return text[0] == '-' ? -(text[1] - '0') : text[1] - '0';
    return std::nullopt;
}

// Seconds are written when the offset has them, so the text names the
// same instant (New York before 1883 was -04:56:02).
std::string zone_suffix(std::int64_t offset) {
    return write_zone_offset(offset);
}

// A date-time as the instant it names: its seconds and nanoseconds.
std::optional<ExactInstant> read_instant(std::string_view text) {
    if (auto fields = read_temporal_fields(text)) {
        if (fields->kind != TemporalOrderKey::Kind::ZonedDateTime) return std::nullopt;
        return exact_instant_of(*fields);
    }
    if (auto instant = parse_iso_date_time_text(text))
        return ExactInstant{instant->seconds, instant->millis * 1000000};
    return std::nullopt;
}

// Milliseconds always, and the finer digits the instant has, so the shifted
// text names the same instant.
std::string fraction_text(std::int64_t nanos) {
    // Pads to nine digits, then drops trailing zeros but keeps at least three: 120000000 gives
    // "120", 123456000 gives "123456", and 0 gives "000".
    std::string digits = pad_integer(nanos, 9);
    while (digits.size() > 3 && digits.back() == '0') digits.pop_back();
    return digits;
}

// Messages show the script face of each side, not the stored value.
std::string shift_error(const Value& left, std::string_view op, const Value& right) {
    return "shift operator " + to_diagnostic_text(left) + " " + std::string(op) + " " +
           to_diagnostic_text(right);
}

}  // namespace

std::optional<std::int64_t> zone_offset_seconds(std::string_view zone,
                                                std::int64_t instant_seconds) {
    // These names have fixed offsets, whatever the instant.
    if (zone == "Z" || zone == "UTC" || zone == "GMT") return 0;
    if (zone == "CET") return 3600;
    if (zone == "America/New_York") return new_york_offset_seconds(instant_seconds);
    // A "±hh:mm:ss" text is read as its "±hh:mm" head plus seconds, and the seconds take the
    // head's sign: "+05:30:15" gives 19800 + 15 = 19815, and "-05:30:15" gives -19800 - 15 =
    // -19815. Negative seconds are rejected.
    if (zone.size() == 9 && zone[6] == ':') {
        auto seconds = two_char_field(zone.substr(7, 2));
        auto rest = zone_offset_seconds(zone.substr(0, 6), instant_seconds);
        if (!seconds || !rest || *seconds < 0) return std::nullopt;
        return zone[0] == '-' ? *rest - *seconds : *rest + *seconds;
    }
    // A "±hh:mm" text: "+05:30" gives 3600*5 + 60*30 = 19800, and a leading "-" negates it.
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto hours = two_char_field(zone.substr(1, 2));
        auto minutes = two_char_field(zone.substr(4, 2));
        if (!hours || !minutes) return std::nullopt;
        std::int64_t offset = 3600 * *hours + 60 * *minutes;
        return zone[0] == '-' ? -offset : offset;
    }
    return std::nullopt;
}

EvalResult<Value> apply_shift_operator(const Value& stored_left, std::string_view op,
                                       const Value& stored_right) {
    // Both sides are read through their script face. The stored values are what go into array
    // results, so markers on them are kept.
    const Value& left = script_face(stored_left);
    const Value& right = script_face(stored_right);
    if (op == ">>") {
        LORVEX_TRY(std::string l, to_text_within_bound(left));
        LORVEX_TRY(std::string z, to_text_within_bound(right));
        auto instant = read_instant(l);
        // The zone is looked up only once the left side names an instant, because the New York
        // offset depends on that instant.
        auto offset = instant ? zone_offset_seconds(z, instant->seconds) : std::nullopt;
        if (offset && instant) {
            std::int64_t local = instant->seconds + *offset;
            // floor_div keeps the second of day in 0..86399 for instants before 1970: local -1
            // gives day -1 and second 86399, which is 23:59:59 on the previous day.
            std::int64_t day = floor_div(local, 86400);
            std::int64_t second_of_day = local - 86400 * day;
            CivilDate date = civil_from_day_count(day);
            std::string text = format_civil_date(date) + "T" +
                               pad_integer(second_of_day / 3600, 2) + ":" +
                               pad_integer((second_of_day % 3600) / 60, 2) + ":" +
                               pad_integer(second_of_day % 60, 2) + "." +
                               fraction_text(instant->nanos) + zone_suffix(*offset);
            return Value::string(std::move(text)).as_date_value();
        }
        // This is reached when the left side is not a zoned date-time or the zone is unknown.
        if (right.is_array()) {
            Array items;
            items.reserve(right.as_array().size() + 1);
            // The item as it is, a date kept a date, as `[x] ++ xs` keeps it.
            items.push_back(stored_left);
            for (const Value& item : right.as_array()) items.push_back(item);
            return Value::array(std::move(items));
        }
        return unsupported(shift_error(left, op, right));
    }
    if (op == "<<") {
        if (!left.is_array()) return unsupported(shift_error(left, op, right));
        // The left array is copied, so the stored left value is left unchanged.
        Array items = left.as_array();
        items.push_back(stored_right);
        return Value::array(std::move(items));
    }
    // Any operator other than ">>" or "<<" is reported with just its own text.
    return unsupported(std::string(op));
}

}  // namespace lorvex
