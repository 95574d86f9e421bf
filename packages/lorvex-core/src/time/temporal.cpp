#include "time/temporal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/marker_cache.hpp"
#include "core/periods.hpp"
#include "lorvex/markers.hpp"
#include "time/calendar.hpp"
#include "time/ordering.hpp"

namespace lorvex {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::optional<std::int64_t> read_signed_decimal(std::string_view field) {
    // An integer text is exactly this shape: its reading checks it.
    return number_to_i64(field);
}

std::optional<DateParts> parse_iso_date_text(std::string_view text) {
    std::size_t length = 0;
    return parse_iso_date_prefix(text, length);
}

std::optional<DateParts> parse_iso_date_prefix(std::string_view text, std::size_t& length) {
    // The common shape, "yyyy-mm-dd" in plain digits, read at once; any
    // other (signs, wide years) as below, to the same fields.
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
        (text.size() == 10 || !is_continuation_byte(text[10]))) {
        auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
        unsigned digits[8] = {digit(0), digit(1), digit(2), digit(3),
                              digit(5), digit(6), digit(8), digit(9)};
        bool plain = true;
        for (unsigned d : digits) plain = plain && d <= 9;
        if (plain) {
            length = 10;
            return DateParts{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                             digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]};
        }
    }
    // The year takes four bytes, or more digits when the engine wrote a
    // year past 9999 or before -999.
    std::size_t year_end = 4;
    if (text.size() > 4 && text[4] != '-') {
        std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
        while (at < text.size() && at < 16 && is_ascii_digit(text[at])) ++at;
        if (at <= 4) return std::nullopt;
        year_end = at;
    }
    std::size_t end = year_end + 6;
    if (text.size() < end) return std::nullopt;
    if (text.size() > end && is_continuation_byte(text[end])) return std::nullopt;
    if (text[year_end] != '-' || text[year_end + 3] != '-') return std::nullopt;
    auto year = read_signed_decimal(text.substr(0, year_end));
    auto month = read_signed_decimal(text.substr(year_end + 1, 2));
    auto day = read_signed_decimal(text.substr(year_end + 4, 2));
    if (!year || !month || !day) return std::nullopt;
    length = end;
    return DateParts{*year, *month, *day};
}

bool is_zone_offset_text(std::string_view text) {
    if (text.size() == 9 &&
        !(text[6] == ':' && is_ascii_digit(text[7]) && is_ascii_digit(text[8])))
        return false;
    return (text.size() == 6 || text.size() == 9) && (text[0] == '+' || text[0] == '-') &&
           text[3] == ':' && is_ascii_digit(text[1]) && is_ascii_digit(text[2]) &&
           is_ascii_digit(text[4]) && is_ascii_digit(text[5]);
}

std::optional<std::int64_t> zone_offset_of_text(std::string_view zone) {
    if (zone == "Z") return 0;
    if (!is_zone_offset_text(zone)) return std::nullopt;
    auto two = [&](std::size_t at) { return (zone[at] - '0') * 10 + (zone[at + 1] - '0'); };
    std::int64_t offset = two(1) * 3600 + two(4) * 60 + (zone.size() == 9 ? two(7) : 0);
    return zone[0] == '-' ? -offset : offset;
}

namespace {

// A trailing "[Region/City]": the name, and the text before it.
std::string_view cut_zone_name(std::string_view& text) {
    if (!text.ends_with(']')) return {};
    std::size_t open = text.rfind('[');
    if (open == std::string_view::npos || open + 2 >= text.size()) return {};
    std::string_view name = text.substr(open + 1, text.size() - open - 2);
    text = text.substr(0, open);
    return name;
}

}  // namespace

namespace {

// A field of two digits is its own value; any other is read as a float.
std::optional<double> read_time_field(std::string_view text) {
    if (text.size() == 2 && is_ascii_digit(text[0]) && is_ascii_digit(text[1]))
        return (text[0] - '0') * 10 + (text[1] - '0');
    return parse_float_text(text);
}

}  // namespace

std::optional<TimeParts> parse_time_with_zone_text(std::string_view text) {
    std::string_view zone_name = cut_zone_name(text);
    if (text.empty()) return std::nullopt;
    std::size_t n = text.size();
    std::string_view body = text;
    std::string zone;
    if (n >= 9 && !is_continuation_byte(text[n - 9]) && is_zone_offset_text(text.substr(n - 9))) {
        zone = std::string(text.substr(n - 9));
        body = text.substr(0, n - 9);
    } else if (text.back() == 'Z') {
        zone = "Z";
        body = text.substr(0, n - 1);
    } else if (n >= 6 && text.ends_with("+00:00")) {
        // The zero offset is the same zone as "Z".
        zone = "Z";
        body = text.substr(0, n - 6);
    } else if (n >= 6 && !is_continuation_byte(text[n - 6]) &&
               is_zone_offset_text(text.substr(n - 6))) {
        zone = std::string(text.substr(n - 6));
        body = text.substr(0, n - 6);
    }

    std::size_t first_colon = body.find(':');
    if (first_colon == std::string_view::npos) return std::nullopt;
    auto hour = read_time_field(body.substr(0, first_colon));
    if (!hour) return std::nullopt;
    std::string_view rest = body.substr(first_colon + 1);
    std::size_t second_colon = rest.find(':');
    auto minute = read_time_field(rest.substr(0, second_colon));
    if (!minute) return std::nullopt;
    double second = 0;
    if (second_colon != std::string_view::npos) {
        std::string_view third = rest.substr(second_colon + 1);
        third = third.substr(0, third.find(':'));  // later fields are ignored
        auto parsed = read_time_field(third);
        if (!parsed) return std::nullopt;
        second = *parsed;
    }
    return TimeParts{*hour, *minute, second, std::move(zone), std::string(zone_name)};
}

namespace {

// "hh:mm:ss" in digits, maybe followed by "Z": a time the full reading
// accepts, told without it.
bool is_plain_clock(std::string_view text) {
    if (text.ends_with('Z')) text.remove_suffix(1);
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (!is_ascii_digit(text[i])) return false;
    return true;
}

}  // namespace

std::optional<TemporalView> classify_temporal_view(const Value& value) {
    if (value.is_string()) {
        std::string_view text = value.text();
        // A date before the "T" is a date at the text's start (its reading
        // looks no further than the date): a long text that is no date is
        // not searched whole.
        bool dated = parse_iso_date_text(text).has_value();
        std::size_t t = dated ? text.find('T') : std::string_view::npos;
        if (t != std::string_view::npos && (is_plain_clock(text.substr(t + 1)) ||
                                            parse_time_with_zone_text(text.substr(t + 1))))
            return TemporalView{"datetime", text};
        if (dated) return TemporalView{"date", text};
        if (parse_time_with_zone_text(text)) return TemporalView{"time", text};
        return std::nullopt;
    }
    // A date marker's kind is a reserved key: an object that never held one
    // (most objects joined by "++") is no date, and is not looked up.
    if (!value.is_object() || !value.as_object().may_hold_reserved_keys()) return std::nullopt;
    auto placed = placed_temporal_entries(value.as_object());
    if (!placed && is_placed_period_marker(value.as_object())) return std::nullopt;
    const Value* kind = placed ? placed->first : value.get(kTemporalKey);
    const Value* text = placed ? placed->second : value.get("value");
    if (!kind || !kind->is_string() || !text || !text->is_string()) return std::nullopt;
    return TemporalView{kind->text(), text->text()};
}

std::optional<TemporalText> classify_temporal(const Value& value) {
    auto view = classify_temporal_view(value);
    if (!view) return std::nullopt;
    return TemporalText{std::string(view->kind), std::string(view->text)};
}

namespace {

// A time of day as typeOf has always read one: more than seven bytes, ":" at
// bytes 2 and 5, hour, minute and whole second fields.
bool has_time_shape(std::string_view text) {
    return text.size() > 7 && text[2] == ':' && text[5] == ':' && parse_time_text(text).has_value();
}

std::optional<std::string_view> shaped_type_name(std::string_view text);

}  // namespace

std::optional<std::string_view> temporal_type_name(std::string_view text) {
    if (auto name = shaped_type_name(text)) return name;
    // Wide years and offsets with seconds, as the engine writes them.
    auto fields = read_temporal_fields(text);
    if (!fields) return std::nullopt;
    // A text without seconds stays a String, as its shape has always said.
    if (fields->has_time()) {
        std::size_t t = fields->has_date() ? text.find('T') + 1 : 0;
        if (text.size() < t + 6 || text[t + 5] != ':') return std::nullopt;
    }
    using Kind = TemporalOrderKey::Kind;
    switch (fields->kind) {
        case Kind::Date: return "Date";
        case Kind::LocalDateTime: return "LocalDateTime";
        case Kind::ZonedDateTime: return "DateTime";
        case Kind::LocalTime: return "LocalTime";
        case Kind::ZonedTime: return "Time";
        case Kind::Duration: break;
    }
    return std::nullopt;
}

namespace {

std::optional<std::string_view> shaped_type_name(std::string_view text) {
    if (is_zone_offset_text(text)) return "TimeZone";
    std::string_view no_z = text;
    while (no_z.ends_with('Z')) no_z.remove_suffix(1);
    if (has_time_shape(no_z)) {
        if (no_z.size() < text.size()) return "Time";
        // An offset after a fraction, or with seconds, is a zone all the same.
        auto fields = read_temporal_fields(text);
        bool zoned = fields && fields->kind == TemporalOrderKey::Kind::ZonedTime;
        return zoned ? "Time" : "LocalTime";
    }
    if (text.size() > 6 && !is_continuation_byte(text[text.size() - 6]) &&
        is_zone_offset_text(text.substr(text.size() - 6)) &&
        has_time_shape(text.substr(0, text.size() - 6)))
        return "Time";
    if (text.size() == 10 && parse_iso_date_text(text)) return "Date";
    if (text.size() < 19 || text[10] != 'T' || is_continuation_byte(text[11]) ||
        (text.size() > 19 && is_continuation_byte(text[19])) ||
        !parse_iso_date_text(text.substr(0, 10)) || !parse_time_text(text.substr(11, 8)))
        return std::nullopt;
    // A zone follows the seconds and their fraction: "Z", an offset or "[zone]".
    std::size_t after = 19;
    if (after < text.size() && text[after] == '.') {
        ++after;
        while (after < text.size() && is_ascii_digit(text[after])) ++after;
    }
    bool zoned = after < text.size() && (text[after] == 'Z' || text[after] == '+' ||
                                         text[after] == '-' || text[after] == '[');
    return zoned ? "DateTime" : "LocalDateTime";
}

}  // namespace

namespace {

// The kind texts markers hold, shared like their keys: a marker made per
// item then allocates its text and its node only.
Value temporal_kind_value(std::string_view kind) {
    struct Kinds {
        Value date = Value::string("date");
        Value date_time = Value::string("datetime");
        Value time = Value::string("time");
    };
    thread_local const Kinds kKinds;
    if (kind == "date") return kKinds.date;
    if (kind == "datetime") return kKinds.date_time;
    if (kind == "time") return kKinds.time;
    return Value::string(kind);
}

}  // namespace

namespace {

// The marker of `text`, which `owned` holds when the caller gives it up: a
// marker kept from before needs no copy of it.
Value make_temporal_marker(std::string_view kind, std::string_view text, std::string* owned) {
    MarkerCache* cache = running_marker_cache();
    DateMarkerKey key;
    std::uint64_t hash = 0;
    bool kept = cache && kind.size() + text.size() <= DateMarkerKey::kLongest;
    if (kept) {
        key.kind_size = static_cast<std::uint8_t>(kind.size());
        key.text_size = static_cast<std::uint8_t>(text.size());
        std::copy(kind.begin(), kind.end(), key.bytes.begin());
        std::copy(text.begin(), text.end(), key.bytes.begin() + kind.size());
        hash = std::hash<std::string_view>{}(std::string_view(key.bytes.data(), kind.size() + text.size())) ^
               key.kind_size;
        if (const auto* found = cache->dates.find(hash, key)) return found->marker;
    }
    const TemporalMarkerKeys& keys = temporal_marker_keys();
    ObjectMap map;
    map.reserve(2);
    map.append_unique(keys.kind, temporal_kind_value(kind));
    map.append_unique(keys.value, Value::string(owned ? std::move(*owned) : std::string(text)));
    Value marker = Value::object(std::move(map));
    if (kept) cache->dates.keep(hash, key, marker);
    return marker;
}

}  // namespace

Value make_temporal_value(std::string_view kind, std::string text) {
    return make_temporal_marker(kind, text, &text);
}

Value make_temporal_value_of(std::string_view kind, std::string_view text) {
    return make_temporal_marker(kind, text, nullptr);
}

EvalResult<DateParts> read_date_of_value(const Value& value) {
    if (auto temporal = classify_temporal(value))
        if (auto date = parse_iso_date_text(temporal->text)) return *date;
    LORVEX_TRY(std::string shown, to_text_within_bound(value));
    return unsupported("date " + shown);
}

std::optional<std::int64_t> parse_hour_field(std::string_view text) {
    return read_signed_decimal(text.substr(0, text.find(':')));
}

ZoneSplit find_zone_suffix(std::string_view text) {
    std::string_view named = text;
    if (!cut_zone_name(named).empty()) {
        ZoneSplit split = find_zone_suffix(named);
        return {split.body, text.substr(split.body.size())};
    }
    if (text.size() >= 9 && is_zone_offset_text(text.substr(text.size() - 9)))
        return {text.substr(0, text.size() - 9), text.substr(text.size() - 9)};
    if (text.ends_with('Z')) return {text.substr(0, text.size() - 1), text.substr(text.size() - 1)};
    for (char sign : {'+', '-'}) {
        std::size_t at = text.rfind(sign);
        if (at != std::string_view::npos && text.size() - at == 6 && text[at + 3] == ':')
            return {text.substr(0, at), text.substr(at)};
    }
    return {text, {}};
}

std::size_t trailing_zone_length(std::string_view text) {
    if (text.ends_with('Z')) return 1;
    // An offset with seconds first: its last six bytes are no offset.
    for (std::size_t size : {std::size_t{9}, std::size_t{6}})
        if (text.size() > size && is_zone_offset_text(text.substr(text.size() - size))) return size;
    return 0;
}

std::string split_zone_suffix(std::string_view text, bool drop_zone) {
    std::string_view zone = text.substr(text.size() - trailing_zone_length(text));
    std::string out(text.substr(0, text.size() - zone.size()));
    if (std::count(out.begin(), out.end(), ':') == 1) out += ":00";
    if (!drop_zone) out += zone;
    return out;
}

std::string format_temporal_parts(std::string_view kind, const DateParts& date,
                                  std::string_view time_text, std::string_view zone,
                                  bool add_millis) {
    std::string out;
    auto append_time = [&] {
        out += time_text;
        if (add_millis) out += ".000";
    };
    if (kind != "date" && kind != "datetime") {
        append_time();
        out += zone;
        return out;
    }
    // Dates are written per item: in one string, not joined from parts.
    char buffer[80];
    char* at = write_padded_integer(buffer, date.year, 4);
    *at++ = '-';
    at = write_padded_integer(at, date.month, 2);
    *at++ = '-';
    at = write_padded_integer(at, date.day, 2);
    std::size_t length = static_cast<std::size_t>(at - buffer);
    if (kind == "date") return std::string(buffer, length);
    out.reserve(length + 1 + time_text.size() + 4 + zone.size());
    out.append(buffer, length);
    out += 'T';
    append_time();
    out += zone;
    return out;
}

namespace {

std::string write_time_of_day(double seconds, std::string_view zone, bool rounded) {
    double hours = std::floor(seconds / 3600);
    double r = seconds - 3600 * hours;
    double minutes = std::floor(r / 60);
    r = r - 60 * minutes;
    double whole = std::trunc(r);
    double fraction = r - whole;
    std::string second_text = pad_integer(saturating_i64(whole), 2);
    // A non-finite time has no fraction worth writing.
    if (fraction != 0 && std::isfinite(fraction)) {
        char buffer[64];
        auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, fraction, std::chars_format::fixed, 6);
        (void)ec;
        std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
        while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
        while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
        if (digits.front() != '.' || digits.size() == 1) {
            // The fraction rounds to a whole second (or to nothing): write the
            // time rounded to the microsecond instead of "05." or "051.".
            if (!rounded) return write_time_of_day(std::round(seconds * 1e6) / 1e6, zone, true);
        } else {
            second_text = pad_integer(saturating_i64(std::floor(r)), 2) + std::string(digits);
        }
    }
    return pad_integer(saturating_i64(hours), 2) + ":" + pad_integer(saturating_i64(minutes), 2) +
           ":" + second_text + std::string(zone);
}

}  // namespace

std::string format_time_of_day(double seconds, std::string_view zone) {
    return write_time_of_day(seconds, zone, false);
}

}  // namespace lorvex
