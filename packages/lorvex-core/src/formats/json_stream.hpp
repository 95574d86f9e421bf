// The one JSON text walker behind the compact and indented writers. It walks
// with an explicit stack, so a value nested far deeper than the C++ stack
// allows is written all the same, and stops once its output passes a size
// limit, so a value whose shared subtrees expand enormously ends with an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/json.hpp"

namespace lorvex {

// How marker objects are written.
enum class JsonMarkerRules {
    Compact,  // the streaming compact writer's forms
    Plain,    // the forms of the value made plain (to_plain_json_value)
    Raw,      // none: every object written as it stands
};

struct JsonStreamSettings {
    JsonMarkerRules rules = JsonMarkerRules::Compact;
    std::optional<std::size_t> indent;  // absent: no white space at all
    bool ensure_ascii = true;
    bool sort_keys = false;               // not under Raw
    bool duplicate_key_as_array = false;  // Compact only
    std::size_t max_bytes = kMaxJsonOutputBytes;
};

EvalResult<void> write_json_stream(std::string& out, const Value& value,
                                   const JsonStreamSettings& settings);

// Appends a JSON string literal; false, with a partial literal appended, when
// the text is not well-formed UTF-8.
bool append_json_string_literal(std::string& out, std::string_view text, bool ensure_ascii);

}  // namespace lorvex
