/*
 * Registers the date, time and period built-ins in the call table, each entry a thin wrapper that
 * hands its arguments to the time and period routines. Entries that share one function, such as
 * the unit names, the temporal constructors and the atBeginningOf family, tell their cases apart
 * through call.name(), so the registered name itself selects the behaviour. The clock built-ins
 * take no arguments and mark their text result as a computed date.
 */
#include "builtins/date_builtins.hpp"

#include "time/arithmetic.hpp"
#include "time/constructors.hpp"
#include "time/members.hpp"
#include "core/periods.hpp"

namespace lorvex {

namespace {

// The clock's readings are dates, not texts.
EvalResult<Value> builtin_now(CallContext&) {
    return Value::string(make_now_text()).as_computed_date();
}

// Offset is the day shift from the current day: 0 for today, 1 for tomorrow, -1 for yesterday.
template <int Offset>
EvalResult<Value> builtin_relative_day(CallContext&) {
    return Value::string(make_relative_day_text(Offset)).as_computed_date();
}

// The unit comes from the name the call was registered under, so "hours" and "days" share this one
// function.
EvalResult<Value> builtin_period_of_unit(CallContext& call) {
    return make_period_of_unit(call.name(), call.arg(0));
}

EvalResult<Value> builtin_temporal_constructor(CallContext& call) {
    return make_temporal_from_fields(call.name(), call.arg(0));
}

EvalResult<Value> builtin_at_beginning_of(CallContext& call) {
    return apply_at_beginning_of(call.name(), call.arg(0));
}

// DateBased is true for the "period" entry and false for "duration"; it is the only thing that
// tells the two apart.
template <bool DateBased>
EvalResult<Value> builtin_period_from_fields(CallContext& call) {
    return make_period_from_fields(call.arg(0), DateBased);
}

EvalResult<Value> builtin_between(CallContext& call) {
    return make_period_between(call.arg(0), call.arg(1));
}

EvalResult<Value> builtin_days_between(CallContext& call) {
    return count_days_between(call.arg(0), call.arg(1));
}

EvalResult<Value> builtin_is_leap_year(CallContext& call) {
    return is_leap_year_of_date(call.arg(0));
}

}  // namespace

void register_date_builtins(BuiltinTable& table) {
    table.add("now", {0}, builtin_now);
    table.add("today", {0}, builtin_relative_day<0>);
    table.add("tomorrow", {0}, builtin_relative_day<1>);
    table.add("yesterday", {0}, builtin_relative_day<-1>);
    // Each unit name maps to the same function with one argument; renaming an entry here changes
    // the unit that make_period_of_unit receives.
    for (std::string_view unit : {"years", "months", "days", "hours", "minutes", "seconds"})
        table.add(unit, {1}, builtin_period_of_unit);
    for (std::string_view name : {"date", "time", "dateTime", "localTime", "localDateTime"})
        table.add(name, {1}, builtin_temporal_constructor);
    for (std::string_view name : {"atBeginningOfDay", "atBeginningOfHour", "atBeginningOfWeek",
                                  "atBeginningOfMonth", "atBeginningOfYear"})
        table.add(name, {1}, builtin_at_beginning_of);
    table.add("period", {1}, builtin_period_from_fields<true>);
    table.add("duration", {1}, builtin_period_from_fields<false>);
    table.add("between", {2}, builtin_between);
    table.add("daysBetween", {2}, builtin_days_between);
    table.add("isLeapYear", {1}, builtin_is_leap_year);
}

}  // namespace lorvex
