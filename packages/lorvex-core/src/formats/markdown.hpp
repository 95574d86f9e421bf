// Markdown pipe tables: the payload reader and the writer.
#pragma once

#include <string>
#include <string_view>

#include "formats/json.hpp"
#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The rows of every pipe table in the text, in one sequence: objects keyed by
// the cells of their own table's header row, or with `header` off arrays as
// wide as it. Cells are Strings.
// A leading byte-order mark is dropped.
// Fails only when padding short rows would make the result far larger than the text.
EvalResult<Value> read_markdown_table(std::string_view text, bool header);

// A list or dict value as a pipe table, its options read from the directive;
// a table that would pass `max_bytes` ends with an error.
EvalResult<std::string> write_markdown(std::string_view directive, const Value& value,
                                       std::size_t max_bytes = kMaxJsonOutputBytes);

}  // namespace lorvex
