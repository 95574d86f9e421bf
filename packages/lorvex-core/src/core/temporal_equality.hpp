// Two texts of one kind of date, time or date-time are equal when neither
// orders before the other, whatever their spelling ("Z" or "+00:00", "0.25"
// or "0.250"). Declared at the ground for equality and the keys that stand
// for it; defined with the orderings in time/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Whether two different texts name one date, time or date-time of one kind.
bool texts_name_same_temporal(std::string_view a, std::string_view b);

// A text that stands for the value in hashed equality (distinct keys, join
// keys); none for a text that is no date, time or date-time.
std::optional<std::string> temporal_equality_key(std::string_view text);

// The canonical text of a value with every date and time in it written as
// its equality key, refused past kMaxValueTextBytes.
EvalResult<std::string> to_equality_key_text_within_bound(const Value& v);
// The same text written over `out`, whose room a caller asking per item keeps.
EvalResult<void> write_equality_key_text_within_bound(const Value& v, std::string& out);

}  // namespace lorvex
