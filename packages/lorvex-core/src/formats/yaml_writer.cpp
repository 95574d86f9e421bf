// The YAML writer: libyaml's emitter fed with events from a walk over the
// value (an explicit stack, so depth is no concern), then a pass that puts
// the YAML 1.1 boolean words, which the emitter leaves plain, into quotes.
#include <yaml.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scope.hpp"
#include "core/utf8.hpp"
#include "formats/json.hpp"
#include "formats/null_key_options.hpp"
#include "formats/output.hpp"
#include "formats/yaml.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

constexpr std::string_view kYamlRenderError = "Failed to render output as yaml: ";

std::unexpected<EvalError> yaml_render_error(std::string_view problem) {
    return unplaced_parse_error(std::string(kYamlRenderError) + std::string(problem));
}

// ---- Scalars ------------------------------------------------------------------

bool is_digit_run(std::string_view text, int base) {
    if (text.empty()) return false;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return false;
    }
    return true;
}

bool reads_as_yaml_integer(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    if (text.starts_with("0x")) return is_digit_run(text.substr(2), 16);
    if (text.starts_with("0o")) return is_digit_run(text.substr(2), 8);
    if (text.starts_with("0b")) return is_digit_run(text.substr(2), 2);
    return is_digit_run(text, 10);
}

bool reads_as_yaml_float(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kSpecial = {".inf", ".Inf", ".INF",
                                                                 ".nan", ".NaN", ".NAN"};
    std::string_view body = text;
    if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
    for (std::string_view special : kSpecial)
        if (body == special && (body == text || !special.starts_with(".n"))) return true;
    return number_to_f64(text).has_value();
}

// A string whose plain form a reader would take for a null, boolean or number.
bool needs_single_quotes(std::string_view text) {
    static constexpr std::array<std::string_view, 11> kWords = {
        "", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE"};
    for (std::string_view word : kWords)
        if (text == word) return true;
    if (reads_as_yaml_integer(text) || reads_as_yaml_float(text)) return true;
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    return digits.size() >= 2 && digits[0] == '0' && is_digit_run(digits, 10);
}

// Whether the reader takes this text, written plain, for the same text (it
// trims Unicode white space and removes a pair of quotes around the whole text).
bool plain_reads_back(std::string_view text) {
    if (trim(text) != text) return false;
    EvalResult<Value> read = parse_yaml_scalar(text);
    return read && read->is_string() && read->text() == text;
}

// Carriage returns and the Unicode line breaks would be written raw inside
// a block or quoted scalar and come back as line feeds or folded; the double
// quoted style writes them as escapes.
bool has_other_line_break(std::string_view text) {
    return text.find('\r') != std::string_view::npos ||
           text.find("\xC2\x85") != std::string_view::npos ||
           text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// The shortest round-trip digits, in decimal notation from 1e-5 up to below
// 1e16 (always with a fraction digit), else as digits and exponent.
std::string format_yaml_float(double x) {
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                   std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::string sign;
    if (sci.starts_with('-')) {
        sign = "-";
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = sign;
    if (exponent >= -5 && exponent < 16) {
        if (exponent >= 0) {
            std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

// The plain text of a number: integer, unsigned integer, float, else its text
// as a string (beyond the double range).
struct NumberScalar {
    std::string text;
    bool plain = true;
};

NumberScalar to_yaml_number(std::string_view text) {
    if (auto n = number_to_i64(text)) return {integer_text(*n)};
    if (auto u = number_to_u64(text)) return {std::to_string(*u)};
    // Wider integers keep every digit, as the reader keeps them.
    std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (is_digit_run(digits, 10)) return {std::string(text)};
    if (auto x = number_to_f64(text)) return {format_yaml_float(*x)};
    return {std::string(text), false};
}

// ---- Emitting ------------------------------------------------------------------

struct EmitterOutput {
    std::string text;
    std::size_t max_bytes = kMaxYamlOutputBytes;
    bool too_large = false;
};

// Past its bound, an output is a run error like any other writer's, not a
// fault in the text.
std::unexpected<EvalError> yaml_output_too_large(std::size_t max_bytes) {
    return unsupported("YAML output exceeds " + std::to_string(max_bytes) + " bytes");
}

int append_emitted(void* data, unsigned char* buffer, std::size_t size) {
    auto* output = static_cast<EmitterOutput*>(data);
    if (output->text.size() + size > output->max_bytes) {
        output->too_large = true;
        return 0;
    }
    output->text.append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

class YamlEmitter {
  public:
    explicit YamlEmitter(std::size_t max_bytes) {
        output_.max_bytes = max_bytes;
        ok_ = yaml_emitter_initialize(&emitter_) != 0;
        if (!ok_) return;
        yaml_emitter_set_output(&emitter_, append_emitted, &output_);
        yaml_emitter_set_unicode(&emitter_, 1);
        yaml_emitter_set_width(&emitter_, -1);
    }
    ~YamlEmitter() {
        if (ok_) yaml_emitter_delete(&emitter_);
    }
    YamlEmitter(const YamlEmitter&) = delete;
    YamlEmitter& operator=(const YamlEmitter&) = delete;

    EvalResult<std::string> run(const Value& root) {
        if (!ok_) return yaml_render_error("cannot initialize the emitter");
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        LORVEX_CHECK(emit(event));
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        LORVEX_CHECK(emit(event));
        LORVEX_CHECK(emit_value(root));
        yaml_document_end_event_initialize(&event, 1);
        LORVEX_CHECK(emit(event));
        yaml_stream_end_event_initialize(&event);
        LORVEX_CHECK(emit(event));
        if (!yaml_emitter_flush(&emitter_)) return failure();
        return std::move(output_.text);
    }

  private:
    // Repeated keys are written again each time, as the JSON writer does.
    struct Frame {
        const Value* value;
        ObjectPairsView pairs;
        std::size_t index = 0;
    };

    std::unexpected<EvalError> failure() {
        if (output_.too_large) return yaml_output_too_large(output_.max_bytes);
        return yaml_render_error(emitter_.problem ? emitter_.problem : "emitter error");
    }

    EvalResult<void> emit(yaml_event_t& event) {
        // The emitter takes over the event, also when it fails.
        if (!yaml_emitter_emit(&emitter_, &event)) return failure();
        return {};
    }

    EvalResult<void> emit_scalar(std::string_view text, yaml_scalar_style_t style) {
        yaml_event_t event;
        if (text.size() > static_cast<std::size_t>(INT32_MAX))
            return yaml_render_error("scalar too long");
        if (!yaml_scalar_event_initialize(
                &event, nullptr, nullptr,
                reinterpret_cast<const yaml_char_t*>(text.empty() ? "" : text.data()),
                static_cast<int>(text.size()), 1, 1, style))
            return yaml_render_error("invalid UTF-8 text");
        return emit(event);
    }

    EvalResult<void> emit_string(std::string_view text) {
        yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
        if (has_other_line_break(text))
            style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        else if (text.find('\n') != std::string_view::npos)
            style = YAML_LITERAL_SCALAR_STYLE;
        else if (needs_single_quotes(text) || !plain_reads_back(text))
            style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
        return emit_scalar(text, style);
    }

    // A scalar is emitted at once; a container opens a frame.
    EvalResult<void> enter(const Value& value) {
        yaml_event_t event;
        switch (value.kind()) {
            case ValueKind::Null:
                return emit_scalar("null", YAML_PLAIN_SCALAR_STYLE);
            case ValueKind::Boolean:
                return emit_scalar(value.as_bool() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
            case ValueKind::Number: {
                NumberScalar number = to_yaml_number(value.number_text());
                if (!number.plain) return emit_string(number.text);
                return emit_scalar(number.text, YAML_PLAIN_SCALAR_STYLE);
            }
            case ValueKind::String:
                return emit_string(value.text());
            case ValueKind::Array:
                yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                                     YAML_BLOCK_SEQUENCE_STYLE);
                break;
            case ValueKind::Object:
                yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1,
                                                    YAML_BLOCK_MAPPING_STYLE);
                break;
        }
        LORVEX_CHECK(emit(event));
        stack_.push_back({&value, ObjectPairsView(value)});
        return {};
    }

    EvalResult<void> emit_value(const Value& root) {
        LORVEX_CHECK(enter(root));
        RunInterrupts interrupts;
        while (!stack_.empty()) {
            if (!interrupts.keep_going()) [[unlikely]]
                return unsupported(std::string(kInterruptedMessage));
            Frame& frame = stack_.back();
            const Value& value = *frame.value;
            std::size_t size = value.is_array() ? value.as_array().size() : frame.pairs.size();
            if (frame.index == size) {
                yaml_event_t event;
                if (value.is_array())
                    yaml_sequence_end_event_initialize(&event);
                else
                    yaml_mapping_end_event_initialize(&event);
                stack_.pop_back();
                LORVEX_CHECK(emit(event));
                continue;
            }
            std::size_t i = frame.index++;
            // `frame` is dead from here: enter() may grow the stack.
            if (value.is_array()) {
                LORVEX_CHECK(enter(value.as_array()[i]));
            } else {
                const auto [key, child] = stack_.back().pairs[i];
                LORVEX_CHECK(emit_string(key));
                LORVEX_CHECK(enter(child));
            }
        }
        return {};
    }

    yaml_emitter_t emitter_{};
    bool ok_ = false;
    EmitterOutput output_;
    std::vector<Frame> stack_;
};

// ---- Boolean words ------------------------------------------------------------

bool is_yaml_bool_word(std::string_view text) {
    static constexpr std::array<std::string_view, 16> kWords = {
        "y",  "Y",  "n",  "N",  "yes", "Yes", "YES", "no",
        "No", "NO", "on", "On", "ON",  "off", "Off", "OFF"};
    for (std::string_view word : kWords)
        if (text == word) return true;
    return false;
}

std::string quote_yaml_scalar(std::string_view text) {
    if (!is_yaml_bool_word(text)) return std::string(text);
    return "'" + std::string(text) + "'";  // the words hold no apostrophe to double
}

std::string quote_yaml_bool_words(std::string_view line) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) indent = line.size();
    std::string out(line.substr(0, indent));
    std::string_view rest = line.substr(indent);
    if (rest.size() >= 2 && rest.starts_with("- ")) {
        out += "- ";
        out += quote_yaml_scalar(rest.substr(2));
        return out;
    }
    bool in_double = false;
    bool in_single = false;
    for (std::size_t p = 0; p < rest.size(); ++p) {
        char c = rest[p];
        if (c == '"' && !in_single) {
            in_double = !in_double;
        } else if (c == '\'' && !in_double) {
            in_single = !in_single;
        } else if (c == ':' && !in_double && !in_single && p + 1 < rest.size() &&
                   rest[p + 1] == ' ') {
            out += rest.substr(0, p);
            out += ": ";
            out += quote_yaml_scalar(trim_start(rest.substr(p + 2)));
            return out;
        }
    }
    out += quote_yaml_scalar(rest);
    return out;
}

bool is_block_scalar_header(std::string_view token) {
    if (token.empty() || (token[0] != '|' && token[0] != '>')) return false;
    token.remove_prefix(1);
    if (!token.empty() && token[0] >= '1' && token[0] <= '9') token.remove_prefix(1);
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) token.remove_prefix(1);
    return token.empty();
}

// When the line's node is a block scalar header ("|", "|-", "|2+", ">" ...),
// the column of the construct holding it: the content lines lie deeper, its
// later entries stand at it. The header stands alone, after a chain of "- ",
// "? " and ": " indicators, or as the whole value after a key; a plain text
// that only ends in " |" opens nothing.
std::optional<std::size_t> find_block_scalar_parent(std::string_view line) {
    std::size_t column = line.find_first_not_of(' ');
    if (column == std::string_view::npos) return std::nullopt;
    std::string_view text = trim_end(line.substr(column));
    std::optional<std::size_t> last_indicator;
    while (text.starts_with("- ") || text.starts_with("? ") || text.starts_with(": ")) {
        last_indicator = column;
        std::size_t skip = text.find_first_not_of(' ', 1);
        if (skip == std::string_view::npos) return std::nullopt;
        text.remove_prefix(skip);
        column += skip;
    }
    // A header right after an indicator is held by that indicator's sequence or mapping.
    if (is_block_scalar_header(text)) return last_indicator.value_or(column);
    std::size_t colon = find_yaml_key_colon(text);
    if (colon == std::string_view::npos || !is_block_scalar_header(trim(text.substr(colon + 1))))
        return std::nullopt;
    return column;
}

std::size_t count_indent(std::string_view line) {
    std::size_t indent = line.find_first_not_of(' ');
    return indent == std::string_view::npos ? line.size() : indent;
}

// Quotes the boolean words of every line but the content of block scalars,
// whose lines are string text, not YAML.
std::string quote_yaml_lines(std::string_view emitted) {
    std::string out;
    out.reserve(emitted.size());
    // The column of the construct holding the open block scalar, while one is open.
    constexpr std::size_t kNoBlock = std::string_view::npos;
    std::size_t block_indent = kNoBlock;
    std::size_t start = 0;
    bool first = true;
    // An interrupted run fails at its next step, whatever text this gives.
    RunInterrupts interrupts;
    while (start < emitted.size() && interrupts.keep_going()) {
        std::size_t end = emitted.find('\n', start);
        if (end == std::string_view::npos) end = emitted.size();
        std::string_view line = emitted.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        if (!first) out += '\n';
        first = false;
        if (block_indent != kNoBlock && (trim(line).empty() || count_indent(line) > block_indent)) {
            out += line;
            continue;
        }
        block_indent = kNoBlock;
        out += quote_yaml_bool_words(line);
        if (std::optional<std::size_t> parent = find_block_scalar_parent(line))
            block_indent = *parent;
    }
    if (emitted.ends_with('\n')) out += '\n';
    if (out.empty() || !out.ends_with('\n')) out += '\n';
    return out;
}

}  // namespace

EvalResult<Value> render_yaml(const Value& value, std::size_t max_bytes) {
    // Marker keys must not turn into mappings.
    YamlEmitter emitter(max_bytes);
    LORVEX_TRY(std::string emitted, emitter.run(to_written_value(value)));
    // Quoting words and the closing line feed add a few bytes to what the
    // emitter was held to.
    std::string text = quote_yaml_lines(emitted);
    if (text.size() > max_bytes) return yaml_output_too_large(max_bytes);
    return Value::string(std::move(text));
}

EvalResult<Value> write_yaml(std::string_view directive, const Value& value) {
    Value content = value;
    if (std::optional<std::string> mode = find_writer_option(directive, "skipNullOn"))
        content = apply_skip_null_on(value, *mode);
    std::optional<std::string> declaration = find_writer_option(directive, "writeDeclaration");
    bool declared = declaration && (*declaration == "1" || *declaration == "yes" ||
                                    *declaration == "true" || *declaration == "True");
    constexpr std::string_view kDeclaration = "---\n";
    std::size_t room = kMaxYamlOutputBytes - (declared ? kDeclaration.size() : 0);
    LORVEX_TRY(Value text, render_yaml(content, room));
    if (declared) return Value::string(std::string(kDeclaration) + std::string(text.text()));
    return text;
}

}  // namespace lorvex
