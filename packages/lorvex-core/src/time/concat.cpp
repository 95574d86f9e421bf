#include "time/concat.hpp"

#include <utility>

#include "lorvex/markers.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A sign, two digits, ":" and two digits.
bool is_offset_shape(std::string_view text) {
    return is_zone_offset_text(text);
}

// Two bytes read as an unsigned number: two digits, or "+" and one digit.
std::optional<int> read_two_byte_field(std::string_view field) {
    if (field.size() != 2) return std::nullopt;
    if (is_digit(field[0]) && is_digit(field[1])) return (field[0] - '0') * 10 + (field[1] - '0');
    if (field[0] == '+' && is_digit(field[1])) return field[1] - '0';
    return std::nullopt;
}

bool is_strict_time(std::string_view text) {
    text.remove_suffix(trailing_zone_length(text));
    // The hour is two bytes before the first ":".
    if (text.size() < 3 || text[2] != ':') return false;
    std::string_view fields[3];
    std::size_t count = 0;
    while (true) {
        std::size_t colon = text.find(':');
        if (count == 3) return false;
        fields[count++] = text.substr(0, colon);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    if (count < 2) return false;
    auto hour = read_two_byte_field(fields[0]);
    auto minute = read_two_byte_field(fields[1]);
    if (!hour || !minute || *hour > 23 || *minute > 59) return false;
    if (count == 3) {
        auto second = parse_float_text(fields[2]);
        if (!second || !(*second >= 0 && *second < 60)) return false;
    }
    return true;
}

// The length of the date a text begins with, a wide year included; 0
// without one.
std::size_t date_length(std::string_view text) {
    std::size_t length = 0;
    return parse_iso_date_prefix(text, length) ? length : 0;
}

// A date, a time and a zone each begin with a digit, a sign or "Z".
bool may_begin_temporal(std::string_view text) {
    if (text.empty()) return false;
    char c = text.front();
    return is_digit(c) || c == '+' || c == '-' || c == 'Z';
}

// A String no date, time or zone can be joins as text whatever the other
// side is, so a date on the other side need not be parsed to find out.
bool surely_not_temporal(const Value& value) {
    return value.is_string() && !may_begin_temporal(value.text());
}

TemporalOperandKind operand_kind(std::string_view text) {
    if (!may_begin_temporal(text)) return TemporalOperandKind::None;
    if (text == "Z" || is_offset_shape(text)) return TemporalOperandKind::Zone;
    // A date-time's "T" follows its date: a long text joined to a text step
    // by step is not searched through at every step. A text that merely
    // begins with a date ("2024-03-15 at ") is joined as text.
    std::size_t t = date_length(text);
    if (t != 0 && text.size() > t && text[t] == 'T' && parse_time_with_zone_text(text.substr(t + 1)))
        return TemporalOperandKind::DateTime;
    if (t != 0 && t == text.size()) return TemporalOperandKind::Date;
    if (is_strict_time(text)) return TemporalOperandKind::Time;
    return TemporalOperandKind::None;
}

}  // namespace

TemporalOperand to_temporal_operand_text(const Value& value) {
    TemporalOperand operand;
    if (value.is_string()) {
        // Decide on the text in place: most Strings joined by "++" are no
        // temporal values, and long ones should not be copied to find out.
        operand.kind = operand_kind(value.text());
        if (operand.kind != TemporalOperandKind::None) operand.text = value.text();
        return operand;
    }
    if (auto period = read_period_value(value)) {
        // A period's text never joins.
        operand.text = render_period_iso_text(*period);
        return operand;
    }
    if (auto temporal = classify_temporal(value)) {
        operand.text = std::move(temporal->text);
    } else {
        // The JSON text of an array or object has no temporal shape; skip
        // writing it out.
        const Value& inner = look_through_metadata(value);
        if (inner.is_array() || inner.is_object()) return operand;
        operand.text = to_text(value);
    }
    operand.kind = operand_kind(operand.text);
    return operand;
}

bool texts_may_join_as_temporals(std::string_view left, std::string_view right) {
    return operand_kind(right) != TemporalOperandKind::None &&
           operand_kind(left) != TemporalOperandKind::None;
}

std::optional<Value> concat_temporals(const Value& left, const Value& right) {
    using K = TemporalOperandKind;
    if (surely_not_temporal(left) || surely_not_temporal(right)) return std::nullopt;
    // Both sides must be temporal: the shorter text is read first, as it is
    // the quicker to rule out.
    const bool right_first = left.is_string() && right.is_string() &&
                             right.text().size() < left.text().size();
    TemporalOperand a, b;
    for (int side = 0; side < 2; ++side) {
        const bool reads_right = (side == 0) == right_first;
        TemporalOperand& operand = reads_right ? b : a;
        operand = to_temporal_operand_text(reads_right ? right : left);
        if (operand.kind == K::None) return std::nullopt;
    }
    // Every joining pair is symmetric: order the pair by kind.
    if (a.kind > b.kind) std::swap(a, b);
    // What joins is a date or time value, not a text a format would read.
    if (a.kind == K::Date && b.kind == K::Time)
        return Value::string(a.text + "T" + split_zone_suffix(b.text, false)).as_date_value();
    if (a.kind == K::Date && b.kind == K::Zone)
        return Value::string(a.text + "T00:00:00" + b.text).as_date_value();
    if (a.kind == K::Time && b.kind == K::Zone)
        return Value::string(split_zone_suffix(a.text, true) + b.text).as_date_value();
    if (a.kind == K::DateTime && b.kind == K::Zone)
        return Value::string(a.text + b.text).as_date_value();
    return std::nullopt;
}

}  // namespace lorvex
