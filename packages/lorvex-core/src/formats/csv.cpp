#include "formats/csv.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/scope.hpp"
#include "core/shared_texts.hpp"
#include "core/utf8.hpp"
#include "formats/json.hpp"
#include "formats/json_stream.hpp"
#include "formats/output.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string utf8_of(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// Whether a quote at `at` opens its field: only blanks stand between it and
// the separator before it, or the start of the record.
bool opens_field(std::string_view text, std::size_t start, std::size_t at, std::string_view separator) {
    while (at > start) {
        if (text.substr(0, at).ends_with(separator)) return true;
        char c = text[at - 1];
        if (c != ' ' && c != '\t') return false;
        --at;
    }
    return true;
}

// The end of the record that begins at `start`: the first line feed outside
// quotes, so that a quoted field goes on across lines with its breaks. A
// quote that nothing closes ends with the line it opened on, so one stray
// quote cannot swallow every later row; so does a quote inside a field (27"),
// whose next quote is more likely another field's opening than its close.
std::size_t find_record_end(std::string_view text, std::size_t start, std::string_view separator,
                            std::string_view quote) {
    bool quoted = false;
    bool may_span = false;
    std::size_t closed_at = std::string_view::npos;  // just after the last closing quote
    std::size_t pos = start;
    std::size_t stop = 0;  // the line feed ending the line at `pos`, once found
    bool stop_known = false;
    while (pos < text.size()) {
        if (!quoted) {
            if (!stop_known || stop < pos) {
                stop = std::min(text.find('\n', pos), text.size());
                stop_known = true;
            }
            std::size_t open = text.substr(pos, stop - pos).find(quote);
            if (open == std::string_view::npos) return stop;
            // A doubled quote closes and reopens, which leaves the field as it was.
            bool doubled = closed_at == pos && open == 0;
            if (!doubled) may_span = opens_field(text, start, pos + open, separator);
            quoted = true;
            pos += open + quote.size();
        } else {
            // Searched within its line only, a quote inside a field keeps the scan linear.
            std::size_t close = may_span ? text.find(quote, pos) : text.substr(0, stop).find(quote, pos);
            if (close == std::string_view::npos) return stop;
            quoted = false;
            pos = closed_at = close + quote.size();
        }
    }
    return text.size();
}

// Calls `visit` with each record that is not blank, without its line break.
// A leading byte-order mark is not part of the first record.
template <class Visit>
void for_each_csv_line(std::string_view text, char32_t separator, char32_t quote, Visit&& visit) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const std::string separator_text = utf8_of(separator), quote_text = utf8_of(quote);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = find_record_end(text, start, separator_text, quote_text);
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!trim(line).empty() && !visit(line)) return;
        start = end + 1;
    }
}

std::unexpected<EvalError> csv_output_too_large(std::size_t max_bytes) {
    return unsupported("CSV output exceeds " + std::to_string(max_bytes) + " bytes");
}

struct CsvWriterOptions {
    char32_t separator = U',';
    char32_t quote = U'"';
    bool header = true;
    std::optional<std::vector<std::string>> columns;
};

char32_t first_char_or(const std::optional<std::string>& option, char32_t fallback) {
    if (!option || option->empty()) return fallback;
    std::size_t pos = 0;
    return decode_utf8(*option, pos);
}

CsvWriterOptions read_csv_writer_options(std::string_view directive) {
    CsvWriterOptions options;
    options.separator = first_char_or(find_writer_option(directive, "separator"), U',');
    options.quote = first_char_or(find_writer_option(directive, "quote"), U'"');
    if (auto header = find_writer_option(directive, "header"))
        options.header = is_true_option_text(*header);
    if (auto columns = find_writer_option(directive, "columns"))
        options.columns = split_column_list(*columns);
    return options;
}

class CsvWriter {
  public:
    CsvWriter(const CsvWriterOptions& options, std::size_t max_bytes)
        : options_(options), max_bytes_(max_bytes) {}

    // The cell text of a value within what is left of the output limit,
    // counting the cells of the row not yet written.
    EvalResult<std::string> cell(const Value& value) {
        std::size_t used = out_.size() + pending_;
        if (used > max_bytes_) return csv_output_too_large(max_bytes_);
        std::optional<std::string> text = to_csv_cell_text(value, max_bytes_ - used);
        if (!text) return csv_output_too_large(max_bytes_);
        pending_ += text->size();
        return std::move(*text);
    }

    EvalResult<void> write_row(std::span<const std::string> fields) {
        // A line of empty fields is blank when the separator is white space
        // (or there is one field), and a blank line is skipped when read.
        if (is_blank_row(fields)) {
            append_utf8(out_, options_.quote);
            append_utf8(out_, options_.quote);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!interrupts_.keep_going()) [[unlikely]]
                return unsupported(std::string(kInterruptedMessage));
            if (i > 0) append_utf8(out_, options_.separator);
            write_csv_field(out_, fields[i], options_.separator, options_.quote);
            if (out_.size() > max_bytes_) return csv_output_too_large(max_bytes_);
        }
        out_ += '\n';
        pending_ = 0;
        if (out_.size() > max_bytes_) return csv_output_too_large(max_bytes_);
        return {};
    }

    std::string take() { return std::move(out_); }
    bool keep_writing() { return interrupts_.keep_going(); }

  private:
    bool is_blank_row(std::span<const std::string> fields) const {
        // Most rows hold a field with text: the separator is looked at only for the rest.
        if (fields.empty() ||
            !std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); }))
            return false;
        return fields.size() == 1 || whitespace_length_at(utf8_of(options_.separator), 0) != 0;
    }

    const CsvWriterOptions& options_;
    RunInterrupts interrupts_;
    std::size_t max_bytes_;
    std::size_t pending_ = 0;
    std::string out_;
};

EvalResult<std::string> write_csv_header_mode(const Array& rows, const CsvWriterOptions& options,
                                              std::size_t max_bytes) {
    std::vector<std::string> columns;
    if (options.columns) {
        columns = *options.columns;
    } else {
        RunInterrupts interrupts;
        for (auto entry : ObjectPairsView(rows.front())) {
            if (!interrupts.keep_going()) [[unlikely]]
                return unsupported(std::string(kInterruptedMessage));
            columns.emplace_back(entry.key);
        }
    }
    ColumnLookup lookup(columns);
    CsvWriter writer(options, max_bytes);
    if (options.header) LORVEX_CHECK(writer.write_row(columns));
    std::vector<std::string> cells(columns.size());
    for (const Value& row : rows) {
        if (!row.is_object()) return unsupported("CSV writer mixed row types");
        const std::vector<const Value*>& values = lookup.read(row);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (!writer.keep_writing()) return unsupported(std::string(kInterruptedMessage));
            if (!values[i]) {
                cells[i].clear();
                continue;
            }
            LORVEX_TRY(cells[i], writer.cell(*values[i]));
        }
        LORVEX_CHECK(writer.write_row(cells));
    }
    return writer.take();
}

EvalResult<std::string> write_csv_list_mode(const Array& rows, const CsvWriterOptions& options,
                                            std::size_t max_bytes) {
    CsvWriter writer(options, max_bytes);
    std::vector<std::string> cells;
    for (const Value& row : rows) {
        cells.clear();
        if (!writer.keep_writing()) return unsupported(std::string(kInterruptedMessage));
        if (row.is_array()) {
            for (const Value& item : row.as_array()) {
                if (!writer.keep_writing()) return unsupported(std::string(kInterruptedMessage));
                LORVEX_TRY(std::string text, writer.cell(item));
                cells.push_back(std::move(text));
            }
        } else {
            LORVEX_TRY(std::string text, writer.cell(row));
            cells.push_back(std::move(text));
        }
        LORVEX_CHECK(writer.write_row(cells));
    }
    return writer.take();
}

}  // namespace

ColumnLookup::ColumnLookup(const std::vector<std::string>& columns) : columns_(columns) {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const std::string& column : columns) {
        if (!interrupts_.keep_going()) [[unlikely]]
            break;
        occurrences_.push_back(seen[column]++);
        repeats_ = repeats_ || occurrences_.back() > 0;
    }
    occurrences_.resize(columns.size());
    cells_.resize(columns.size());
}

const std::vector<const Value*>& ColumnLookup::read(const Value& row) {
    const ObjectPairsView pairs(row);
    if (!repeats_) {
        // A key's first pair is found without walking the pairs.
        for (std::size_t i = 0; i < columns_.size(); ++i) cells_[i] = pairs.find(columns_[i]);
        return cells_;
    }
    for (auto& [key, values] : by_key_) values.clear();
    // A wide row answers Ctrl-C here too; the writer then stops at its next cell.
    for (auto [key, value] : pairs) {
        if (!interrupts_.keep_going()) [[unlikely]]
            break;
        by_key_[key].push_back(&value);
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        auto found = by_key_.find(columns_[i]);
        cells_[i] = found != by_key_.end() && occurrences_[i] < found->second.size()
                        ? found->second[occurrences_[i]]
                        : nullptr;
    }
    return cells_;
}

bool has_unique_names(const std::vector<std::string_view>& names) {
    std::unordered_set<std::string_view> seen;
    for (std::string_view name : names)
        if (!seen.insert(name).second) return false;
    return true;
}

bool has_unique_names(const std::vector<std::string>& names) {
    return has_unique_names(std::vector<std::string_view>(names.begin(), names.end()));
}

bool is_true_option_text(std::string_view text) {
    return text == "1" || text == "yes" || text == "true" || text == "True";
}

std::vector<std::string> split_column_list(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view name = trim(text.substr(start, end - start));
        if (!name.empty()) names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

std::vector<std::string> split_csv_line(std::string_view line, char32_t separator, char32_t quote,
                                        bool trim_fields) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // The span of the field that stood inside quotes: trimming stops there.
    std::size_t quoted_begin = std::string::npos;
    std::size_t quoted_end = 0;
    auto finish = [&] {
        if (!trim_fields) {
            fields.push_back(std::move(field));
        } else if (quoted_begin == std::string::npos) {
            fields.emplace_back(trim(field));
        } else {
            std::string_view text = field;
            std::size_t lead = quoted_begin - trim_start(text.substr(0, quoted_begin)).size();
            std::size_t tail = trim_end(text.substr(quoted_end)).size();
            fields.emplace_back(text.substr(lead, quoted_end + tail - lead));
        }
        field.clear();
        quoted_begin = std::string::npos;
        quoted_end = 0;
    };
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = pos;
        char32_t c = decode_utf8(line, pos);
        if (c == quote) {
            if (!quoted) {
                quoted = true;
                if (quoted_begin == std::string::npos) quoted_begin = field.size();
            } else {
                std::size_t next = pos;
                if (next < line.size() && decode_utf8(line, next) == quote) {
                    field.append(line.substr(start, pos - start));
                    pos = next;
                } else {
                    quoted = false;
                }
            }
            quoted_end = field.size();
        } else if (c == separator && !quoted) {
            finish();
        } else {
            field.append(line.substr(start, pos - start));
            if (quoted) quoted_end = field.size();
        }
    }
    finish();
    return fields;
}

namespace {

// The fields of one record as views: into the line itself when it holds no
// quote character (splitting is then cutting at separators), else into
// `owned`, the fields as split_csv_line unquotes them. True for the first.
bool split_csv_line_views(std::string_view line, char32_t separator_char, std::string_view separator,
                          char32_t quote, std::string_view quote_text,
                          std::vector<std::string_view>& fields, std::vector<std::string>& owned) {
    fields.clear();
    if (line.find(quote_text) != std::string_view::npos) {
        owned = split_csv_line(line, separator_char, quote, true);
        fields.assign(owned.begin(), owned.end());
        return false;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = line.find(separator, start);
        fields.push_back(trim(line.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) return true;
        start = end + separator.size();
    }
}

}  // namespace

EvalResult<Value> read_csv(std::string_view text, char32_t separator, char32_t quote, bool header,
                           LeafTexts leaf_texts) {
    Array rows;
    FreedAsOne rows_freed(rows);
    std::optional<std::vector<Key>> names;
    bool unique_names = true;
    LeafTable leaves(text.size(), leaf_texts);
    const std::string separator_text = utf8_of(separator), quote_text = utf8_of(quote);
    std::vector<std::string_view> fields;
    std::vector<std::string> owned;
    std::size_t budget = text.size() * kPaddedCellsPerByte + kPaddedCellAllowance;
    std::size_t cells = 0;
    bool too_large = false;
    RunCount count;
    bool counted = true;
    for_each_csv_line(text, separator, quote, [&](std::string_view line) {
        bool in_text = split_csv_line_views(line, separator, separator_text, quote, quote_text, fields, owned);
        if (!header) {
            if (!(counted = count.add(fields.size() + 1))) return false;
            Array row;
            row.reserve(fields.size());
            for (std::string_view field : fields) row.push_back(leaves.string(field, in_text));
            rows.push_back(Value::array(std::move(row), leaves.arena()));
            return true;
        }
        if (!names) {
            unique_names = has_unique_names(fields);
            names.emplace(fields.begin(), fields.end());
            return true;
        }
        cells += names->size();
        if (cells > budget) {
            too_large = true;
            return false;
        }
        if (!(counted = count.add(names->size() + 1))) return false;
        ObjectMap row;
        row.reserve(names->size());
        for (std::size_t i = 0; i < names->size(); ++i) {
            Value field = i < fields.size() ? leaves.string(fields[i], in_text) : Value::null();
            if (unique_names)
                row.append_unique((*names)[i], std::move(field));
            else
                row.insert((*names)[i], std::move(field));
        }
        rows.push_back(Value::object(std::move(row), leaves.arena()));
        return true;
    });
    if (!counted) return fail(count.error());
    if (too_large) return unsupported("CSV rows lack too many of the header's fields");
    return Value::array(std::move(rows));
}

EvalResult<Value> read_csv_columns(std::string_view text, char32_t separator, char32_t quote) {
    Array rows;
    FreedAsOne rows_freed(rows);
    LeafTable leaves(text.size());
    std::vector<Key> names;
    RunCount count;
    bool counted = true;
    for_each_csv_line(text, separator, quote, [&](std::string_view line) {
        std::vector<std::string> fields = split_csv_line(line, separator, quote, false);
        if (!(counted = count.add(fields.size() + 1))) return false;
        while (names.size() < fields.size()) names.emplace_back("column_" + std::to_string(names.size()));
        ObjectMap row;
        row.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) row.append_unique(names[i], leaves.string(fields[i]));
        rows.push_back(Value::object(std::move(row), leaves.arena()));
        return true;
    });
    if (!counted) return fail(count.error());
    return Value::array(std::move(rows));
}

std::optional<std::string> to_csv_cell_text(const Value& value, std::size_t max_bytes) {
    switch (value.kind()) {
        case ValueKind::Null:
            return std::string();
        case ValueKind::Boolean:
            return value.as_bool() ? "true" : "false";
        case ValueKind::Number:
        case ValueKind::String:
            if (value.text().size() > max_bytes) return std::nullopt;
            return std::string(value.text());
        default:
            break;
    }
    std::string text;
    JsonStreamSettings settings;
    settings.rules = JsonMarkerRules::Raw;
    settings.ensure_ascii = false;
    settings.max_bytes = max_bytes;
    if (write_json_stream(text, value, settings)) return text;
    // Past the limit the text form would be just as large; other refusals
    // (text that is not UTF-8, a malformed number) fall back to it.
    if (text.size() > max_bytes) return std::nullopt;
    EvalResult<std::string> fallback = to_text_within_bound(value);
    if (!fallback || fallback->size() > max_bytes) return std::nullopt;
    return std::move(*fallback);
}

void write_csv_field(std::string& out, std::string_view field, char32_t separator, char32_t quote) {
    if (separator < 0x80 && quote < 0x80) {
        // The usual one-byte separator and quote: one pass tells a field
        // written as it is, by the rules below.
        auto plain = [&] {
            for (char c : field)
                if (c == static_cast<char>(separator) || c == static_cast<char>(quote) ||
                    c == '\r' || c == '\n')
                    return false;
            return trim(field).size() == field.size() && !field.starts_with(kByteOrderMark);
        };
        if (plain()) {
            out.append(field);
            return;
        }
    }
    std::string quote_text = utf8_of(quote);
    // White space at either end is quoted, since the reader trims what stands
    // outside quotes, and so is a leading byte-order mark, which it drops.
    bool needs_quotes = field.find(utf8_of(separator)) != std::string_view::npos ||
                        field.find(quote_text) != std::string_view::npos ||
                        field.find_first_of("\r\n") != std::string_view::npos ||
                        trim(field).size() != field.size() || field.starts_with(kByteOrderMark);
    if (!needs_quotes) {
        out.append(field);
        return;
    }
    out += quote_text;
    std::size_t start = 0;
    while (true) {
        std::size_t at = field.find(quote_text, start);
        if (at == std::string_view::npos) break;
        out.append(field.substr(start, at + quote_text.size() - start));
        out += quote_text;
        start = at + quote_text.size();
    }
    out.append(field.substr(start));
    out += quote_text;
}

EvalResult<std::string> write_csv(const Value& result, std::string_view directive,
                                  std::size_t max_bytes) {
    CsvWriterOptions options = read_csv_writer_options(directive);
    // Marker keys must not turn into columns.
    Value value = to_written_value(result);
    if (value.is_object()) return write_csv_header_mode(Array{value}, options, max_bytes);
    if (!value.is_array()) return unsupported("CSV writer expects a list or dict value");
    const Array& rows = value.as_array();
    if (rows.empty()) return std::string();
    if (rows.front().is_object()) return write_csv_header_mode(rows, options, max_bytes);
    return write_csv_list_mode(rows, options, max_bytes);
}

}  // namespace lorvex
