/*
 * Implements the read and write built-ins: a MIME name, stripped of its parameters, picks a reader
 * (JSON, YAML, XML, CSV, plain text, octet-stream bytes or multipart form data) or a writer (JSON,
 * YAML, Markdown, plain text). read_with_mime first turns the input into a text view, from a
 * binary payload's bytes, a string read in place, or any other value converted to text. It then
 * charges the run's budget for what the reader will build and dispatches by name. Multipart
 * reading splits the text at "--" plus the boundary, separates each piece's header block from its
 * body, and keys the parts by their Content-Disposition name. Before write_with_mime picks a
 * writer, write charges a walk of the value and refuses function values.
 */
#include "builtins/read_write.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "builtins/calls.hpp"
#include "core/text_search.hpp"
#include "core/utf8.hpp"
#include "formats/csv.hpp"
#include "formats/json.hpp"
#include "formats/json_stream.hpp"
#include "formats/markdown.hpp"
#include "formats/null_key_options.hpp"
#include "formats/output.hpp"
#include "formats/payload.hpp"
#include "formats/xml.hpp"
#include "formats/yaml.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"

namespace lorvex {

namespace {

// MIME names are compared exactly and case-sensitively after mime_name has dropped the parameters,
// so 'application/yaml' matches and 'Application/YAML' does not.
constexpr std::array<std::string_view, 6> kYamlNames = {
    "yml", "yaml", "text/yaml", "text/x-yaml", "application/yaml", "application/x-yaml"};
constexpr std::array<std::string_view, 3> kXmlNames = {"xml", "text/xml", "application/xml"};
constexpr std::array<std::string_view, 3> kCsvNames = {"csv", "text/csv", "application/csv"};
// Markdown names are used only by write_with_mime, and is_read_name leaves them out, so a read
// with 'md' is refused.
constexpr std::array<std::string_view, 4> kMarkdownNames = {"md", "markdown", "text/markdown",
                                                            "text/x-markdown"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_json_name(std::string_view name) {
    return name == "json" || name == "application/json" || name == "text/json";
}
bool is_plain_name(std::string_view name) {
    return name == "plain" || name == "text/plain";
}

bool is_octet_stream_name(std::string_view name) {
    return name == "octet-stream" || name == "application/octet-stream";
}
// Every name read_with_mime can dispatch. multipart/form-data has no list of its own and is the
// last case there.
bool is_read_name(std::string_view name) {
    return is_json_name(name) || is_one_of(name, kYamlNames) || is_one_of(name, kXmlNames) ||
           is_one_of(name, kCsvNames) || is_plain_name(name) || is_octet_stream_name(name) ||
           name == "multipart/form-data";
}

// The MIME name without its parameters.
EvalResult<std::string> mime_name(const Value& mime) {
    // Everything from the first ';' on is dropped, so 'application/json; charset=utf-8' gives
    // 'application/json'.
    LORVEX_TRY(std::string text, to_text_within_bound(mime));
    std::string_view name = text;
    name = name.substr(0, name.find(';'));
    return std::string(trim(name));
}

EvalResult<Value> read_csv_with_options(std::string_view text, const Value& options) {
    CsvReaderOptions csv;
    if (options.is_object()) {
        // A separator or quote option that yields no first character falls back to ',' or '"'.
        // header counts only when its text reads as a true option.
        if (const Value* separator = options.get("separator"))
            csv.separator = read_option_first_char(*separator).value_or(U',');
        if (const Value* quote = options.get("quote"))
            csv.quote = read_option_first_char(*quote).value_or(U'"');
        if (const Value* header = options.get("header"))
            csv.header = is_true_option_text(to_text_within_bound(*header).value_or(""));
    }
    // Only a true header goes to read_csv with its header flag set; every other case goes to
    // read_csv_columns.
    if (csv.header) return read_csv(text, csv.separator, csv.quote, true);
    return read_csv_columns(text, csv.separator, csv.quote);
}

// ---- Multipart ------------------------------------------------------------------------

std::string_view strip_both(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Double quotes come off both ends first, then single quotes, so "'x'" becomes x. Because
// strip_both removes every repeat, a value quoted with both kinds loses both.
std::string_view strip_quoting(std::string_view text) {
    return strip_both(strip_both(text, '"'), '\'');
}

// Pieces of `text` split at every `delimiter`, each trimmed.
std::vector<std::string_view> split_trimmed(std::string_view text, char delimiter) {
    // An empty piece is kept: 'a; b;' gives 'a', 'b' and an empty last piece.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(delimiter, start);
        pieces.push_back(
            trim(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Lines at line feeds, each without one carriage return before its line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The text after the last line feed is always pushed, so 'a\r\nb\n' gives 'a', 'b' and an
    // empty line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

EvalResult<std::optional<std::string>> find_multipart_boundary(const Value& mime,
                                                              const Value& options) {
    // An explicit boundary option wins over the MIME text even when it is empty; read_multipart
    // then refuses the empty one.
    if (options.is_object())
        if (const Value* boundary = options.get("boundary")) {
            LORVEX_TRY(std::string text, to_text_within_bound(*boundary));
            return std::optional<std::string>(std::move(text));
        }
    LORVEX_TRY(std::string text, to_text_within_bound(mime));
    // Only a piece that starts with exactly 'boundary=' counts. 'multipart/form-data;
    // boundary="xyz"' gives xyz, while 'Boundary=' or 'boundary = ' give none.
    for (std::string_view piece : split_trimmed(text, ';'))
        if (piece.starts_with("boundary=")) return std::string(strip_quoting(piece.substr(9)));
    return std::nullopt;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Folds only ASCII A to Z, so header names compare without regard to case, byte by byte.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

Value parse_part_headers(std::string_view block) {
    ObjectMap headers;
    for (std::string_view line : split_lines(block)) {
        // Splits at the first colon, so 'X-A: b:c' gives key 'X-A' and value 'b:c'. Lines without
        // a colon, blank ones included, are skipped.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.insert(std::string(trim(line.substr(0, colon))),
                       Value::string(trim(line.substr(colon + 1))));
    }
    return Value::object(std::move(headers));
}

// Header block and body of one piece, or none when the piece has no body.
std::optional<std::pair<std::string_view, std::string_view>> split_part(std::string_view piece) {
    // A CRLF blank line is looked for before an LF one, so a piece holding both splits at the CRLF
    // one even when the LF one comes first.
    if (std::size_t at = piece.find("\r\n\r\n"); at != std::string_view::npos)
        return std::pair{piece.substr(0, at), piece.substr(at + 4)};
    if (std::size_t at = piece.find("\n\n"); at != std::string_view::npos)
        return std::pair{piece.substr(0, at), piece.substr(at + 2)};
    // No blank line: the header block is the leading run of header-like lines.
    std::size_t pos = 0;
    bool any_header = false;
    // Lines are taken while they are blank or header-like. A line with a colon that starts with
    // '<' or '{' counts as body, so XML or JSON content is not mistaken for a header.
    while (pos < piece.size()) {
        std::size_t end = piece.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? piece.size() : end + 1;
        std::string_view line = trim(piece.substr(pos, next - pos));
        bool blank = line.empty();
        bool header_like = line.find(':') != std::string_view::npos && !line.starts_with('<') &&
                           !line.starts_with('{');
        if (!blank && !header_like) break;
        any_header = any_header || !blank;
        pos = next;
    }
    // With no header line, or with headers that run to the end, there is no body and
    // read_multipart skips the piece. 'Content-Disposition: form-data; name=a\nhello' splits into
    // its first line and 'hello'.
    if (!any_header || pos >= piece.size()) return std::nullopt;
    std::string_view block = piece.substr(0, pos);
    if (block.ends_with('\n')) block.remove_suffix(1);
    return std::pair{block, piece.substr(pos)};
}

std::optional<std::string> find_part_name(std::string_view block) {
    for (std::string_view line : split_lines(block)) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (!equals_ignoring_ascii_case(trim(line.substr(0, colon)), "content-disposition"))
            continue;
        // Each piece of the header value is tested for a 'name=' start, so 'form-data; name="f";
        // filename="x.txt"' gives f; 'filename=' never matches.
        for (std::string_view piece : split_trimmed(line.substr(colon + 1), ';'))
            if (piece.starts_with("name=")) return std::string(strip_quoting(piece.substr(5)));
    }
    return std::nullopt;
}

EvalResult<Value> read_multipart(std::string_view text, const Value& mime, const Value& options) {
    LORVEX_TRY(std::optional<std::string> boundary, find_multipart_boundary(mime, options));
    if (!boundary) return unsupported("multipart/form-data boundary");
    // An empty one would split the body at every "--", inside values too.
    if (boundary->empty()) return unsupported("multipart/form-data boundary is empty");
    // Each delimiter is '--' plus the boundary. The text before the first one and the text after
    // the closing '--boundary--' marker both become pieces and are skipped below.
    std::string delimiter = "--" + *boundary;
    ObjectMap parts;
    std::size_t start = 0;
    // When no further delimiter is found, the last piece runs to the end and start moves past the
    // size, which ends the loop. A delimiter that is found moves start just past it.
    while (start <= text.size()) {
        std::size_t end = find_text(text, delimiter, start);
        std::string_view piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + delimiter.size();

        // A piece that is blank after trimming, or that starts with '--' as the one after the
        // closing delimiter does, is not a part.
        piece = strip_both(piece, '\r');
        while (piece.starts_with('\n')) piece.remove_prefix(1);
        if (trim(piece).empty() || trim_start(piece).starts_with("--")) continue;
        while (piece.ends_with('\n')) piece.remove_suffix(1);
        while (piece.ends_with('\r')) piece.remove_suffix(1);
        auto split = split_part(piece);
        if (!split) continue;
        std::optional<std::string> name = find_part_name(split->first);
        if (!name) continue;
        // The body loses line feeds and then carriage returns at both ends, so 'v\r\n' becomes 'v'
        // and the break before the next delimiter is not content.
        std::string_view body = strip_both(strip_both(split->second, '\n'), '\r');
        // Each part is an object with 'headers' and 'content', keyed in 'parts' by its
        // Content-Disposition name. Pieces without a header block or a name never get here.
        ObjectMap part;
        part.append_unique("headers", parse_part_headers(split->first));
        part.append_unique("content", Value::string(body));
        parts.insert(std::move(*name), Value::object(std::move(part)));
    }
    ObjectMap result;
    result.append_unique("parts", Value::object(std::move(parts)));
    return Value::object(std::move(result));
}

// ---- Writing ----------------------------------------------------------------------------

EvalResult<Value> write_json_form(const Value& value, const Value& options) {
    Value subject = value;
    std::string mode;
    if (options.is_object()) {
        // skipNullOn acts only for 'arrays', 'objects' or 'everywhere'; any other text, or none,
        // leaves nulls in place. writeAttributes acts only when it is the boolean true.
        if (const Value* skip = options.get("skipNullOn")) {
            LORVEX_TRY(mode, to_text_within_bound(*skip));
        }
        const Value* attributes = options.get("writeAttributes");
        if (attributes && attributes->is_bool() && attributes->as_bool())
            subject = rename_text_keys(subject);
    }
    if (mode == "arrays" || mode == "objects" || mode == "everywhere")
        subject = apply_skip_null_on(subject, mode);
    std::string text;
    JsonStreamSettings settings;
    settings.rules = JsonMarkerRules::Compact;
    settings.ensure_ascii = false;
    settings.max_bytes = kMaxValueTextBytes;
    // A lower bound on the compact size refuses an oversized value before any text is built.
    // max_bytes in the settings still bounds the writer itself.
    if (compact_json_size_floor(subject, kMaxValueTextBytes) > kMaxValueTextBytes)
        return invalid_json("JSON output exceeds " + std::to_string(kMaxValueTextBytes) + " bytes");
    if (auto written = write_json_stream(text, subject, settings); !written)
        return invalid_json(written.error().message);
    return Value::string(std::move(text));
}

EvalResult<Value> builtin_read(CallContext& call) {
    // A missing third argument reads as null options. The run's budget goes along so the reader
    // can charge for what it builds.
    return read_with_mime(call.arg(0), call.arg(1), call.count() > 2 ? call.arg(2) : Value::null(),
                          &call.scope().budget());
}

EvalResult<Value> builtin_write(CallContext& call) {
    // A writer visits every copy of a shared node.
    LORVEX_CHECK(charge_walk(call.scope().budget(), call.arg(0)));
    // Function values are refused before any writer sees them.
    LORVEX_CHECK(refuse_function_values(call.arg(0)));
    return write_with_mime(call.arg(0), call.arg(1),
                           call.count() > 2 ? call.arg(2) : Value::null());
}

}  // namespace

EvalResult<Value> read_with_mime(const Value& text_value, const Value& mime, const Value& options,
                                 EvalBudget* budget) {
    // The name is checked before the value is turned into text, so an unknown MIME name fails
    // without converting the input.
    LORVEX_TRY(std::string name, mime_name(mime));
    bool octet_stream = is_octet_stream_name(name);
    if (!is_read_name(name)) return unsupported("read " + name);
    std::string converted;
    std::string_view text;
    // Bytes are read as their own content, not as the JSON text of their marker.
    if (is_binary_payload(text_value)) {
        // Bytes read as octet-stream come back as a binary marker at once, charged one item per
        // byte, and skip the text path below.
        if (octet_stream) {
            LORVEX_TRY(std::string bytes, to_binary_bytes(text_value));
            if (budget) LORVEX_CHECK(charge_built(*budget, bytes.size()));
            return make_binary_marker(std::string_view(bytes));
        }
        LORVEX_TRY(converted, read_bytes_as_text(text_value, "read"));
        text = converted;
    } else if (text_value.is_string()) {
        // Read where it lies: the readers copy what they keep, and a copy of
        // a document's text would add the whole text to the peak.
        text = text_value.text();
    } else {
        // Any other value becomes text through to_text_within_bound. The result is held in
        // converted, which text then views.
        LORVEX_TRY(converted, to_text_within_bound(text_value));
        text = converted;
    }
    // What a reader builds grows with its text: the text counts as a built
    // one, and a Binary result one item per byte.
    if (budget) {
        // The division rounds up, so a text one byte past a whole number of kTextBytesPerItem
        // blocks charges one more item, and any non-empty text charges at least one.
        std::uint64_t items = octet_stream ? text.size()
                                           : (text.size() + kTextBytesPerItem - 1) / kTextBytesPerItem;
        LORVEX_CHECK(charge_built(*budget, items));
    }
    if (is_json_name(name)) return read_json(text);
    if (is_one_of(name, kYamlNames)) return parse_yaml(text);
    if (is_one_of(name, kXmlNames)) {
        LORVEX_TRY(Value document, read_xml(text));
        // XML is the only format that applies options after reading, through apply_null_value_on.
        return apply_null_value_on(document, options);
    }
    if (is_one_of(name, kCsvNames)) return read_csv_with_options(text, options);
    // A converted text is moved into the result; a text read in place is copied into a new string.
    if (is_plain_name(name))
        return converted.empty() ? Value::string(text) : Value::string(std::move(converted));
    // Non-binary input read as octet-stream is limited to kMaxConcatItems bytes before its text
    // becomes the marker's bytes.
    if (octet_stream) {
        // One value per byte, as for `as Binary`.
        if (text.size() > kMaxConcatItems)
            return unsupported("Binary result exceeds " + std::to_string(kMaxConcatItems) +
                               " bytes");
        return make_binary_marker(std::string_view(text));
    }
    // Only multipart/form-data passes is_read_name and reaches this point.
    return read_multipart(text, mime, options);
}

EvalResult<Value> write_with_mime(const Value& value, const Value& mime, const Value& options) {
    LORVEX_TRY(std::string name, mime_name(mime));
    // Only JSON writing uses the options; YAML and Markdown ignore them.
    if (is_json_name(name)) return write_json_form(value, options);
    // A text built in a script is held to the bound of built texts.
    if (is_one_of(name, kYamlNames)) return render_yaml(value, kMaxValueTextBytes);
    if (is_one_of(name, kMarkdownNames)) {
        // A text built in a script is held to the bound of built texts.
        LORVEX_TRY(std::string text, write_markdown("text/markdown", value, kMaxValueTextBytes));
        return Value::string(std::move(text));
    }
    if (is_plain_name(name)) {
        // plain_text_value decides which values count as text; every other value is refused.
        if (std::optional<Value> text = plain_text_value(value)) return std::move(*text);
        return unsupported("Plain text writer expects a string value");
    }
    // XML, CSV and octet-stream names are readable only. Writing them is refused, as writing any
    // unknown name is.
    return unsupported("write " + name);
}

void register_read_write_builtins(BuiltinTable& table) {
    // read and write take two or three arguments, the third being the options object.
    table.add("read", {2, 3}, builtin_read);
    table.add("write", {2, 3}, builtin_write);
    table.keep_metadata("write");
}

}  // namespace lorvex
