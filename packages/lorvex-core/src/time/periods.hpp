// Periods (calendar amounts, P1Y2M3D) and durations (clock amounts,
// PT1H30M), carried as period markers. Operations read the marker's fields;
// its stored "text" is only handed to the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lorvex/value.hpp"

namespace lorvex {

struct PeriodParts {
    std::int64_t years = 0;
    std::int64_t months = 0;
    double days = 0;
    double hours = 0;
    double minutes = 0;
    double seconds = 0;
    bool date_based = false;
};

// Any object holding the period key; unreadable fields count as zero.
std::optional<PeriodParts> read_period_value(const Value& value);
// P..Y..M..D for a date-based period, PT..H..M..S from the clock total otherwise.
std::string render_period_iso_text(const PeriodParts& parts);
// A number inside a period text: rounded to 12 decimals, no trailing zeros.
std::string format_period_number(double x);

}  // namespace lorvex
