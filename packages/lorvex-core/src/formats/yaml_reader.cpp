// The YAML reader: the system's own reader of a small block subset, line by
// line. It has no anchors or aliases, so nothing expands; nesting follows the
// indentation, is read on a stack of its own and is bounded by kMaxYamlDepth.
// Every layout that the writer produces reads back: indentless sequences,
// "- - " items, "? " keys, quoted scalars and keys, "[]" and "{}", and
// literal block scalars.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scope.hpp"
#include "core/shared_texts.hpp"
#include "core/utf8.hpp"
#include "formats/yaml.hpp"

namespace lorvex {

namespace {

struct YamlLine {
    std::string_view text;   // trimmed; after a "- ", "? " or ": " indicator, the rest
    std::size_t indent = 0;  // leading U+0020 only; for a rest, the column it starts at
    bool tab_in_indent = false;  // a tab among the white space before the text
    std::size_t start = 0;   // offsets of the raw line in the document
    std::size_t end = 0;
};

bool is_sequence_line(const YamlLine& line) {
    return line.text.size() >= 2 && line.text.starts_with("- ");
}

bool is_explicit_key(std::string_view text) {
    return text == "?" || text.starts_with("? ");
}

bool is_explicit_value(std::string_view text) {
    return text == ":" || text.starts_with(": ");
}

// Within a run each line counts as a value built, as it is split: the lines
// are held whole before any value is read from them.
EvalResult<std::vector<YamlLine>> split_yaml_lines(std::string_view text) {
    // Room for all lines at once: a list of millions grown step by step is
    // copied whole at each step, which answers no Ctrl-C and adds to the peak.
    std::size_t held = 0;
    RunInterrupts interrupts;
    for (std::size_t start = 0; start <= text.size();) {
        if (!interrupts.keep_going()) [[unlikely]]
            return unsupported(std::string(kInterruptedMessage));
        std::size_t end = std::min(text.find('\n', start), text.size());
        if (!trim(text.substr(start, end - start)).empty()) ++held;
        start = end + 1;
    }
    std::vector<YamlLine> lines;
    lines.reserve(held);
    RunCount count;
    std::size_t start = 0;
    while (start <= text.size()) {
        if (!count.add(1)) [[unlikely]]
            return fail(count.error());
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        std::string_view trimmed = trim(raw);
        if (!trimmed.empty()) {
            std::size_t indent = 0;
            while (indent < raw.size() && raw[indent] == ' ') ++indent;
            std::string_view leading = raw.substr(0, raw.size() - trim_start(raw).size());
            bool tab = leading.find('\t') != std::string_view::npos;
            lines.push_back({trimmed, indent, tab, start, end});
        }
        start = end + 1;
    }
    return lines;
}

std::unexpected<EvalError> yaml_error(std::string_view message) {
    return unplaced_parse_error(std::string(message));
}

constexpr std::string_view kInvalidIndentation = "invalid YAML indentation";

bool is_blank_or_end(std::string_view text, std::size_t pos) {
    return pos >= text.size() || text[pos] == ' ' || text[pos] == '\t';
}

// The position just after the closing quote of the quoted scalar that opens
// `text`, or npos when it is not closed.
std::size_t find_closing_quote(std::string_view text) {
    char quote = text[0];
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                ++i;
                continue;
            }
            return i + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// The colon that ends a mapping key: after a quoted key its closing quote,
// otherwise the first colon followed by a blank or the line's end (so "a:b"
// and "12:30" are plain text). npos on a line that holds no key.
std::size_t find_yaml_key_colon(std::string_view text) {
    if (text.starts_with('"') || text.starts_with('\'')) {
        std::size_t close = find_closing_quote(text);
        if (close != std::string_view::npos) {
            while (close < text.size() && (text[close] == ' ' || text[close] == '\t')) ++close;
            if (close < text.size() && text[close] == ':' && is_blank_or_end(text, close + 1))
                return close;
            return std::string_view::npos;
        }
    }
    for (std::size_t p = text.find(':'); p != std::string_view::npos; p = text.find(':', p + 1))
        if (is_blank_or_end(text, p + 1)) return p;
    return std::string_view::npos;
}

namespace {

std::optional<std::uint32_t> read_hex(std::string_view text, std::size_t& i, std::size_t digits) {
    if (text.size() - i < digits) return std::nullopt;
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        char c = text[i++];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return code;
}

// A whole double-quoted scalar with its escapes decoded; none when the text
// is not exactly one such scalar or holds an unknown escape.
std::optional<std::string> decode_double_quoted(std::string_view text) {
    if (text.size() < 2 || !text.starts_with('"')) return std::nullopt;
    std::string out;
    std::size_t i = 1;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
            if (i != text.size()) return std::nullopt;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i == text.size()) return std::nullopt;
        char e = text[i++];
        std::optional<std::uint32_t> code;
        switch (e) {
            case '0': out += '\0'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 't':
            case '\t': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'e': out += '\x1b'; break;
            case ' ': out += ' '; break;
            case '"': out += '"'; break;
            case '/': out += '/'; break;
            case '\\': out += '\\'; break;
            case 'N': append_utf8(out, 0x85); break;
            case '_': append_utf8(out, 0xA0); break;
            case 'L': append_utf8(out, 0x2028); break;
            case 'P': append_utf8(out, 0x2029); break;
            case 'x': code = read_hex(text, i, 2); break;
            case 'u': code = read_hex(text, i, 4); break;
            case 'U': code = read_hex(text, i, 8); break;
            default: return std::nullopt;
        }
        if (e == 'x' || e == 'u' || e == 'U') {
            if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
                return std::nullopt;
            append_utf8(out, static_cast<char32_t>(*code));
        }
    }
    return std::nullopt;
}

// A whole single-quoted scalar, '' standing for one quote.
std::optional<std::string> decode_single_quoted(std::string_view text) {
    if (text.size() < 2 || !text.starts_with('\'')) return std::nullopt;
    if (find_closing_quote(text) != text.size()) return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\'') ++i;
    }
    return out;
}

std::optional<std::string> decode_quoted(std::string_view text) {
    if (std::optional<std::string> decoded = decode_double_quoted(text)) return decoded;
    return decode_single_quoted(text);
}

// Optional sign and decimal digits, as the number with every digit kept.
std::optional<Value> read_yaml_integer(std::string_view t) {
    bool negative = t.starts_with('-');
    if (t.starts_with('+') || t.starts_with('-')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
    if (t == "0") negative = false;
    return Value::number((negative ? "-" : "") + std::string(t));
}

// A literal block scalar header: "|", then at most one chomping indicator
// and one indentation digit, in either order.
struct BlockHeader {
    char chomp = 0;  // '-' strip, '+' keep, 0 clip
    std::size_t indent = 0;
};

std::optional<BlockHeader> read_block_header(std::string_view text) {
    if (!text.starts_with('|')) return std::nullopt;
    text.remove_prefix(1);
    BlockHeader header;
    while (!text.empty()) {
        char c = text.front();
        if ((c == '-' || c == '+') && !header.chomp) {
            header.chomp = c;
        } else if (c >= '1' && c <= '9' && !header.indent) {
            header.indent = static_cast<std::size_t>(c - '0');
        } else {
            return std::nullopt;
        }
        text.remove_prefix(1);
    }
    return header;
}

class YamlParser {
  public:
    YamlParser(std::string_view text, std::vector<YamlLine> lines)
        : text_(text), lines_(std::move(lines)), keys_(text.size()), arena_(text.size()) {}
    YamlParser(const YamlParser&) = delete;
    YamlParser& operator=(const YamlParser&) = delete;
    // A document's table of lines is some hundreds of MB to hand back: it
    // goes as a stopped run's values go (free_buffer).
    ~YamlParser() {
        // What containers left open by an error gathered goes as one value each.
        for (Frame& frame : stack_) {
            free_as_one(frame.items);
            free_as_one(frame.map);
        }
        constexpr std::size_t kLargeTableLines = std::size_t{1} << 16;
        if (lines_.capacity() < kLargeTableLines) return;
        auto* table = new (std::nothrow) std::vector<YamlLine>(std::move(lines_));
        if (!table) return;
        free_buffer(table,
                    [](void* held) noexcept { delete static_cast<std::vector<YamlLine>*>(held); });
    }

    EvalResult<Value> parse() {
        // The document start marker that the declaration option writes.
        if (!lines_.empty() && lines_[0].indent == 0 && lines_[0].text == "---") index_ = 1;
        // The document end marker the emitter writes after a kept block scalar.
        if (lines_.size() > index_ && lines_.back().indent == 0 && lines_.back().text == "...")
            lines_.pop_back();
        if (index_ == lines_.size()) return Value::null();
        const std::size_t first_index = index_;
        const YamlLine& first = lines_[index_];
        bool scalar_document = !is_sequence_line(first) && !opens_mapping(first.text);
        // A comment alone is no scalar: reading it as one would keep its text as data.
        if (scalar_document && first.text.starts_with('#') && first_index + 1 == lines_.size())
            return fail_at("invalid YAML scalar", first_index);
        LORVEX_TRY(Node node, parse_node(first.indent, first.indent, 0, false));
        LORVEX_TRY(Value value, read_nodes(std::move(node)));
        if (index_ != lines_.size()) {
            LORVEX_CHECK(check_indentation());
            if (!scalar_document) return fail(kInvalidIndentation);
            // A comment that opens the document was read as its scalar.
            bool comment_first = first.text.starts_with('#');
            return fail_at("invalid YAML mapping", comment_first ? first_index : index_);
        }
        return value;
    }

  private:
    static bool opens_mapping(std::string_view text) {
        return is_explicit_key(text) || find_yaml_key_colon(text) != std::string_view::npos;
    }

    // The message with the 1-based line of lines_[at]; a comment, which
    // this reader does not read, is said to be one.
    std::unexpected<EvalError> fail(std::string_view message) const { return fail_at(message, index_); }
    std::unexpected<EvalError> fail_at(std::string_view message, std::size_t at) const {
        if (lines_.empty()) return yaml_error(message);
        const YamlLine& line = lines_[std::min(at, lines_.size() - 1)];
        std::string_view before = text_.substr(0, line.start);
        std::size_t number = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
        std::string text = std::string(message) + " at line " + std::to_string(number);
        if (line.text.starts_with('#')) text += " (a comment line: this YAML reader reads no comments)";
        return yaml_error(text);
    }

    // A tab cannot say how deep a line stands: reading it as no indent at all
    // would move the line to another level.
    EvalResult<void> check_indentation() const {
        if (lines_[index_].tab_in_indent) return fail(kInvalidIndentation);
        return {};
    }

    // A scalar of the current line; its error names the line.
    EvalResult<Value> read_scalar(std::string_view text) const {
        EvalResult<Value> value = parse_yaml_scalar(text);
        if (!value) return fail(value.error().message);
        return value;
    }

    std::unexpected<EvalError> too_deep() const {
        return fail("YAML nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
    }

    bool next_is_sequence_at(std::size_t indent) const {
        return index_ < lines_.size() && lines_[index_].indent == indent &&
               is_sequence_line(lines_[index_]);
    }

    // A node, or none when a sequence or mapping opened: that container is
    // read on the stack of open containers, so nesting costs no native stack
    // (a thread's may be small), and its value arrives once it ends.
    using Node = std::optional<Value>;

    // A sequence or mapping being read, and what it waits for from the node
    // being read below it.
    struct Frame {
        enum class Kind : std::uint8_t { Sequence, Mapping };
        enum class Awaits : std::uint8_t { Entry, ExplicitKey, ExplicitValue, Value };
        Kind kind = Kind::Sequence;
        std::size_t indent = 0;
        std::size_t depth = 0;
        // A sequence at its key's indent, which the next key ends.
        bool indentless = false;
        // A mapping that opens a sequence item, whose first key may be empty
        // and whose first value is the empty text when nothing follows it;
        // true until its first entry is read.
        bool first = false;
        Awaits awaits = Awaits::Entry;
        std::size_t key_line = 0;
        std::string key;
        Array items;
        ObjectMap map;
    };

    EvalResult<Node> open_sequence(std::size_t indent, std::size_t depth, bool indentless) {
        if (depth >= kMaxYamlDepth) return too_deep();
        Frame& frame = stack_.emplace_back();
        frame.indent = indent;
        frame.depth = depth;
        frame.indentless = indentless;
        return Node();
    }

    EvalResult<Node> open_mapping(std::size_t indent, std::size_t depth, bool item) {
        if (depth >= kMaxYamlDepth) return too_deep();
        Frame& frame = stack_.emplace_back();
        frame.kind = Frame::Kind::Mapping;
        frame.indent = indent;
        frame.depth = depth;
        frame.first = item;
        return Node();
    }

    // The node whose first line is the current one. `parent` is the indent
    // of the construct holding it, which a block scalar's indentation
    // indicator counts from.
    EvalResult<Node> parse_node(std::size_t indent, std::size_t parent, std::size_t depth,
                                bool item) {
        const YamlLine& line = lines_[index_];
        LORVEX_CHECK(check_indentation());
        if (is_sequence_line(line)) return open_sequence(indent, depth, false);
        if (opens_mapping(line.text)) return open_mapping(indent, depth, item);
        if (std::optional<BlockHeader> header = read_block_header(line.text))
            return Node(read_block_scalar(*header, parent));
        LORVEX_TRY(Value scalar, read_scalar(line.text));
        ++index_;
        return Node(std::move(scalar));
    }

    // A block below a key: a sequence or a mapping.
    EvalResult<Node> parse_block(std::size_t indent, std::size_t depth) {
        if (next_is_sequence_at(indent)) return open_sequence(indent, depth, false);
        return open_mapping(indent, depth, false);
    }

    // The value below a key whose line ends after its colon: a deeper block,
    // a sequence at the key's own indent, or null.
    EvalResult<Node> parse_value_below(std::size_t indent, std::size_t depth, Value when_absent) {
        if (index_ < lines_.size() && lines_[index_].indent > indent)
            return parse_block(lines_[index_].indent, depth + 1);
        if (next_is_sequence_at(indent)) return open_sequence(indent, depth + 1, true);
        return Node(std::move(when_absent));
    }

    // The node after an indicator ("- ", "? " or ": ") of a line at `indent`:
    // the rest of the line stands as a line of its own at its column.
    EvalResult<Node> parse_indicated_node(std::size_t indent, std::size_t depth, bool item) {
        YamlLine& line = lines_[index_];
        LORVEX_CHECK(check_indentation());
        std::string_view rest = line.text.substr(1);
        std::size_t spaces = 0;
        while (spaces < rest.size() && rest[spaces] == ' ') ++spaces;
        // Trimmed like any line: a tab after the indicator is white space too.
        std::string_view text = trim(rest);
        if (text.empty()) {
            ++index_;
            return parse_value_below(indent, depth, Value::null());
        }
        line.text = text;
        line.indent = indent + 1 + spaces;
        line.tab_in_indent = false;
        return parse_node(line.indent, indent, depth + 1, item);
    }

    // Reads on from `node` until no container is open: a node goes to the
    // innermost open container, and none means that container reads on.
    EvalResult<Value> read_nodes(Node node) {
        for (;;) {
            if (node) {
                if (stack_.empty()) return std::move(*node);
                LORVEX_TRY(node, take_node(std::move(*node)));
            } else {
                LORVEX_TRY(node, read_next_entry());
            }
        }
    }

    // The innermost container takes the node read below it.
    EvalResult<Node> take_node(Value node) {
        Frame& frame = stack_.back();
        if (frame.kind == Frame::Kind::Sequence) {
            frame.items.push_back(std::move(node));
            return Node();
        }
        if (frame.awaits == Frame::Awaits::ExplicitKey) {
            if (node.is_array() || node.is_object())
                return fail_at("invalid YAML key", frame.key_line);
            frame.key = to_text(node);
            if (index_ < lines_.size() && lines_[index_].indent == frame.indent &&
                is_explicit_value(lines_[index_].text)) {
                frame.awaits = Frame::Awaits::ExplicitValue;
                return parse_indicated_node(frame.indent, frame.depth, false);
            }
            node = Value::null();
        }
        store_entry(frame, std::move(node));
        return Node();
    }

    void store_entry(Frame& frame, Value value) {
        frame.first = false;
        frame.awaits = Frame::Awaits::Entry;
        frame.map.insert(keys_.intern(frame.key), std::move(value));
    }

    // The innermost container's next entry: a node for it, none when one
    // opened below it or it took the entry whole, or, when it ends, its value
    // (for the container around it), once it is off the stack.
    EvalResult<Node> read_next_entry() {
        Frame& frame = stack_.back();
        const std::size_t indent = frame.indent;
        const std::size_t depth = frame.depth;
        if (index_ < lines_.size() && lines_[index_].indent >= indent) {
            const YamlLine& line = lines_[index_];
            LORVEX_CHECK(check_indentation());
            if (frame.kind == Frame::Kind::Sequence) {
                if (line.indent > indent) return fail("invalid YAML sequence");
                if (is_sequence_line(line)) {
                    if (!count_.add(1)) [[unlikely]]
                        return std::unexpected(count_.error());
                    return parse_indicated_node(indent, depth, true);
                }
                // A sequence at its key's indent ends where the next key begins.
                if (!frame.indentless) return fail("invalid YAML sequence");
            } else {
                if (line.indent > indent) return fail(kInvalidIndentation);
                if (!is_sequence_line(line)) {
                    if (!count_.add(1)) [[unlikely]]
                        return std::unexpected(count_.error());
                    return read_mapping_entry(frame);
                }
            }
        }
        Value done = frame.kind == Frame::Kind::Sequence
                         ? Value::array(std::move(frame.items), arena_)
                         : Value::object(std::move(frame.map), arena_);
        stack_.pop_back();
        return Node(std::move(done));
    }

    // The mapping entry of the current line.
    EvalResult<Node> read_mapping_entry(Frame& frame) {
        const YamlLine& line = lines_[index_];
        const std::size_t indent = frame.indent;
        const std::size_t depth = frame.depth;
        if (is_explicit_key(line.text)) {
            frame.key_line = index_;
            frame.awaits = Frame::Awaits::ExplicitKey;
            return parse_indicated_node(indent, depth, false);
        }
        std::size_t colon = find_yaml_key_colon(line.text);
        if (colon == std::string_view::npos) return fail("invalid YAML mapping");
        std::string_view raw_key = trim(line.text.substr(0, colon));
        if (raw_key.empty() && !frame.first) return fail("invalid YAML key");
        LORVEX_TRY(frame.key, read_key_text(raw_key));
        std::string_view value_text = trim(line.text.substr(colon + 1));
        if (value_text.empty()) {
            ++index_;
            frame.awaits = Frame::Awaits::Value;
            return parse_value_below(indent, depth,
                                     frame.first ? Value::string("") : Value::null());
        }
        if (std::optional<BlockHeader> header = read_block_header(value_text)) {
            store_entry(frame, read_block_scalar(*header, indent));
            return Node();
        }
        LORVEX_TRY(Value value, read_scalar(value_text));
        ++index_;
        store_entry(frame, std::move(value));
        return Node();
    }

    EvalResult<std::string> read_key_text(std::string_view raw) {
        if (std::optional<std::string> decoded = decode_quoted(raw)) return std::move(*decoded);
        return std::string(raw);
    }

    // The literal block scalar whose header ends the current line: the raw
    // lines after it that are blank or indented deeper than `parent`.
    Value read_block_scalar(const BlockHeader& header, std::size_t parent) {
        std::size_t content_indent = header.indent ? parent + header.indent : 0;
        bool indent_known = header.indent != 0;
        std::string body;
        std::size_t pos = lines_[index_].end + 1;
        std::size_t stop = text_.size();
        while (pos < text_.size()) {
            std::size_t eol = text_.find('\n', pos);
            bool has_break = eol != std::string_view::npos;
            if (!has_break) eol = text_.size();
            std::string_view raw = text_.substr(pos, eol - pos);
            if (raw.ends_with('\r')) raw.remove_suffix(1);
            std::size_t spaces = 0;
            while (spaces < raw.size() && raw[spaces] == ' ') ++spaces;
            bool blank = spaces == raw.size();
            if (!blank && !indent_known) {
                if (spaces <= parent) {
                    stop = pos;
                    break;
                }
                content_indent = spaces;
                indent_known = true;
            }
            if (!blank && spaces < content_indent) {
                stop = pos;
                break;
            }
            if (indent_known && raw.size() > content_indent) body += raw.substr(content_indent);
            if (has_break) body += '\n';
            pos = eol + 1;
        }
        if (header.chomp != '+') {
            std::size_t kept = body.find_last_not_of('\n');
            bool had_break = !body.empty() && body.back() == '\n';
            body.resize(kept == std::string::npos ? 0 : kept + 1);
            if (header.chomp == 0 && had_break && !body.empty()) body += '\n';
        }
        while (index_ < lines_.size() && lines_[index_].start < stop) ++index_;
        return Value::string(std::move(body));
    }

    std::string_view text_;
    std::vector<YamlLine> lines_;
    std::size_t index_ = 0;
    std::vector<Frame> stack_;
    RunCount count_;
    // Keys repeat from item to item; nodes are carved from one arena, so a
    // document frees block by block.
    KeyTable keys_;
    detail::NodeArena arena_;
};

}  // namespace

EvalResult<Value> parse_yaml_scalar(std::string_view t) {
    if (t.starts_with('[') && !t.ends_with(']')) return yaml_error("invalid YAML sequence");
    // The empty containers the writer emits; other flow collections stay text.
    if (t == "[]") return Value::array();
    if (t == "{}") return Value::object();
    if (t == "~" || t == "null") return Value::null();
    if (t == "true") return Value::boolean(true);
    if (t == "false") return Value::boolean(false);
    if (std::optional<Value> integer = read_yaml_integer(t)) return std::move(*integer);
    if (std::optional<double> x = parse_float_text(t)) {
        if (std::isfinite(*x)) return make_number_from_f64(*x);
        return Value::string(t);
    }
    if (std::optional<std::string> decoded = decode_quoted(t))
        return Value::string(std::move(*decoded));
    // Quotes go only as a pair around the whole text; a quote at one end
    // alone is part of the text (say "hi", 27").
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        t = t.substr(1, t.size() - 2);
    return Value::string(t);
}

EvalResult<Value> parse_yaml(std::string_view text) {
    // A byte-order mark is not part of the first key or scalar.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    LORVEX_TRY(std::vector<YamlLine> lines, split_yaml_lines(text));
    return YamlParser(text, std::move(lines)).parse();
}

}  // namespace lorvex
