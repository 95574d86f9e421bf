// `value as T {options}`: the thirteen coercion targets and the Array form.
// Types stay text; the results are plain values (dates come out as Strings of
// ISO shape), optionally wrapped with their options as metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/scope.hpp"
#include "core/syntax.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

struct CoercionOptions {
    std::optional<std::string> unit;
    std::optional<std::string> format;
    std::optional<std::string> locale;
    ObjectMap extra;  // String values, in order of first appearance
};

// `type` has its aliases expanded already; `budget` is the run's.
// `date_literal` says the value was written as a date or time literal, so it
// is a date or time value even though it travels as its text.
EvalResult<Value> coerce_as(const Value& value, std::string_view type, EvalBudget& budget,
                            bool date_literal = false);

// coerce_as of `expanded`, the type `written` with its aliases expanded: a
// parse error in a type no alias changed lies where the type is written.
EvalResult<Value> coerce_as_written(const Value& value, const std::string& expanded,
                                    std::string_view written, EvalBudget& budget,
                                    bool date_literal = false);

// The unit of a type `as` reads as a Number counted in a unit
// ("Number {unit: \"hours\"}"), as coerce_as reads it; none for any other type.
std::optional<std::string> number_unit_of_type(std::string_view type);

// Whether a type text coerces to Date, DateTime, LocalDateTime, Time or
// LocalTime, so that what it makes is a date value.
bool names_date_type(std::string_view type);

EvalResult<std::optional<CoercionOptions>> parse_coercion_options(std::string_view type);
// Around the first " as " of a text.
std::optional<TextSplit> split_as_clause(std::string_view text);

EvalResult<Value> coerce_to_number(const Value& value);
// What coerce_to_number makes of a value, or none where it cannot (the
// message left unwritten, for a caller that discards it).
EvalResult<std::optional<Value>> number_of(const Value& value);
EvalResult<Value> coerce_to_period(const Value& value);

// A zoned date-time text as seconds since the epoch and the milliseconds of
// its fraction; none for any other text (a date-time without zone included).
struct Instant {
    std::int64_t seconds = 0;
    std::int64_t millis = 0;
};
std::optional<Instant> parse_iso_date_time_text(std::string_view text);
struct FractionAndOffset {
    std::int64_t millis = 0;
    std::int64_t offset_seconds = 0;
};
std::optional<FractionAndOffset> parse_fraction_and_offset(std::string_view rest);

}  // namespace lorvex
