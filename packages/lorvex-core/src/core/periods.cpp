/*
 * Converts between period texts ("P1Y2M3DT4H5M6S"), `PeriodParts` fields and period marker
 * objects. A marker is a nine-entry map: the period key, six fields, `dateBased` and its own text.
 * Clock fields become exact picosecond counts (`Picos`) read from each double's shortest decimal
 * text, so 0.1 hours is exactly 360 seconds; equality and rendering use these counts.
 * `make_period_value` shares equal markers through the run's `MarkerCache`. `read_period_value`
 * first finds the last made or lately read markers there by node address, then reads fields from
 * the map.
 */
#include "core/periods.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/marker_cache.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// A period marker's fields (any object holding the period key), none
// without that key.
std::optional<PeriodParts> read_period_fields(const ObjectMap& map);

// NaN and both infinities are never whole.
bool is_whole(double x) {
    return std::isfinite(x) && x == std::trunc(x);
}

// A marker field: whole values as integers, others in shortest form.
Value period_field_number(double x) {
    // A non-finite value is stored as the integer `saturating_i64` gives it; any other value goes
    // through `period_number_value`.
    if (std::isnan(x) || std::isinf(x)) return Value::integer(saturating_i64(x));
    return period_number_value(x);
}

// The keys of a period marker in the order it is written; shared by every
// marker a thread makes, so that a reader finds each field by its place.
constexpr std::size_t kPeriodMarkerEntries = 9;

// Index 0 is the period key, 1 to 6 the fields, 7 `dateBased` and 8 the text. `read_period_fields`
// and `is_placed_period_marker` rely on these positions.
constexpr std::string_view kPeriodMarkerKeyTexts[kPeriodMarkerEntries] = {
    kPeriodKey, "years", "months", "days", "hours", "minutes", "seconds", "dateBased", "text"};

// Built once per thread; markers made on that thread reuse these keys.
const std::array<Key, kPeriodMarkerEntries>& period_marker_keys() {
    thread_local const std::array<Key, kPeriodMarkerEntries> kKeys = [] {
        std::array<Key, kPeriodMarkerEntries> keys;
        for (std::size_t i = 0; i < kPeriodMarkerEntries; ++i) keys[i] = Key(kPeriodMarkerKeyTexts[i]);
        return keys;
    }();
    return kKeys;
}

}  // namespace

// Values within 64 bits use `to_chars`. Wider ones are written digit by digit. A negative value is
// negated as -(n+1)+1 so the most negative `Picos` does not overflow.
std::string wide_integer_text(Picos n) {
    if (n == 0) return "0";
    if (n >= INT64_MIN && n <= INT64_MAX) {
        char buffer[24];
        auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(n));
        return std::string(buffer, end);
    }
    bool negative = n < 0;
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(n + 1)) + 1
                                   : static_cast<unsigned __int128>(n);
    std::string out;
    while (u != 0) {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return negative ? "-" + out : out;
}

namespace {

// Values within 64 bits are written straight into `out`; wider ones go through
// `wide_integer_text`.
void append_wide_integer(std::string& out, Picos n) {
    if (n >= INT64_MIN && n <= INT64_MAX) {
        char buffer[24];
        auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(n));
        out.append(buffer, end);
        return;
    }
    out += wide_integer_text(n);
}

// An amount of seconds written in decimal, its fraction trimmed. Periods are
// made per item, so their texts are written in place, not joined from parts.
void append_seconds_text(std::string& out, Picos amount) {
    // Writes whole seconds, then up to twelve fraction digits with trailing zeros dropped. Thus
    // 1.5 s writes "1.5", -0.25 s writes "-0.25", and a whole amount writes no point.
    bool negative = amount < 0;
    Picos a = negative ? -amount : amount;
    if (negative) out += '-';
    // Amounts within 64 bits (106 days) divide without the wide routines.
    bool narrow = a <= INT64_MAX;
    auto n = static_cast<std::int64_t>(a);
    append_wide_integer(out, narrow ? n / static_cast<std::int64_t>(kPicosPerSecond) : a / kPicosPerSecond);
    auto fraction = narrow ? n % static_cast<std::int64_t>(kPicosPerSecond)
                           : static_cast<std::int64_t>(a % kPicosPerSecond);
    if (fraction != 0) {
        char digits[12];
        for (int i = 11; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
        std::size_t length = 12;
        while (digits[length - 1] == '0') --length;
        out += '.';
        out.append(digits, length);
    }
}

std::string seconds_text_of(Picos amount) {
    std::string out;
    append_seconds_text(out, amount);
    return out;
}

// `strtod` gives the double nearest the decimal text, as a literal in source would read.
double double_of_text(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

struct ClockParts {
    // Each part may be wider than 64 bits, since hours grow without bound.
    Picos hours, minutes, seconds;
};

// Hours, minutes and seconds (with their fraction) of a length at least 0.
ClockParts split_clock(Picos a) {
    constexpr Picos kHour = 3600 * kPicosPerSecond;
    constexpr Picos kMinute = 60 * kPicosPerSecond;
    // Seconds keep their fraction in picoseconds; for example, 3723.5 s splits into 1 h, 2 min and
    // 3.5 s.
    if (a <= INT64_MAX) {
        // Within 64 bits (106 days) the parts divide without the wide routines.
        auto n = static_cast<std::int64_t>(a);
        return {n / static_cast<std::int64_t>(kHour),
                n % static_cast<std::int64_t>(kHour) / static_cast<std::int64_t>(kMinute),
                n % static_cast<std::int64_t>(kMinute)};
    }
    return {a / kHour, (a % kHour) / kMinute, a % kMinute};
}

// The clock part of a duration text: "PT" then hours, minutes, seconds.
std::string clock_text_of(Picos total) {
    // Each nonzero field carries its own minus sign, so -3723.5 s writes "PT-1H-2M-3.5S". A zero
    // total writes "PT0S".
    bool negative = total < 0;
    auto [h, m, s] = split_clock(negative ? -total : total);
    std::string out = "PT";
    auto field = [&](Picos n, char letter) {
        if (negative) out += '-';
        append_wide_integer(out, n);
        out += letter;
    };
    if (h != 0) field(h, 'H');
    if (m != 0) field(m, 'M');
    // A size of 2 means only "PT" has been written, so a zero duration still gets "0S".
    if (s != 0 || out.size() == 2) {
        if (s != 0 && negative) out += '-';
        append_seconds_text(out, s);
        out += 'S';
    }
    return out;
}

}  // namespace

// Magnitudes below 9.2e18 go through a 64-bit integer. Larger whole values take the shortest
// scientific digits and pad with zeros: 1e20 gives "1" followed by twenty zeros. The caller must
// pass a whole value.
std::string whole_number_text(double x) {
    if (std::fabs(x) < 9.2e18) return integer_text(static_cast<std::int64_t>(x));
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e = text.find('e');
    std::string out;
    int after_point = 0;
    bool point = false;
    for (char c : text.substr(0, e)) {
        if (c == '.') {
            point = true;
        } else {
            out += c;
            if (point) ++after_point;
        }
    }
    int exponent = 0;
    const char* exponent_at = text.data() + e + 1 + (text[e + 1] == '+');
    std::from_chars(exponent_at, text.data() + text.size(), exponent);
    // At this size the exponent passes the digits after the point.
    out.append(static_cast<std::size_t>(exponent - after_point), '0');
    return out;
}

// A value with a fraction becomes a float number. Whole values within 64 bits become integers;
// larger ones become number text from `whole_number_text`.
Value period_number_value(double x) {
    if (x != std::trunc(x)) return *make_float_number(x);
    if (std::fabs(x) < 9.2e18) return Value::integer(static_cast<std::int64_t>(x));
    return Value::number(whole_number_text(x));
}

std::optional<Picos> exact_picos(double x, std::int64_t unit_seconds) {
    if (!std::isfinite(x)) return std::nullopt;
    if (x == 0) return Picos{0};
    // A whole number below 2^53 is its own shortest text: no digits to read.
    if (std::fabs(x) < 9007199254740992.0 && x == std::trunc(x))
        return Picos{static_cast<std::int64_t>(x)} * unit_seconds * kPicosPerSecond;
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    if (ec != std::errc()) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::size_t e = text.find('e');
    if (e == std::string_view::npos) return std::nullopt;
    int exponent = 0;
    const char* exponent_at = text.data() + e + 1 + (text[e + 1] == '+');
    std::from_chars(exponent_at, text.data() + text.size(), exponent);
    Picos mantissa = 0;
    int after_point = 0;
    bool point = false;
    for (char c : text.substr(0, e)) {
        if (c == '.') {
            point = true;
            continue;
        }
        // Digits are gathered with the point ignored; `after_point` corrects the exponent.
        // "1.25e+00" minutes gives 125×60 = 7500 at scale 10, which is 75 s.
        mantissa = mantissa * 10 + (c - '0');
        if (point) ++after_point;
    }
    mantissa *= unit_seconds;
    int scale = exponent - after_point + 12;
    if (scale >= 0) {
        for (int i = 0; i < scale; ++i)
            if (__builtin_mul_overflow(mantissa, Picos{10}, &mantissa)) return std::nullopt;
    } else {
        // A shortest mantissa has at most 17 digits, so even times a day's seconds it stays below
        // half of 10^37. It would always round to 0.
        if (scale < -36) return Picos{0};
        Picos divisor = 1;
        for (int i = 0; i < -scale; ++i) divisor *= 10;
        Picos quotient = mantissa / divisor;
        // The mantissa is a magnitude here, so a remainder of half or more rounds away from zero.
        if ((mantissa % divisor) * 2 >= divisor) ++quotient;
        mantissa = quotient;
    }
    return negative ? -mantissa : mantissa;
}

// Sums days (when `with_days` is set), hours, minutes and seconds in picos; 1 h 30 min gives 5400
// s. It returns none when any field is not finite or any step overflows.
std::optional<Picos> period_clock_picos(const PeriodParts& parts, bool with_days) {
    auto h = exact_picos(parts.hours, 3600);
    auto m = exact_picos(parts.minutes, 60);
    auto s = exact_picos(parts.seconds, 1);
    auto d = with_days ? exact_picos(parts.days, 86400) : std::optional<Picos>(0);
    if (!h || !m || !s || !d) return std::nullopt;
    Picos total = 0;
    for (Picos part : {*d, *h, *m, *s})
        if (__builtin_add_overflow(total, part, &total)) return std::nullopt;
    return total;
}

// Whole seconds below 2^53 convert directly. Other amounts go through their decimal text, so 0.1 s
// gives the double nearest 0.1, not a rounded binary quotient.
double decimal_picos_value(Picos amount) {
    // A whole number of seconds below 2^53 is the double its text reads as.
    constexpr Picos kExactWhole = Picos{1} << 53;
    if (amount % kPicosPerSecond == 0 && amount / kPicosPerSecond < kExactWhole &&
        amount / kPicosPerSecond > -kExactWhole)
        return static_cast<double>(static_cast<std::int64_t>(amount / kPicosPerSecond));
    return double_of_text(seconds_text_of(amount));
}

// Writes hours, minutes and seconds, each with the amount's sign; days are left as they are. For
// example, -5400.5 s sets hours -1, minutes -30 and seconds -0.5. Minutes are below 60 and convert
// directly.
void set_clock_from_picos(PeriodParts& parts, Picos amount) {
    bool negative = amount < 0;
    double sign = negative ? -1 : 1;
    // Whole amounts below 2^53 read back from their text as they are.
    constexpr Picos kExactWhole = Picos{1} << 53;
    auto whole = [](Picos n) { return static_cast<double>(static_cast<std::int64_t>(n)); };
    auto [hours, minutes, seconds] = split_clock(negative ? -amount : amount);
    parts.hours =
        sign * (hours < kExactWhole ? whole(hours) : double_of_text(wide_integer_text(hours)));
    parts.minutes = sign * static_cast<double>(minutes);
    parts.seconds = sign * (seconds % kPicosPerSecond == 0
                                ? whole(seconds / kPicosPerSecond)
                                : double_of_text(seconds_text_of(seconds)));
}

// Periods with years or months have no fixed length. A duration counts each day as 86400 s, so
// days 1 equals PT24H. A calendar period has a fixed length only with zero days and a nonzero
// clock part, so "P0D" and "P1D" give none.
std::optional<Picos> duration_length(const PeriodParts& parts) {
    if (parts.years != 0 || parts.months != 0) return std::nullopt;
    if (!parts.date_based) return period_clock_picos(parts, true);
    if (parts.days != 0) return std::nullopt;
    auto clock = period_clock_picos(parts, false);
    if (!clock || *clock == 0) return std::nullopt;
    return clock;
}

namespace {

std::optional<Picos> marker_duration_length(const Value& v) {
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return std::nullopt;
    auto parts = read_period_value(v);
    return parts ? duration_length(*parts) : std::nullopt;
}

}  // namespace

// Returns none unless both values are markers of a fixed length; otherwise compares picos, so
// PT60M equals PT1H.
std::optional<bool> durations_equal(const Value& a, const Value& b) {
    auto x = marker_duration_length(a);
    if (!x) return std::nullopt;
    auto y = marker_duration_length(b);
    if (!y) return std::nullopt;
    return *x == *y;
}

// Durations of equal length, such as PT1H and PT60M, get the same key.
std::optional<std::string> duration_equality_key(const Value& v) {
    auto length = marker_duration_length(v);
    if (!length) return std::nullopt;
    // Starts with a byte no canonical text of another value starts with.
    return "\x01P:" + wide_integer_text(*length);
}

// Accepts only maps of exactly nine entries whose keys come in the written order. A marker with
// keys in another order is read through lookups instead.
bool is_placed_period_marker(const ObjectMap& map) {
    // The size first; then the keys by their texts, compared inline, as
    // reaching the thread's shared keys is a call.
    if (map.size() != kPeriodMarkerEntries) return false;
    static_assert(kPeriodKey == "__lorvex_period" && kPeriodMarkerKeyTexts[8] == "text");
    std::span<const ObjectMap::Entry> e = map.entries();
    return key_spells(e[0].first, "__lorvex_period") && key_spells(e[1].first, "years") &&
           key_spells(e[2].first, "months") && key_spells(e[3].first, "days") &&
           key_spells(e[4].first, "hours") && key_spells(e[5].first, "minutes") &&
           key_spells(e[6].first, "seconds") && key_spells(e[7].first, "dateBased") &&
           key_spells(e[8].first, "text");
}

namespace {

// A period's key in the run's slots, and its hash.
PeriodMarkerKey period_marker_key(const PeriodParts& parts, std::uint64_t& hash) {
    // Years and months are stored as integer bits, the reals as their bit patterns. Each field is
    // then mixed into the hash in turn. Equal keys always give equal hashes; a slot match still
    // compares the whole key.
    PeriodMarkerKey key;
    key.fields = {static_cast<std::uint64_t>(parts.years),
                  static_cast<std::uint64_t>(parts.months),
                  std::bit_cast<std::uint64_t>(parts.days),
                  std::bit_cast<std::uint64_t>(parts.hours),
                  std::bit_cast<std::uint64_t>(parts.minutes),
                  std::bit_cast<std::uint64_t>(parts.seconds),
                  parts.date_based ? 1u : 0u};
    hash = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t field : key.fields) hash = (hash ^ field) * 0x100000001B3ull + (hash >> 29);
    return key;
}

}  // namespace

// Tries, in order: the cache's last made and lately read markers, matched by node address; a cheap
// refusal of date markers; then a full read of the fields.
std::optional<PeriodParts> read_period_value(const Value& value) {
    if (!value.is_object() || !value.as_object().may_hold_reserved_keys()) return std::nullopt;
    const ObjectMap& map = value.as_object();
    // The period made last, and those read lately, held by the run's cache
    // so that their nodes stay these markers, were read before.
    MarkerCache* cache = running_marker_cache_if_made();
    if (cache) {
        // Matched by address, not content: only the very node handed out hits here.
        if (!cache->last_period.is_null() && &cache->last_period.as_object() == &map)
            return cache->last_period_fields;
        for (const MarkerCache::ReadPeriod& read : cache->read_periods)
            if (!read.marker.is_null() && &read.marker.as_object() == &map) return read.fields;
    }
    // A date marker, asked first wherever dates and periods meet, holds no
    // other key.
    if (placed_temporal_entries(map)) return std::nullopt;
    std::optional<PeriodParts> fields = read_period_fields(map);
    // Kept only when a slot holds this very node: then no holder reads it as
    // held alone, with these holds or without.
    if (fields && cache) {
        std::uint64_t hash = 0;
        PeriodMarkerKey key = period_marker_key(*fields, hash);
        if (const auto* slot = cache->periods.find(hash, key);
            slot && &slot->marker.as_object() == &map) {
            MarkerCache::ReadPeriod& read =
                cache->read_periods[cache->next_read_period++ % cache->read_periods.size()];
            read.marker = slot->marker;
            read.held_again = slot->marker;
            read.fields = *fields;
        }
    }
    return fields;
}

namespace {

// Needs only the period key, with any value. A missing, non-number or unparsable field reads as 0,
// and `dateBased` is true only for a boolean true. For example, {period key, "days": 2} gives days
// 2 with every other field 0. The stored text is not read.
std::optional<PeriodParts> read_period_fields(const ObjectMap& map) {
    // A marker made here holds its keys in their places: each field is read
    // where it lies, as a lookup of its key would find it, since keys are
    // unique.
    bool in_place = is_placed_period_marker(map);
    auto placed = [&](std::size_t i) -> const Value* {
        return in_place ? &map[i].second : map.find(kPeriodMarkerKeyTexts[i]);
    };
    if (!placed(0)) return std::nullopt;
    auto integer = [&](std::size_t i) -> std::int64_t {
        const Value* field = placed(i);
        if (!field || !field->is_number()) return 0;
        return number_to_i64(field->text()).value_or(0);
    };
    auto real = [&](std::size_t i) -> double {
        const Value* field = placed(i);
        if (!field || !field->is_number()) return 0;
        return number_to_f64(field->text()).value_or(0);
    };
    PeriodParts parts;
    parts.years = integer(1);
    parts.months = integer(2);
    parts.days = real(3);
    parts.hours = real(4);
    parts.minutes = real(5);
    parts.seconds = real(6);
    const Value* date_based = placed(7);
    parts.date_based = date_based && date_based->is_bool() && date_based->as_bool();
    return parts;
}

}  // namespace

// Takes the first occurrence of `letter`, then steps back over digits, '-' and '.' to find the
// number's start. In "1Y2M" the letter 'M' reads "2". An absent letter gives the default field; an
// unparsable or non-finite number is Invalid.
PeriodField read_period_field_number(std::string_view text, char letter) {
    std::size_t at = text.find(letter);
    if (at == std::string_view::npos) return {};
    std::size_t start = at;
    while (start > 0) {
        char c = text[start - 1];
        if (!(c == '-' || c == '.' || (c >= '0' && c <= '9'))) break;
        --start;
    }
    auto value = parse_float_text(text.substr(start, at - start));
    if (!value || !std::isfinite(*value)) return {PeriodField::State::Invalid, 0};
    return {PeriodField::State::Present, *value};
}

// Splits at the first 'T', so 'M' means months before it and minutes after it. "P1Y2M3DT4H5M6.5S"
// gives 1, 2, 3, 4, 5 and 6.5, not date-based. "P3D", and "P1DT" whose clock part is empty, are
// date-based. Any Invalid field makes the whole text none.
std::optional<PeriodParts> parse_period_text(std::string_view text) {
    if (text.empty() || text[0] != 'P') return std::nullopt;
    std::string_view rest = text.substr(1);
    std::size_t t = rest.find('T');
    std::string_view date_part = rest.substr(0, t);
    std::string_view time_part =
        t == std::string_view::npos ? std::string_view() : rest.substr(t + 1);

    double fields[6] = {};
    const std::string_view parts[6] = {date_part, date_part, date_part,
                                       time_part, time_part, time_part};
    const char letters[6] = {'Y', 'M', 'D', 'H', 'M', 'S'};
    for (int i = 0; i < 6; ++i) {
        PeriodField field = read_period_field_number(parts[i], letters[i]);
        if (field.state == PeriodField::State::Invalid) return std::nullopt;
        fields[i] = field.value;
    }
    PeriodParts result;
    result.years = saturating_i64(fields[0]);
    result.months = saturating_i64(fields[1]);
    result.days = fields[2];
    result.hours = fields[3];
    result.minutes = fields[4];
    result.seconds = fields[5];
    result.date_based = time_part.empty();
    return result;
}

std::string format_period_number(double x) {
    // A magnitude whose scaled form overflows has no fraction to round.
    if (std::isfinite(x) && std::isfinite(x * 1e12)) x = std::round(x * 1e12) / 1e12;
    if (is_whole(x)) return whole_number_text(x);
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 12);
    (void)ec;
    std::string out(buffer, end);
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0') out.pop_back();
        if (!out.empty() && out.back() == '.') out.pop_back();
    }
    return out;
}

// Writes a calendar period as "P", years, months and days ("P0D" when everything is zero), then
// any clock part after "T". A duration holding years or months writes them first, then its clock.
// Any other duration uses its exact picos, or else a float split into hours, minutes and seconds.
std::string render_period_iso_text(const PeriodParts& parts) {
    std::string out;
    // A calendar period may carry a clock part (a sum of a period and a
    // duration); it is written after the "T".
    double clock = (parts.hours * 3600 + parts.minutes * 60) + parts.seconds;
    if (parts.date_based) {
        out = "P";
        if (parts.years != 0) out += integer_text(parts.years) + "Y";
        if (parts.months != 0) out += integer_text(parts.months) + "M";
        if (parts.days != 0 || (out.size() == 1 && clock == 0))
            out += format_period_number(parts.days) + "D";
        if (clock == 0) return out;
        // Dropping the "P" of the clock text keeps its "T...", so years 1 with hours 2 writes
        // "P1YT2H".
        if (auto exact = period_clock_picos(parts, false))
            return out + clock_text_of(*exact).substr(1);
        // Clock fields without an exact picosecond count are written as one seconds-only duration
        // through the float path.
        PeriodParts clock_part;
        clock_part.seconds = clock;
        return out + render_period_iso_text(clock_part).substr(1);
    }
    if (parts.years != 0 || parts.months != 0) {
        // A duration that also carries calendar fields (P1Y2MT1H) keeps them
        // in front of its clock part rather than losing them from its text.
        out = "P";
        if (parts.years != 0) out += integer_text(parts.years) + "Y";
        if (parts.months != 0) out += integer_text(parts.months) + "M";
        PeriodParts clock_part = parts;
        clock_part.years = 0;
        clock_part.months = 0;
        std::string clock_text = render_period_iso_text(clock_part);
        // Years 1, months 2, hours 1 writes "P1Y2MT1H"; a zero clock leaves just "P1Y2M".
        return clock_text == "PT0S" ? out : out + clock_text.substr(1);
    }
    if (auto exact = period_clock_picos(parts, true)) return clock_text_of(*exact);
    // The sign is taken off for the split and put back on each written field.
    double total = ((parts.days * 86400 + parts.hours * 3600) + parts.minutes * 60) + parts.seconds;
    double sign = total < 0 ? -1 : 1;
    double a = std::fabs(total);
    double h = std::floor(a / 3600);
    double r = a - 3600 * h;
    double m = std::floor(r / 60);
    double s = r - 60 * m;
    out = "PT";
    if (h != 0) out += format_period_number(sign * h) + "H";
    if (m != 0) out += format_period_number(sign * m) + "M";
    if (s != 0 || out.size() == 2) out += format_period_number(sign * s) + "S";
    return out;
}

namespace {

// Entries follow `period_marker_keys` order, so `is_placed_period_marker` accepts every marker
// built here. The first entry is the value true under the period key.
Value build_period_value(const PeriodParts& parts) {
    const auto& keys = period_marker_keys();
    ObjectMap::Entries entries;
    entries.reserve(keys.size());
    Value fields[] = {Value::boolean(true),
                      Value::integer(parts.years),
                      Value::integer(parts.months),
                      period_field_number(parts.days),
                      period_field_number(parts.hours),
                      period_field_number(parts.minutes),
                      period_field_number(parts.seconds),
                      Value::boolean(parts.date_based),
                      Value::string(render_period_iso_text(parts))};
    for (std::size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], std::move(fields[i]));
    return Value::object(ObjectMap::from_unique_entries(std::move(entries)));
}

}  // namespace

// Within a run, parts with the same bits share one cached marker node, and `last_period` records
// it so an immediate `read_period_value` is answered without reading. Outside a run, every call
// builds a new marker.
Value make_period_value(const PeriodParts& parts) {
    MarkerCache* cache = running_marker_cache();
    if (cache) {
        std::uint64_t hash = 0;
        PeriodMarkerKey key = period_marker_key(parts, hash);
        const auto* slot = cache->periods.find(hash, key);
        if (!slot) {
            Value made = build_period_value(parts);
            // Always read: the marker holds the period key.
            slot = &cache->periods.keep(hash, key, made, *read_period_fields(made.as_object()));
        }
        // Held twice, as a slot holds its marker, so no count of holders reads this node as held
        // alone.
        cache->last_period = slot->marker;
        cache->last_period_held_again = slot->marker;
        cache->last_period_fields = slot->known;
        return slot->marker;
    }
    return build_period_value(parts);
}


// Whole days are calendar days. Fractional days become hours of a duration, so 1.5 days gives 36
// hours, not date-based. Years and months pass through `saturating_i64`. A non-finite amount, or a
// unit name not listed, fails with an unsupported error.
EvalResult<Value> make_period_of_unit(std::string_view name, const Value& value) {
    LORVEX_TRY(double n, coerce_to_f64(value));
    if (!std::isfinite(n)) return unsupported(std::string(kNotFiniteMessage));
    PeriodParts parts;
    if (name == "days") {
        if (n == std::trunc(n)) {
            parts.days = n;
            parts.date_based = true;
        } else {
            parts.hours = n * 24;
        }
    } else if (name == "years") {
        parts.years = saturating_i64(n);
        parts.date_based = true;
    } else if (name == "months") {
        parts.months = saturating_i64(n);
        parts.date_based = true;
    } else if (name == "hours") {
        parts.hours = n;
    } else if (name == "minutes") {
        parts.minutes = n;
    } else if (name == "seconds") {
        parts.seconds = n;
    } else {
        return unsupported(std::string(name));
    }
    return make_period_value(parts);
}

// A calendar period reads years, months and days; a duration reads days, hours, minutes and
// seconds. Other keys are ignored, a missing key counts 0, and a non-object gives all zeros. The
// first field that does not coerce, or is not finite, fails the call.
EvalResult<Value> make_period_from_fields(const Value& value, bool date_based) {
    static constexpr std::string_view kDateKeys[] = {"years", "months", "days"};
    static constexpr std::string_view kTimeKeys[] = {"days", "hours", "minutes", "seconds"};
    PeriodParts parts;
    parts.date_based = date_based;
    auto read = [&](std::string_view key) -> EvalResult<double> {
        const Value* field = value.is_object() ? value.get(key) : nullptr;
        if (!field) return 0.0;
        LORVEX_TRY(double x, coerce_to_f64(*field));
        if (!std::isfinite(x)) return unsupported(std::string(kNotFiniteMessage));
        return x;
    };
    if (date_based) {
        double fields[3] = {};
        for (std::size_t i = 0; i < 3; ++i) {
            LORVEX_TRY(double x, read(kDateKeys[i]));
            fields[i] = x;
        }
        parts.years = saturating_i64(fields[0]);
        parts.months = saturating_i64(fields[1]);
        parts.days = fields[2];
    } else {
        double fields[4] = {};
        for (std::size_t i = 0; i < 4; ++i) {
            LORVEX_TRY(double x, read(kTimeKeys[i]));
            fields[i] = x;
        }
        parts.days = fields[0];
        parts.hours = fields[1];
        parts.minutes = fields[2];
        parts.seconds = fields[3];
    }
    return make_period_value(parts);
}

}  // namespace lorvex
