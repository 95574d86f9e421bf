/*
 * Turns a run's payload into the value a script reads, by a named input format. read_payload
 * returns the payload untouched when no format is given; otherwise it takes its text (a String as
 * it is, a lone binary marker decoded as strict UTF-8, any other value through
 * to_text_within_bound) and hands it to read_payload_text. That function maps the format name to a
 * reader, holds a PayloadReading while the reader runs, and dispatches to the JSON, YAML, XML, CSV
 * or Markdown reader. The CSV and Markdown readers take a header flag from the options object, and
 * CSV also a separator and quote.
 */
#include "formats/payload.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "core/scope.hpp"
#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "formats/csv.hpp"
#include "formats/json.hpp"
#include "formats/markdown.hpp"
#include "formats/xml.hpp"
#include "formats/yaml.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

enum class PayloadReader { Json, Yaml, Xml, Csv, Markdown };

// Exact, case-sensitive lookup over the 18 names; an unknown name, including a differently cased
// one such as "JSON", gives none, which both entry points turn into an unsupported error.
std::optional<PayloadReader> find_payload_reader(std::string_view name) {
    struct Entry {
        std::string_view name;
        PayloadReader reader;
    };
    constexpr std::array<Entry, 18> kReaders = {{
        {"json", PayloadReader::Json},
        {"application/json", PayloadReader::Json},
        {"yml", PayloadReader::Yaml},
        {"yaml", PayloadReader::Yaml},
        {"text/yaml", PayloadReader::Yaml},
        {"text/x-yaml", PayloadReader::Yaml},
        {"application/yaml", PayloadReader::Yaml},
        {"application/x-yaml", PayloadReader::Yaml},
        {"xml", PayloadReader::Xml},
        {"text/xml", PayloadReader::Xml},
        {"application/xml", PayloadReader::Xml},
        {"csv", PayloadReader::Csv},
        {"text/csv", PayloadReader::Csv},
        {"application/csv", PayloadReader::Csv},
        {"md", PayloadReader::Markdown},
        {"markdown", PayloadReader::Markdown},
        {"text/markdown", PayloadReader::Markdown},
        {"text/x-markdown", PayloadReader::Markdown},
    }};
    auto it = std::find_if(kReaders.begin(), kReaders.end(),
                           [&](const Entry& e) { return e.name == name; });
    if (it == kReaders.end()) return std::nullopt;
    return it->reader;
}

}  // namespace

// True only for an object with exactly one member, under kBinaryKey; a binary marker with any
// extra member fails this test and takes read_payload's generic text path.
bool is_binary_payload(const Value& payload) {
    return payload.is_object() && payload.as_object().size() == 1 && payload.get(kBinaryKey);
}

// Bytes given for a text format are that format's UTF-8 text.
namespace {

// The offset of the first byte that does not begin a whole UTF-8 character.
std::optional<std::size_t> first_non_utf8_byte(std::string_view bytes) {
    // Each step reads the UTF-8 prefix at pos and moves on by its length; the first position whose
    // prefix is not complete is returned, and an empty input gives none.
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Utf8Prefix prefix = read_utf8_prefix(bytes, pos);
        if (!prefix.complete) return pos;
        pos += prefix.length;
    }
    return std::nullopt;
}

}  // namespace

bool is_utf8_text(std::string_view bytes) { return !first_non_utf8_byte(bytes); }

EvalResult<std::string> read_bytes_as_text(const Value& payload, std::string_view subject) {
    LORVEX_TRY(std::string bytes, to_binary_bytes(payload));
    if (std::optional<std::size_t> pos = first_non_utf8_byte(bytes)) {
        // Eight bytes hold "0x" plus two hex digits and the terminator.
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(bytes[*pos]));
        // The message names the byte in hex and its offset, e.g. "Payload bytes are not UTF-8
        // text: byte 0xFF at offset 3".
        return unplaced_parse_error(std::string(subject) + " bytes are not UTF-8 text: byte " +
                                    std::string(byte) + " at offset " + std::to_string(*pos));
    }
    return bytes;
}

// Header is on by default: no options, a non-object or no "header" key all give true. A bool is
// used as it is; any other value is read as text, and only "1", "yes", "true" or "True" turn it
// on, so "TRUE", "0" or a value whose text fails the bound turn it off.
bool is_header_option_enabled(const std::optional<Value>& options) {
    if (!options || !options->is_object()) return true;
    const Value* header = options->get("header");
    if (!header) return true;
    if (header->is_bool()) return header->as_bool();
    std::string text = to_text_within_bound(*header).value_or("");
    return text == "1" || text == "yes" || text == "true" || text == "True";
}

std::optional<char32_t> read_option_first_char(const Value& option) {
    EvalResult<std::string> bounded = to_text_within_bound(option);
    // Only the JSON text of an array or object passes the bound.
    if (!bounded) return look_through_metadata(option).is_array() ? U'[' : U'{';
    std::string text = std::move(*bounded);
    // An empty text gives none, which read_csv_reader_options replaces by the default ',' or '"'.
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    // Only the first scalar is kept, so a separator of ";;" gives ';'.
    return decode_utf8(text, pos);
}

CsvReaderOptions read_csv_reader_options(const std::optional<Value>& options) {
    CsvReaderOptions csv;
    // Only "separator" and "quote" are read here; with no options object both keep their defaults,
    // while the header flag is still read through is_header_option_enabled.
    if (options && options->is_object()) {
        if (const Value* separator = options->get("separator"))
            csv.separator = read_option_first_char(*separator).value_or(U',');
        if (const Value* quote = options->get("quote"))
            csv.quote = read_option_first_char(*quote).value_or(U'"');
    }
    csv.header = is_header_option_enabled(options);
    return csv;
}

EvalResult<std::optional<Value>> read_payload(Value payload, std::optional<std::string_view> format,
                                              const std::optional<Value>& options,
                                              InterruptCheck interrupt) {
    if (!format) return std::optional<Value>(std::move(payload));
    std::optional<PayloadReader> reader = find_payload_reader(*format);
    // The format is checked before any conversion, so an unknown format fails even for a payload
    // that could not be made into text.
    if (!reader) return unsupported("payload format " + std::string(*format));
    // converted owns the text for binary and other payloads; text views either it or the payload's
    // own string.
    std::string converted;
    std::string_view text;
    if (payload.is_string()) {
        text = payload.text();
    } else if (is_binary_payload(payload)) {
        LORVEX_TRY(converted, read_bytes_as_text(payload, "Payload"));
        text = converted;
    } else {
        LORVEX_TRY(converted, to_text_within_bound(payload));
        text = converted;
    }
    // Copy is needed here: converted is a local that dies when this returns, so no value may
    // borrow from it.
    return read_payload_text(text, *format, options, LeafTexts::Copy, interrupt);
}

namespace {

// The payload is read before its run starts, so the readers' per-value
// counts (RunCount, RunInterrupts) reach a budget of the reading's own: it
// answers Ctrl-C as a run does and bounds nothing, since the payload is
// the run's input, which widens the run's bound instead.
class PayloadReading {
  public:
    // max_items is set to its type's largest value so the reading never runs out of items; only
    // the interrupt check can stop it.
    explicit PayloadReading(InterruptCheck interrupt) {
        budget_.interrupt = interrupt;
        budget_.max_items = std::numeric_limits<std::uint64_t>::max();
    }

  private:
    // running_ is built from budget_, which C++ member order makes possible only because budget_
    // is declared first.
    EvalBudget budget_;
    RunningBudget running_{budget_};
};

}  // namespace

EvalResult<std::optional<Value>> read_payload_text(std::string_view text, std::string_view format,
                                                   const std::optional<Value>& options,
                                                   LeafTexts leaves, InterruptCheck interrupt) {
    std::optional<PayloadReader> reader = find_payload_reader(format);
    if (!reader) return unsupported("payload format " + std::string(format));
    // Held for the whole switch, so every reader below counts against this reading's own budget.
    PayloadReading reading(interrupt);
    switch (*reader) {
        case PayloadReader::Json: {
            LORVEX_TRY(Value value, read_json(text, leaves));
            return std::optional<Value>(std::move(value));
        }
        case PayloadReader::Yaml: {
            // YAML errors are rewrapped as an unplaced parse error with the prefix "Failed to
            // parse input as yaml: " and the formatted original; the other readers' errors pass
            // through unchanged.
            EvalResult<Value> value = parse_yaml(text);
            if (!value)
                return unplaced_parse_error("Failed to parse input as yaml: " +
                                            format_eval_error(value.error()));
            return std::optional<Value>(std::move(*value));
        }
        case PayloadReader::Xml: {
            LORVEX_TRY(Value value, read_xml(text));
            return std::optional<Value>(std::move(value));
        }
        case PayloadReader::Csv: {
            CsvReaderOptions csv = read_csv_reader_options(options);
            // Only the JSON and CSV readers take `leaves`; YAML, XML and Markdown results do not
            // depend on it.
            LORVEX_TRY(Value value, read_csv(text, csv.separator, csv.quote, csv.header, leaves));
            return std::optional<Value>(std::move(value));
        }
        case PayloadReader::Markdown: {
            // The Markdown reader takes only the header flag; separator and quote options have no
            // effect on it.
            LORVEX_TRY(Value value, read_markdown_table(text, is_header_option_enabled(options)));
            return std::optional<Value>(std::move(value));
        }
    }
    // Every listed enumerator returns inside the switch, so only a PayloadReader value outside
    // them reaches here, giving none.
    return std::optional<Value>();
}

}  // namespace lorvex
