// Reader and writer options that change the value itself: skipNullOn,
// nullValueOn and writeAttributes. Each reads objects as a script sees them:
// repeated keys and repeated XML elements are members pair by pair.
#pragma once

#include <optional>
#include <string_view>

#include "lorvex/value.hpp"

namespace lorvex {

// "arrays" drops null items, "objects" null members, "everywhere" both, bottom
// up; any other mode removes nothing.
Value apply_skip_null_on(const Value& value, std::string_view mode);
// The options entry "nullValueOn": "empty" turns "" into null, "blank" also
// strings of white space only; anything else changes nothing.
Value apply_null_value_on(const Value& value, const std::optional<Value>& options);
// The key "#text" renamed "__text" in every object.
Value rename_text_keys(const Value& value);

}  // namespace lorvex
