#include "formats/markdown.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scope.hpp"
#include "core/shared_texts.hpp"
#include "core/utf8.hpp"
#include "formats/csv.hpp"
#include "formats/json.hpp"
#include "formats/output.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

using Cells = std::vector<std::string>;

// ---- Reading ------------------------------------------------------------------------

// One cell from `pos` up to the next pipe that no backslash escapes.
std::string next_markdown_cell(std::string_view inner, std::size_t& pos) {
    std::size_t start = pos;
    while (pos < inner.size() && !(inner[pos] == '|' && (pos == 0 || inner[pos - 1] != '\\')))
        ++pos;
    std::string_view piece = trim(inner.substr(start, pos - start));
    std::string cell;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '\\' && i + 1 < piece.size() && piece[i + 1] == '|') continue;
        cell += piece[i];
    }
    return cell;
}

// The cells of a row into `cells`, whose room is reused row after row.
void split_markdown_row(std::string_view line, Cells& cells) {
    while (line.starts_with('|')) line.remove_prefix(1);
    while (line.ends_with('|')) line.remove_suffix(1);
    cells.clear();
    std::size_t pos = 0;
    while (true) {
        cells.push_back(next_markdown_cell(line, pos));
        if (pos >= line.size()) break;
        ++pos;  // the pipe between two cells
    }
}

Cells split_markdown_row(std::string_view line) {
    Cells cells;
    split_markdown_row(line, cells);
    return cells;
}

bool is_alignment_row(const Cells& cells) {
    return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
        return cell.find_first_not_of(":-") == std::string::npos;
    });
}

bool has_outer_pipes(std::string_view line) {
    return line.starts_with('|') && line.ends_with('|');
}

bool has_cell_pipe(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '|' && (i == 0 || line[i - 1] != '\\')) return true;
    return false;
}

// A row is split into cells when it is read: a table of millions of rows
// keeps no list of cells per row.
struct MarkdownRow {
    std::string_view line;
    bool opens_block;  // the line before it is no row: a new table may begin here
};

// The rows of the text's tables in order. A line with a pipe at both ends is
// a row; a line lacking them is one inside a table (right after a row) or as
// the header over a delimiter row, so prose holding a "|" stays prose.
EvalResult<std::vector<MarkdownRow>> collect_markdown_rows(std::string_view text) {
    RunInterrupts interrupts;
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        if (!interrupts.keep_going()) [[unlikely]]
            return unsupported(std::string(kInterruptedMessage));
        std::size_t end = std::min(text.find('\n', pos), text.size());
        lines.push_back(trim(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    auto heads_table = [&](std::size_t i) {
        return i + 1 < lines.size() && has_cell_pipe(lines[i + 1]) &&
               is_alignment_row(split_markdown_row(lines[i + 1]));
    };
    std::vector<MarkdownRow> rows;
    bool after_row = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!interrupts.keep_going()) [[unlikely]]
            return unsupported(std::string(kInterruptedMessage));
        std::string_view line = lines[i];
        bool row = !line.empty() && (has_outer_pipes(line) ||
                                     (has_cell_pipe(line) && (after_row || heads_table(i))));
        if (row) rows.push_back({line, !after_row});
        after_row = row;
    }
    return rows;
}

Value markdown_row_to_object(const std::vector<Key>& names, bool unique_names, const Cells& row,
                             LeafTable& leaves) {
    ObjectMap object;
    object.reserve(names.size());
    for (std::size_t j = 0; j < names.size(); ++j) {
        Value cell = leaves.string(j < row.size() ? std::string_view(row[j]) : std::string_view());
        if (unique_names)
            object.append_unique(names[j], std::move(cell));
        else
            object.insert(names[j], std::move(cell));
    }
    return Value::object(std::move(object), leaves.arena());
}

Value markdown_row_to_array(std::size_t width, const Cells& row, LeafTable& leaves) {
    Array items;
    items.reserve(width);
    for (std::size_t j = 0; j < width; ++j)
        items.push_back(
            leaves.string(j < row.size() ? std::string_view(row[j]) : std::string_view()));
    return Value::array(std::move(items), leaves.arena());
}

// ---- Writing ------------------------------------------------------------------------

// Line breaks as <br> (a CR LF pair as one), pipes escaped.
std::string escape_markdown_cell(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "<br>";
        } else if (c == '\n') {
            out += "<br>";
        } else if (c == '|') {
            out += "\\|";
        } else {
            out += c;
        }
    }
    return out;
}

Cells make_default_column_names(std::size_t count) {
    Cells names;
    names.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) names.push_back("column" + std::to_string(i));
    return names;
}

std::vector<const Value*> list_item_cells(const Value& item) {
    std::vector<const Value*> values;
    if (item.is_array()) {
        for (const Value& v : item.as_array()) values.push_back(&v);
    } else {
        values.push_back(&item);
    }
    return values;
}

// Rows shorter than the header are padded with empty cells when written.
std::vector<std::size_t> compute_column_widths(const std::vector<Cells>& rows, std::size_t count) {
    std::vector<std::size_t> widths(count, 0);
    for (const Cells& row : rows)
        for (std::size_t i = 0; i < row.size() && i < count; ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (std::size_t& w : widths) w += 2;
    return widths;
}

void pad_markdown_cell(std::string& out, std::string_view cell, std::size_t width) {
    out += ' ';
    out.append(cell);
    std::size_t length = utf8_length(cell);
    if (length < width) out.append(width - length, ' ');
    out += ' ';
}

void format_markdown_row(std::string& out, const Cells& cells,
                         const std::vector<std::size_t>& widths) {
    out += '|';
    for (std::size_t i = 0; i < widths.size(); ++i) {
        pad_markdown_cell(out, i < cells.size() ? std::string_view(cells[i]) : std::string_view(),
                          widths[i]);
        out += '|';
    }
}

void make_separator_cells(std::string& out, const std::vector<std::size_t>& widths) {
    out += '|';
    for (std::size_t w : widths) {
        out += ':';
        out.append(w + 1, '-');
        out += '|';
    }
}

// Gathers the escaped cells of a table and writes it, keeping the cells and
// the padded text within the output limit: a row or cell shared many times
// cannot make a small value into an enormous table.
class MarkdownTable {
  public:
    explicit MarkdownTable(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // Every cell takes at least five characters with its pipe.
    bool fits(std::size_t rows, std::size_t columns) const {
        constexpr std::size_t kMinCellBytes = 5;
        return columns == 0 || rows <= max_bytes_ / kMinCellBytes / columns;
    }

    std::unexpected<EvalError> too_large() const {
        return unsupported("Markdown output exceeds " + std::to_string(max_bytes_) + " bytes");
    }

    EvalResult<std::string> cell(const Value& value) {
        if (!interrupts_.keep_going()) [[unlikely]]
            return unsupported(std::string(kInterruptedMessage));
        std::string text;
        switch (value.kind()) {
            case ValueKind::Null:
                break;
            case ValueKind::Boolean:
                text = value.as_bool() ? "True" : "False";
                break;
            case ValueKind::Number:
            case ValueKind::String:
                text = value.text();
                break;
            default: {
                // The compact JSON of the value, as its text form gives it.
                std::optional<std::string> json =
                    to_csv_cell_text(look_through_metadata(value), max_bytes_ - used_);
                if (!json) return too_large();
                text = std::move(*json);
            }
        }
        std::string escaped = escape_markdown_cell(text);
        used_ += escaped.size();
        if (used_ > max_bytes_) return too_large();
        return escaped;
    }

    // Row 0 is the header row; shorter rows are padded with empty cells.
    EvalResult<std::string> write(const std::vector<Cells>& rows) {
        std::size_t count = rows.front().size();
        std::vector<std::size_t> widths = compute_column_widths(rows, count);
        std::size_t line = 1;
        for (std::size_t w : widths) {
            if (w > max_bytes_) return too_large();
            line += w + 3;
            if (line > max_bytes_) return too_large();
        }
        // Bytes beyond the characters that padding counts come from the
        // cells, which are already within the limit.
        if (line > max_bytes_ / (rows.size() + 1)) return too_large();
        std::string out;
        out.reserve((rows.size() + 1) * (line + 1));
        format_markdown_row(out, rows[0], widths);
        out += '\n';
        make_separator_cells(out, widths);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            if (!interrupts_.keep_going()) [[unlikely]]
                return unsupported(std::string(kInterruptedMessage));
            out += '\n';
            format_markdown_row(out, rows[r], widths);
        }
        return out;
    }

  private:
    std::size_t max_bytes_;
    std::size_t used_ = 0;
    RunInterrupts interrupts_;
};

EvalResult<std::string> write_markdown_list(const Array& items, MarkdownTable& table) {
    std::size_t count = 0;
    for (const Value& item : items)
        count = std::max(count, item.is_array() ? item.as_array().size() : std::size_t{1});
    if (count == 0) return std::string();
    if (!table.fits(items.size() + 1, count)) return table.too_large();
    std::vector<Cells> rows;
    rows.reserve(items.size() + 1);
    rows.push_back(make_default_column_names(count));
    for (const Value& item : items) {
        Cells cells;
        for (const Value* v : list_item_cells(item)) {
            LORVEX_TRY(std::string text, table.cell(*v));
            cells.push_back(std::move(text));
        }
        rows.push_back(std::move(cells));
    }
    return table.write(rows);
}

EvalResult<std::string> write_markdown_dicts(std::span<const Value> items,
                                             const std::optional<std::string>& column_option,
                                             MarkdownTable& table) {
    Cells columns;
    if (column_option) {
        columns = split_column_list(*column_option);
    } else {
        for (auto entry : ObjectPairsView(items.front())) columns.emplace_back(entry.key);
    }
    if (columns.empty())
        return unsupported(
            "Markdown writer requires at least one column when writing dictionaries");
    if (!table.fits(items.size() + 1, columns.size())) return table.too_large();
    std::vector<Cells> rows;
    rows.reserve(items.size() + 1);
    Cells header;
    for (const std::string& name : columns) header.push_back(escape_markdown_cell(name));
    rows.push_back(std::move(header));
    ColumnLookup lookup(columns);
    for (const Value& item : items) {
        if (!item.is_object())
            return unsupported(
                "Markdown writer expects all rows to be dictionaries when the first row is a "
                "dictionary");
        const std::vector<const Value*>& values = lookup.read(item);
        Cells cells;
        cells.reserve(columns.size());
        for (const Value* v : values) {
            if (!v) {
                cells.emplace_back();
                continue;
            }
            LORVEX_TRY(std::string text, table.cell(*v));
            cells.push_back(std::move(text));
        }
        rows.push_back(std::move(cells));
    }
    return table.write(rows);
}

}  // namespace

EvalResult<Value> read_markdown_table(std::string_view text, bool header) {
    // A byte-order mark would hide the header row: it is not part of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    LORVEX_TRY(std::vector<MarkdownRow> rows, collect_markdown_rows(text));
    RunInterrupts interrupts;
    std::size_t budget = text.size() * kPaddedCellsPerByte + kPaddedCellAllowance;
    std::size_t cells = 0;
    // The header's cells, and its keys, made once for all its rows.
    std::optional<Cells> names;
    std::vector<Key> keys;
    bool unique_names = true;
    bool second_row = false;  // the row after a header, an alignment row or data
    Cells row_cells;
    Array result;
    FreedAsOne result_freed(result);
    // Cells and rows are carved from its arena, so a table frees block by block.
    LeafTable leaves(text.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The first row heads the first table; a row over a delimiter row at
        // the start of a block heads a new one, whose rows its cells key.
        auto delimiter_follows = [&] {
            return r + 1 < rows.size() && !rows[r + 1].opens_block &&
                   is_alignment_row(split_markdown_row(rows[r + 1].line));
        };
        if (!names || (rows[r].opens_block && delimiter_follows())) {
            names = split_markdown_row(rows[r].line);
            keys.assign(names->begin(), names->end());
            unique_names = has_unique_names(*names);
            second_row = true;
            continue;
        }
        if (!interrupts.keep_going()) [[unlikely]]
            return unsupported(std::string(kInterruptedMessage));
        split_markdown_row(rows[r].line, row_cells);
        if (std::exchange(second_row, false) && is_alignment_row(row_cells)) continue;
        cells += names->size();
        if (cells > budget) return unsupported("Markdown rows lack too many of the header's cells");
        result.push_back(header ? markdown_row_to_object(keys, unique_names, row_cells, leaves)
                                : markdown_row_to_array(names->size(), row_cells, leaves));
    }
    return Value::array(std::move(result));
}

EvalResult<std::string> write_markdown(std::string_view directive, const Value& result,
                                       std::size_t max_bytes) {
    MarkdownTable table(max_bytes);
    // Marker keys must not turn into columns.
    Value value = to_written_value(result);
    if (auto header = find_writer_option(directive, "header");
        header && !is_true_option_text(*header))
        return unsupported("Markdown writer requires header=true");
    std::optional<std::string> columns = find_writer_option(directive, "columns");
    if (value.is_object())
        return write_markdown_dicts(std::span<const Value>(&value, 1), columns, table);
    if (!value.is_array()) return unsupported("Markdown writer expects a list or dict value");
    const Array& items = value.as_array();
    if (items.empty()) return std::string();
    if (items.front().is_object()) return write_markdown_dicts(items, columns, table);
    return write_markdown_list(items, table);
}

}  // namespace lorvex
