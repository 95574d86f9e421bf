/*
 * Decides from option keys, option values and raw script text whether the native engine serves an
 * execute call, and words the refusal when it does not. Payload format names map to five groups
 * through an exact-match table. Reader options are checked first by key (refuse_payload_options)
 * and then by value (check_payload_option_values), and each check returns the first problem found
 * in the caller's order. An output directive is split into a MIME token and option tokens, and
 * each writer family has its own accepted options. JSON options are parsed in three written forms.
 */
#include "native_support.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/script.hpp"
#include "formats/directive_tokens.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

namespace {

// One row of the name table: a payload format name and the reader group it maps to.
struct FormatName {
    std::string_view name;
    PayloadFormatGroup group;
};

// Names are matched exactly and case-sensitively, so "JSON" or "Json" finds no group.
constexpr std::array<FormatName, 18> kPayloadFormats{{
    {"json", PayloadFormatGroup::Json},
    {"application/json", PayloadFormatGroup::Json},
    {"yml", PayloadFormatGroup::Yaml},
    {"yaml", PayloadFormatGroup::Yaml},
    {"text/yaml", PayloadFormatGroup::Yaml},
    {"text/x-yaml", PayloadFormatGroup::Yaml},
    {"application/yaml", PayloadFormatGroup::Yaml},
    {"application/x-yaml", PayloadFormatGroup::Yaml},
    {"xml", PayloadFormatGroup::Xml},
    {"text/xml", PayloadFormatGroup::Xml},
    {"application/xml", PayloadFormatGroup::Xml},
    {"csv", PayloadFormatGroup::Csv},
    {"text/csv", PayloadFormatGroup::Csv},
    {"application/csv", PayloadFormatGroup::Csv},
    {"md", PayloadFormatGroup::Markdown},
    {"markdown", PayloadFormatGroup::Markdown},
    {"text/markdown", PayloadFormatGroup::Markdown},
    {"text/x-markdown", PayloadFormatGroup::Markdown},
}};

constexpr std::array<std::string_view, 6> kYamlOutputTypes{
    "yml", "yaml", "text/yaml", "text/x-yaml", "application/yaml", "application/x-yaml"};
constexpr std::array<std::string_view, 4> kMarkdownOutputTypes{"md", "markdown", "text/markdown",
                                                               "text/x-markdown"};
// For these output types, any options that follow are accepted without checking.
constexpr std::array<std::string_view, 3> kUncheckedOutputTypes{"plain", "text/plain",
                                                                "application/python"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& names) {
    for (std::string_view name : names)
        if (text == name) return true;
    return false;
}

// The first option token that begins with none of the given "key=" prefixes.
std::optional<std::string> option_outside(std::span<const std::string_view> options,
                                          std::initializer_list<std::string_view> prefixes) {
    // Only tokens that themselves start with an accepted "key=" prefix pass; a lone "=" token or a
    // key without "=" is returned as refused.
    for (std::string_view option : options) {
        bool matched = false;
        for (std::string_view prefix : prefixes) matched = matched || option.starts_with(prefix);
        if (!matched) return std::string(option);
    }
    return std::nullopt;
}

// Strips every leading and trailing double quote, so "\"2\"" reads as 2 and a value made only of
// quotes becomes empty.
std::string_view strip_double_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return text;
}

bool is_json_output_type(std::string_view mime) {
    // Any "+json" suffix counts, e.g. application/ld+json.
    return mime == "json" || mime == "application/json" ||
           (mime.size() >= 5 && mime.ends_with("+json"));
}

// The first JSON writer option (as written, "key=value") that the writer
// does not take; "with binary" or "with json" may only lead.
std::optional<std::string> find_refused_json_option(std::span<const std::string_view> options) {
    std::size_t i = 0;
    // The "with binary" or "with json" pair is skipped only as the first two tokens; anywhere else
    // a "with" token is read as a key.
    if (options.size() >= 2 && options[0] == "with" &&
        (options[1] == "binary" || options[1] == "json"))
        i = 2;
    while (i < options.size()) {
        std::string_view token = options[i];
        std::string_view key;
        std::string_view value;
        std::size_t equals = token.find('=');
        // Three written forms give one key and value: "indent=2" as one token, "indent=" followed
        // by "2", or "indent", "=", "2". A trailing "key=" with nothing after it, or a bare key
        // not followed by "=" and a value, is returned as written.
        if (equals != std::string_view::npos) {
            key = token.substr(0, equals);
            value = token.substr(equals + 1);
            ++i;
            if (value.empty()) {
                if (i >= options.size()) return std::string(token);
                value = options[i++];
            }
        } else {
            if (i + 2 >= options.size() || options[i + 1] != "=") return std::string(token);
            key = token;
            value = options[i + 2];
            i += 3;
        }
        // The refused option is reported rejoined as "key=value" whatever form it was written in,
        // e.g. "indent=x".
        if (!is_json_writer_option_supported(key, value))
            return std::string(key) + "=" + std::string(value);
    }
    return std::nullopt;
}

// What a writer takes, told with a refused option.
struct WriterOptions {
    std::string_view writer;
    std::string_view takes;
};

// These texts serve only the refusal message; whether an option is accepted is decided by the
// checks in refuse_output_directive.
constexpr WriterOptions kJsonOptions{
    "JSON", "indent=N or indent=false, and sort_keys, ensure_ascii and duplicateKeyAsArray "
            "set to true or false"};
constexpr WriterOptions kYamlOptions{"YAML", "skipNullOn and writeDeclaration"};
constexpr WriterOptions kCsvOptions{"CSV", "separator, quote, header and columns"};
constexpr WriterOptions kMarkdownOptions{"Markdown", "header and columns"};
constexpr WriterOptions kXmlOptions{"XML", "root and inlineCloseOn"};

std::string refused_option_text(std::string_view option, std::string_view mime,
                                const WriterOptions& writer) {
    return "writer option '" + std::string(option) + "' of 'output " + std::string(mime) +
           "' is not supported by lorvex; the " + std::string(writer.writer) + " writer takes " +
           std::string(writer.takes);
}

}  // namespace

std::optional<PayloadFormatGroup> find_payload_format_group(std::string_view name) {
    for (const FormatName& format : kPayloadFormats)
        if (format.name == name) return format.group;
    return std::nullopt;
}

bool has_native_payload_reader(PayloadFormatGroup) {
    // Every payload format has its native reader.
    return true;
}

bool is_payload_option_key_allowed(std::optional<PayloadFormatGroup> group, std::string_view key) {
    // An absent group compares unequal to both enumerators, so with no payload_format no key is
    // allowed, and the same holds for the JSON, YAML and XML groups.
    if (group == PayloadFormatGroup::Csv)
        return key == "separator" || key == "quote" || key == "header";
    if (group == PayloadFormatGroup::Markdown) return key == "header";
    return false;
}

std::optional<std::string> refuse_output_directive(std::string_view directive) {
    std::vector<std::string_view> tokens = split_directive_tokens(directive);
    // An empty token list means a directive with no MIME type, and it is refused before tokens[0]
    // is read.
    if (tokens.empty()) return "an output directive without a type is not supported by lorvex";
    std::string_view mime = tokens[0];
    std::span<const std::string_view> options(tokens.begin() + 1, tokens.end());
    auto refused = [&](const std::optional<std::string>& option,
                       const WriterOptions& writer) -> std::optional<std::string> {
        if (!option) return std::nullopt;
        return refused_option_text(*option, mime, writer);
    };
    // The checks run in this order: JSON (any "+json" type too), YAML, Markdown, then CSV and XML
    // only by their full application/ names. So "csv" or "xml" as an output type reaches the
    // unsupported-type message.
    if (is_json_output_type(mime)) return refused(find_refused_json_option(options), kJsonOptions);
    if (is_one_of(mime, kYamlOutputTypes))
        return refused(option_outside(options, {"skipNullOn=", "writeDeclaration="}),
                       kYamlOptions);
    if (is_one_of(mime, kMarkdownOutputTypes))
        return refused(option_outside(options, {"header=", "columns="}), kMarkdownOptions);
    if (mime == "application/csv")
        return refused(option_outside(options, {"separator=", "quote=", "header=", "columns="}),
                       kCsvOptions);
    if (mime == "application/xml")
        return refused(option_outside(options, {"root=", "inlineCloseOn="}), kXmlOptions);
    if (is_one_of(mime, kUncheckedOutputTypes)) return std::nullopt;
    return "output type '" + std::string(mime) +
           "' is not supported by lorvex; it writes application/json (json), "
           "application/yaml (yaml), application/xml, application/csv, text/markdown (md) and "
           "text/plain (plain), and gives Python objects for application/python";
}

bool is_output_directive_supported(std::string_view directive) {
    return !refuse_output_directive(directive);
}

std::optional<std::string> refuse_payload_format(std::string_view payload_format) {
    std::optional<PayloadFormatGroup> group = find_payload_format_group(payload_format);
    // has_native_payload_reader is true for every group, so any name in the table passes.
    if (group && has_native_payload_reader(*group)) return std::nullopt;
    return "payload_format '" + std::string(payload_format) +
           "' is not supported by lorvex; it reads json, yaml, xml, csv and markdown (md), or "
           "their MIME types";
}

std::optional<std::string> refuse_payload_options(const Value& options,
                                                  std::optional<std::string_view> payload_format) {
    if (!options.is_object()) return "payload_format_options must be a dict";
    std::optional<PayloadFormatGroup> group;
    if (payload_format) group = find_payload_format_group(*payload_format);
    // A DWObject's pairs, as the caller wrote them.
    for (const auto& pair : ObjectPairsView(options)) {
        // The first disallowed key in the caller's order decides the message, and later keys are
        // not looked at.
        if (is_payload_option_key_allowed(group, pair.key)) continue;
        std::string reason = "payload_format_options key '" + std::string(pair.key) + "' ";
        // Without a payload_format, every key lands here, since no group allows any key.
        if (!payload_format) return reason + "is given without a payload_format";
        reason += "is not read for payload_format '" + std::string(*payload_format) + "'";
        if (group == PayloadFormatGroup::Csv)
            return reason + "; it reads separator, quote and header";
        if (group == PayloadFormatGroup::Markdown) return reason + "; it reads header";
        // Reached for JSON, YAML and XML, and also for a format name not in the table, whose group
        // stays empty.
        return reason + "; it reads no options";
    }
    return std::nullopt;
}

namespace {

// An option's value as the caller wrote it in Python.
std::string python_text_of(const Value& value) {
    // Scalars are shown in Python literal form: None, True or False, the number's own text, and
    // strings in single quotes with backslash, quote, \n, \r and \t escaped, e.g. it's as 'it\'s'.
    if (value.is_null()) return "None";
    if (value.is_bool()) return value.as_bool() ? "True" : "False";
    if (value.is_number()) return std::string(value.text());
    if (value.is_string()) {
        std::string shown = "'";
        for (char c : value.text()) {
            if (c == '\\' || c == '\'') shown += '\\';
            if (c == '\n') shown += "\\n";
            else if (c == '\r') shown += "\\r";
            else if (c == '\t') shown += "\\t";
            else shown += c;
        }
        return shown + "'";
    }
    if (value.is_array()) return "a list";
    // Any value that is not null, bool, number, string or array is shown as "a dict".
    return "a dict";
}

// A separator or quote: one character, which a line break cannot be, as
// lines end records.
bool is_one_character_option(const Value& value) {
    // One code point, not one byte: "é" (two bytes) passes, while "ab" and "" fail, since
    // decode_utf8 must consume the whole text.
    if (!value.is_string() || value.text().empty()) return false;
    std::string_view text = value.text();
    std::size_t pos = 0;
    char32_t c = decode_utf8(text, pos);
    return pos == text.size() && c != U'\n' && c != U'\r';
}

bool is_header_option_value(const Value& value) {
    if (value.is_bool()) return true;
    // Only the exact texts "0" and "1" count, so a number written 1.0 or 2 is refused.
    if (value.is_number()) return value.text() == "0" || value.text() == "1";
    if (!value.is_string()) return false;
    constexpr std::array<std::string_view, 6> kWords = {"true", "false", "True",
                                                        "False", "yes", "no"};
    return std::find(kWords.begin(), kWords.end(), value.text()) != kWords.end();
}

}  // namespace

std::optional<std::string> check_payload_option_values(const Value& options) {
    ObjectPairsView pairs(options);
    // Each key is compared with every earlier one, so a duplicate is reported at its second
    // occurrence, before its value is checked.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto [key, value] = pairs[i];
        for (std::size_t j = 0; j < i; ++j)
            if (pairs[j].key == key)
                return "payload_format_options key '" + std::string(key) + "' is given twice";
        std::string named = "payload_format_options " + std::string(key) + " ";
        // Only separator, quote and header values are checked; any other key passes this loop.
        if ((key == "separator" || key == "quote") && !is_one_character_option(value))
            return named + "must be one character other than a line break, not " +
                   python_text_of(value);
        if (key == "header" && !is_header_option_value(value))
            return named + "must be True or False (or 1, 0, 'yes', 'no', 'true', 'false'), not " +
                   python_text_of(value);
    }
    // Duplicates are refused by now, and both values, when present, are one-character strings, so
    // comparing their text compares the characters, e.g. separator ',' and quote ','.
    const Value* separator = pairs.find("separator");
    const Value* quote = pairs.find("quote");
    if (separator && quote && separator->text() == quote->text())
        return "payload_format_options separator and quote must differ, not both " +
               python_text_of(*separator);
    return std::nullopt;
}

std::optional<std::string> refuse_script_output(std::string_view script) {
    std::optional<std::string> directive = read_output_directive(script);
    // A script without an output directive is served.
    if (!directive) return std::nullopt;
    return refuse_output_directive(*directive);
}

bool is_script_output_supported(std::string_view script) { return !refuse_script_output(script); }

bool is_json_writer_option_supported(std::string_view key, std::string_view value) {
    // Quotes are stripped first, so indent="4" and indent=4 read alike.
    value = strip_double_quotes(value);
    if (key == "indent") {
        if (value == "false") return true;
        // The indent's cap is the writer's to report, and only when it writes.
        return number_to_u64(value).has_value();
    }
    // Each of the three flags takes only true, True, false or False, and any other key is refused.
    if (key == "sort_keys" || key == "ensure_ascii" || key == "duplicateKeyAsArray")
        return value == "true" || value == "True" || value == "false" || value == "False";
    return false;
}

}  // namespace lorvex
