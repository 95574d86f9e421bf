// Rendering a run's result by its output directive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// With `render` off: the value without metadata wrappers. Without a
// directive: the value unchanged. Otherwise a String holding the text that
// the directive's MIME token selects, or the value unchanged for MIME types
// that no writer serves.
EvalResult<Value> render_output(std::optional<std::string_view> directive, Value value,
                                bool render);

// Whether the directive's MIME token selects a writer; any other result goes
// back to the host as a value.
bool selects_writer(std::string_view directive);

// What the plain-text writer writes: a String as it is, and a date, time,
// period or binary (under any metadata) as the text every writer gives it;
// none for any other value, which that writer refuses.
std::optional<Value> plain_text_value(const Value& value);

// Every metadata wrapper replaced by its (stripped) inner value.
Value strip_metadata(const Value& value);

// The value of the first key=value option token with that key: a value in
// double quotes read as a string literal (its escapes resolved), any other
// without its surrounding double quotes.
std::optional<std::string> find_writer_option(std::string_view directive, std::string_view key);

}  // namespace lorvex
