// JSON: the strict reader and the writers of the output directive.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lorvex/result.hpp"
#include "core/shared_texts.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// Strict JSON: exact number text, a repeated key keeps its first position and
// takes the last value, 127 levels of nesting read and 128 refused, only white
// space after the value; a leading byte-order mark is dropped. Errors are
// InvalidJson with the reason, line and column.
EvalResult<Value> read_json(std::string_view text, LeafTexts leaves = LeafTexts::Copy);

// An indent is a count of spaces per level; beyond this it is refused rather
// than allowed to exhaust memory.
inline constexpr std::size_t kMaxJsonIndent = 1024;
// Shared subtrees can make a small value expand into an enormous text; the
// writers stop with an error once their output passes this size.
inline constexpr std::size_t kMaxJsonOutputBytes = std::size_t{1} << 30;

struct JsonWriterOptions {
    std::optional<std::size_t> indent;
    bool ensure_ascii = true;
    bool sort_keys = false;
    bool duplicate_key_as_array = false;
};

// The options of a JSON output directive (the whole directive text, MIME
// token first); other MIME tokens give the defaults.
EvalResult<JsonWriterOptions> parse_json_writer_options(std::string_view directive);
// "true"/"True" and "false"/"False"; `key` only names the option in the error.
EvalResult<bool> parse_bool_option(std::string_view value, std::string_view key);

// Compact output without an indent, else the multi-line layout of the value
// made plain (and sorted with sort_keys).
EvalResult<std::string> write_json(const Value& value, const JsonWriterOptions& options);
// Appends the compact JSON text of the value, resolving marker objects as it
// goes. After an error the buffer holds a partial text.
EvalResult<void> write_json_compact(std::string& out, const Value& value,
                                    const JsonWriterOptions& options);
// The one JSON string literal form, quotes included.
EvalResult<std::string> write_json_string(std::string_view text, bool ensure_ascii);
// Every character at or above U+0080 as \u escapes (surrogate pairs above U+FFFF).
std::string escape_non_ascii(std::string_view text);

// The text or value that every writer writes for a marker object that stands
// for a scalar: a period, date, time or binary as its text, a non-finite
// number as null; none for any other value.
std::optional<Value> written_marker_scalar(const Value& v);
// The value as the writers write it: those markers as their scalars,
// metadata wrappers as their values, every pair of a repeated key kept, and a
// repeated XML element as its key once per item, each as its element alone
// is written (or kept as the list, for the XML writer).
Value to_written_value(const Value& value, XmlLists lists = XmlLists::Items);
// Marker objects replaced by plain JSON at every depth (XmlListMarker excepted).
Value to_plain_json_value(const Value& value);
// Object keys sorted bytewise at every depth (a stable sort).
Value sort_json_keys(const Value& value);

// How the fast path evaluates the leaves of a body: an expression text to a
// value, and an object constructor key text to its key, both against the
// run's payload and scope.
struct JsonBodyEvaluator {
    std::function<EvalResult<Value>(std::string_view)> eval_expression;
    std::function<EvalResult<std::string>(std::string_view)> eval_object_key;
};

// The compact JSON text of a script body, object and array constructors
// written entry by entry. Any error means: evaluate the body the ordinary way.
// `size_hint` bytes are set aside for the text up front.
EvalResult<std::string> render_json_body(std::string_view body, const JsonBodyEvaluator& evaluator,
                                         const JsonWriterOptions& options,
                                         std::size_t size_hint = 0);

}  // namespace lorvex
