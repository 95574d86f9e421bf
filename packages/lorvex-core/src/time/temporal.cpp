#include "time/temporal.hpp"

#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// An optional sign and at least one ASCII digit, nothing else.
std::optional<std::int64_t> read_signed_field(std::string_view field) {
    std::string_view digits = field;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!is_ascii_digit(c)) return std::nullopt;
    return number_to_i64(field);
}

}  // namespace

std::optional<DateParts> parse_iso_date_text(std::string_view text) {
    if (text.size() < 10) return std::nullopt;
    if (text.size() > 10 && is_continuation_byte(text[10])) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    auto year = read_signed_field(text.substr(0, 4));
    auto month = read_signed_field(text.substr(5, 2));
    auto day = read_signed_field(text.substr(8, 2));
    if (!year || !month || !day) return std::nullopt;
    return DateParts{*year, *month, *day};
}

bool is_zone_offset_text(std::string_view text) {
    return text.size() == 6 && (text[0] == '+' || text[0] == '-') && text[3] == ':' &&
           is_ascii_digit(text[1]) && is_ascii_digit(text[2]) && is_ascii_digit(text[4]) &&
           is_ascii_digit(text[5]);
}

std::optional<TimeParts> parse_time_with_zone_text(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t n = text.size();
    std::string_view body = text;
    std::string zone;
    if (text.back() == 'Z') {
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
    auto hour = parse_float_text(body.substr(0, first_colon));
    if (!hour) return std::nullopt;
    std::string_view rest = body.substr(first_colon + 1);
    std::size_t second_colon = rest.find(':');
    auto minute = parse_float_text(rest.substr(0, second_colon));
    if (!minute) return std::nullopt;
    double second = 0;
    if (second_colon != std::string_view::npos) {
        std::string_view third = rest.substr(second_colon + 1);
        third = third.substr(0, third.find(':'));  // later fields are ignored
        auto parsed = parse_float_text(third);
        if (!parsed) return std::nullopt;
        second = *parsed;
    }
    return TimeParts{*hour, *minute, second, std::move(zone)};
}

std::optional<TemporalText> classify_temporal(const Value& value) {
    if (value.is_string()) {
        std::string_view text = value.text();
        std::size_t t = text.find('T');
        if (t != std::string_view::npos && parse_iso_date_text(text.substr(0, t)) &&
            parse_time_with_zone_text(text.substr(t + 1)))
            return TemporalText{"datetime", std::string(text)};
        if (parse_iso_date_text(text)) return TemporalText{"date", std::string(text)};
        if (parse_time_with_zone_text(text)) return TemporalText{"time", std::string(text)};
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    const Value* kind = value.get(kTemporalKey);
    const Value* text = value.get("value");
    if (!kind || !kind->is_string() || !text || !text->is_string()) return std::nullopt;
    return TemporalText{kind->text(), text->text()};
}

}  // namespace lorvex
