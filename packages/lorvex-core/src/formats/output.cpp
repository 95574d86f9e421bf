/*
 * Turns a run's result into the text its output directive asks for. render_output refuses function
 * values first, then strips metadata wrappers when rendering is off, passes the value through when
 * there is no directive, and otherwise maps the directive's first token to a writer and returns
 * that writer's text as a String. Option tokens of the form key=value after the MIME token are
 * read by find_writer_option; here render_xml uses it for its root name. A MIME token no writer
 * serves leaves the value unchanged, and selects_writer lets a caller tell that case apart
 * beforehand.
 */
#include "formats/output.hpp"

#include <algorithm>
#include <array>

#include "core/literals.hpp"
#include "core/utf8.hpp"
#include "formats/csv.hpp"
#include "formats/directive_tokens.hpp"
#include "formats/json.hpp"
#include "formats/json_stream.hpp"
#include "formats/markdown.hpp"
#include "formats/value_rebuild.hpp"
#include "formats/xml.hpp"
#include "formats/yaml.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// None stands for a MIME token no writer serves; render_output and selects_writer both treat it as
// giving the value back.
enum class OutputWriter { Json, Csv, Xml, Yaml, Markdown, PlainText, None };

// Matching is exact and case-sensitive, so "Application/JSON" gives None; CSV and XML are served
// only under their application/ names, while "text/csv" or "xml" give None here even though the
// payload readers accept them.
OutputWriter find_output_writer(std::string_view mime) {
    constexpr std::array<std::string_view, 6> kYaml = {
        "yml", "yaml", "text/yaml", "text/x-yaml", "application/yaml", "application/x-yaml"};
    constexpr std::array<std::string_view, 4> kMarkdown = {"md", "markdown", "text/markdown",
                                                           "text/x-markdown"};
    if (mime == "json" || mime == "application/json") return OutputWriter::Json;
    if (mime == "application/csv") return OutputWriter::Csv;
    if (mime == "application/xml") return OutputWriter::Xml;
    if (std::find(kYaml.begin(), kYaml.end(), mime) != kYaml.end()) return OutputWriter::Yaml;
    if (std::find(kMarkdown.begin(), kMarkdown.end(), mime) != kMarkdown.end())
        return OutputWriter::Markdown;
    if (mime == "plain" || mime == "text/plain") return OutputWriter::PlainText;
    return OutputWriter::None;
}

// The CSV, Markdown and XML writers give plain text; these wrap it in a String and pass any writer
// error on through LORVEX_TRY.
EvalResult<Value> write_csv_output(const Value& value, std::string_view directive) {
    LORVEX_TRY(std::string text, write_csv(value, directive));
    return Value::string(std::move(text));
}
EvalResult<Value> write_markdown_output(const Value& value, std::string_view directive) {
    LORVEX_TRY(std::string text, write_markdown(directive, value));
    return Value::string(std::move(text));
}
EvalResult<Value> write_xml_document(std::string_view root, const Value& content) {
    LORVEX_TRY(std::string text, write_xml_element(root, content));
    return Value::string(std::move(text));
}

// With "with binary" anywhere in the directive, a String whose text starts with '[' or '{' after
// leading white space is returned unchanged rather than written as a quoted JSON string; every
// other value goes through the JSON writer with options parsed from the directive.
EvalResult<Value> render_json(std::string_view directive, Value value) {
    if (directive.find("with binary") != std::string_view::npos && value.is_string()) {
        std::string_view text = trim_start(value.text());
        if (text.starts_with('[') || text.starts_with('{')) return value;
    }
    LORVEX_TRY(JsonWriterOptions options, parse_json_writer_options(directive));
    LORVEX_TRY(std::string text, write_json(value, options));
    return Value::string(std::move(text));
}

EvalResult<Value> render_xml(std::string_view directive, const Value& result) {
    // Marker keys must not turn into elements; a repeated element stays the
    // list the XML writer writes item by item.
    Value value = to_written_value(result, XmlLists::AsValues);
    // A single-entry object names its own root unless the directive names one.
    std::optional<std::string> root_option = find_writer_option(directive, "root");
    // A document has one root element: a repeated element read from a
    // document is several pairs, as the same pairs built in a script are.
    if (ObjectPairsView pairs(value, XmlLists::AsValues); pairs.size() == 1 && !root_option) {
        // Example: {"book": x} writes a <book> element holding x; if x is an XML list of one item,
        // that item is the content; with two or more items the code falls through and the whole
        // object goes under a "root" element.
        const auto [root, content] = pairs[0];
        const Array* items = read_xml_list(content);
        if (!items || items->size() == 1)
            return write_xml_document(root, items ? items->front() : content);
    }
    // Several pairs, a root option, or a single repeated element with more than one item all end
    // here, under the option's name or "root" without one.
    return write_xml_document(root_option.value_or("root"), value);
}

// A value plain_text_value accepts is returned as it is; any other is written as compact JSON,
// with non-ASCII kept, only to show it in the refusal message, and a failure of that writing is
// returned instead.
EvalResult<Value> render_plain_text(const Value& value) {
    if (std::optional<Value> text = plain_text_value(value)) return std::move(*text);
    std::string text;
    JsonStreamSettings settings;
    settings.rules = JsonMarkerRules::Compact;
    settings.ensure_ascii = false;
    LORVEX_CHECK(write_json_stream(text, value, settings));
    return unsupported("Plain text writer expects a string value, got " + text);
}

// A value in quotes is a string literal, escapes and all (separator="\t"
// is a tab, separator=';' a semicolon); any other keeps its text without
// outer double quotes.
std::string read_option_value(std::string_view raw) {
    // Single and double quotes both count when the last byte matches the first; if the literal
    // does not parse or gives none, the text falls back to strip_option_quotes.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
        EvalResult<std::optional<std::string>> literal = parse_string_literal(raw);
        if (literal && *literal) return std::move(**literal);
    }
    return std::string(strip_option_quotes(raw));
}

// Each node is unwrapped before its children are listed, so the rebuild removes wrappers at every
// depth.
RebuildNode expand_stripped(const Value& value) {
    return expand_container(look_through_metadata(value));
}

}  // namespace

// Metadata is looked through first, so a wrapped String comes back without its wrapper; an object
// counts only when written_marker_scalar gives a String for it.
std::optional<Value> plain_text_value(const Value& value) {
    const Value& inner = look_through_metadata(value);
    if (inner.is_string()) return inner;
    if (!inner.is_object()) return std::nullopt;
    std::optional<Value> scalar = written_marker_scalar(inner);
    if (scalar && scalar->is_string()) return scalar;
    return std::nullopt;
}

Value strip_metadata(const Value& value) {
    // Only objects that may hold reserved keys are checked for the metadata key; with no such
    // object anywhere the same value is returned without a rebuild.
    bool has_wrapper = any_node(value, [](const Value& v) {
        return v.is_object() && v.as_object().may_hold_reserved_keys() && v.has(kMetadataValueKey);
    });
    if (!has_wrapper) return value;
    return rebuild_value(value, expand_stripped);
}

std::optional<std::string> find_writer_option(std::string_view directive, std::string_view key) {
    std::vector<std::string_view> tokens = split_directive_tokens(directive);
    // Token 0 is the MIME type, so the search starts at 1; the value is split at the first '=', so
    // sep=a=b gives "a=b", and with root=a root=b the first wins and gives "a".
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        std::size_t eq = tokens[i].find('=');
        if (eq == std::string_view::npos) continue;
        if (tokens[i].substr(0, eq) == key) return read_option_value(tokens[i].substr(eq + 1));
    }
    return std::nullopt;
}

bool selects_writer(std::string_view directive) {
    std::vector<std::string_view> tokens = split_directive_tokens(directive);
    // An empty directive has no tokens and selects no writer.
    return !tokens.empty() && find_output_writer(tokens[0]) != OutputWriter::None;
}

EvalResult<Value> render_output(std::optional<std::string_view> directive, Value value,
                                bool render) {
    // Function values are refused on every path, including when rendering is off.
    LORVEX_CHECK(refuse_function_values(value));
    if (!render) return strip_metadata(value);
    if (!directive) return value;
    std::vector<std::string_view> tokens = split_directive_tokens(*directive);
    // With no tokens the MIME token is empty, finds None, and the value comes back unchanged.
    std::string_view mime = tokens.empty() ? std::string_view() : tokens[0];
    switch (find_output_writer(mime)) {
        case OutputWriter::Json:
            return render_json(*directive, std::move(value));
        case OutputWriter::Csv:
            return write_csv_output(value, *directive);
        case OutputWriter::Xml:
            return render_xml(*directive, value);
        case OutputWriter::Yaml:
            return write_yaml(*directive, value);
        case OutputWriter::Markdown:
            return write_markdown_output(value, *directive);
        case OutputWriter::PlainText:
            return render_plain_text(value);
        case OutputWriter::None:
            break;
    }
    return value;
}

}  // namespace lorvex
