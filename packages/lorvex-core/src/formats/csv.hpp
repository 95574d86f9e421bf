// CSV: the reader of payloads and of `read`, and the writer of the output directive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scope.hpp"
#include "formats/json.hpp"
#include "lorvex/result.hpp"
#include "core/shared_texts.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// The fields of one record. A quote opens a quoted run anywhere in a field; a
// doubled quote inside one stands for itself; a run left open takes the rest
// of the record. With `trim` every field loses the white space around it that
// stands outside quotes.
std::vector<std::string> split_csv_line(std::string_view line, char32_t separator, char32_t quote,
                                        bool trim);

// With a header: objects keyed by the first record's fields (null for a
// missing field); without: arrays of fields. A record ends at a line feed
// outside quotes, so a quoted field may span lines; blank lines are skipped
// everywhere and a leading byte-order mark is dropped.
// Fails only when missing fields would make the result far larger than the text.
EvalResult<Value> read_csv(std::string_view text, char32_t separator, char32_t quote, bool header,
                           LeafTexts leaves = LeafTexts::Copy);
// Every record as an object keyed column_0, column_1, ...; fields not trimmed.
EvalResult<Value> read_csv_columns(std::string_view text, char32_t separator, char32_t quote);

// The CSV text of a list or dict value, its options read from the output
// directive; a text that would pass `max_bytes` ends with an error.
EvalResult<std::string> write_csv(const Value& value, std::string_view directive,
                                  std::size_t max_bytes = kMaxJsonOutputBytes);
// Appends one field, quoted when it holds the separator, the quote or a line
// break, or begins or ends with white space.
void write_csv_field(std::string& out, std::string_view field, char32_t separator, char32_t quote);
// The cell text of a value: arrays and objects as their compact JSON, marker
// objects as they stand. None when that text would pass `max_bytes`.
std::optional<std::string> to_csv_cell_text(const Value& value,
                                            std::size_t max_bytes = kMaxJsonOutputBytes);

// Shared by the CSV and Markdown readers: a result that pads missing fields
// may hold this many cells per byte of text (plus a small allowance) before
// the read is refused, so that a wide header over many short lines cannot
// exhaust memory.
inline constexpr std::size_t kPaddedCellsPerByte = 16;
inline constexpr std::size_t kPaddedCellAllowance = 4096;

// The column names of a "columns" writer option: split at commas, trimmed,
// empty names dropped.
std::vector<std::string> split_column_list(std::string_view text);
// Whether no name repeats: rows keyed by such names need no lookups to build.
bool has_unique_names(const std::vector<std::string>& names);
bool has_unique_names(const std::vector<std::string_view>& names);
// The values a table's columns take from one row at a time, for the CSV and
// Markdown writers: with repeated keys the nth column of a name takes the
// nth pair of that key. A row costs its size, however many keys repeat.
class ColumnLookup {
  public:
    explicit ColumnLookup(const std::vector<std::string>& columns);
    // Each column's value in `row` (an object), or nullptr where it has none.
    const std::vector<const Value*>& read(const Value& row);

  private:
    const std::vector<std::string>& columns_;
    std::vector<std::size_t> occurrences_;
    bool repeats_ = false;
    std::unordered_map<std::string_view, std::vector<const Value*>> by_key_;
    std::vector<const Value*> cells_;
    RunInterrupts interrupts_;
};

// "1", "yes", "true" and "True".
bool is_true_option_text(std::string_view text);

}  // namespace lorvex
