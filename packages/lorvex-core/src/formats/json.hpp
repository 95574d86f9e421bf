// JSON: the strict reader and the writers of the output directive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Strict JSON: exact number text, a repeated key keeps its first position and
// takes the last value, 127 levels of nesting read and 128 refused, only white
// space after the value. Errors are InvalidJson with the reason, line and column.
EvalResult<Value> read_json(std::string_view text);

struct JsonWriterOptions {
    std::optional<std::size_t> indent;
    bool ensure_ascii = true;
    bool sort_keys = false;
    bool duplicate_key_as_array = false;
};

EvalResult<JsonWriterOptions> parse_json_writer_options(std::string_view directive);
EvalResult<std::string> write_json(const Value& value, const JsonWriterOptions& options);
Value to_plain_json_value(const Value& value);
Value sort_json_keys(const Value& value);

}  // namespace lorvex
