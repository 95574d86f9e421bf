// "++" between dates, times, date-times and zones: a date and a time make a
// local date-time; a zone is attached to a date, a time or a date-time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lorvex/value.hpp"

namespace lorvex {

enum class TemporalOperandKind { None, Date, Time, DateTime, Zone };

struct TemporalOperand {
    TemporalOperandKind kind = TemporalOperandKind::None;
    std::string text;
};

// Times are validated strictly here (hour 0-23, minute 0-59, second below 60).
TemporalOperand to_temporal_operand_text(const Value& value);
// A String when the pair of kinds joins; none otherwise.
std::optional<Value> concat_temporals(const Value& left, const Value& right);
// Whether two Strings of these texts may join as dates or times (both read
// as one): when not, concat_temporals gives none for them.
bool texts_may_join_as_temporals(std::string_view left, std::string_view right);

}  // namespace lorvex
