// The text forms of a value and the total order of the sorting built-ins.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "core/temporal_equality.hpp"
#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"
#include "core/periods.hpp"
#include "core/scope.hpp"

namespace lorvex {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// How one text form writes containers and scalars. The walk itself is
// iterative, so a value nested far deeper than the stack allows still prints.
struct TextStyle {
    std::string_view array_open, array_close, object_open, object_close;
    std::string_view separator, key_separator;
    bool sort_keys;
    // Whether an object with repeated keys shows its pairs rather than its marker.
    bool show_pairs;
    // How the pairs show a repeated XML element.
    XmlLists lists;
    // Whether a marker that stands for a scalar (a date, period, binary or
    // non-finite number) and a metadata wrapper show as what they stand for.
    bool markers_as_values;
    // Whether values are compared as a script sees them (`script_face`):
    // dates as their literals, metadata looked through, other markers kept.
    bool faces;
    void (*write_key)(std::string&, std::string_view);
    void (*write_scalar)(std::string&, const Value&);
    // Whether a non-finite number shows as a Number of its word rather than null.
    bool nonfinite_as_number = false;
    // What a function shows as, when not its stored parts: a message names
    // its kind and never its captured scope.
    std::string_view function_text = {};
    // Whether a duration writes its length, as equality reads it.
    bool durations_by_length = false;
};

// The scalar a marker stands for: a date, time or period as its ISO text, a
// binary as its bytes read as UTF-8, a non-finite number as null (or as a
// Number of its word, for messages).
std::optional<Value> marker_scalar(const Value& v, bool nonfinite_as_number = false) {
    if (!v.as_object().may_hold_reserved_keys()) return std::nullopt;
    const Value* kind = v.get(kTemporalKey);
    const Value* text = v.get("value");
    if (kind && kind->is_string() && text && text->is_string()) return *text;
    if (auto period = read_period_value(v)) return Value::string(render_period_iso_text(*period));
    if (auto name = read_xml_key_name(v)) return Value::string(*name);
    if (v.as_object().size() != 1) return std::nullopt;
    if (v.has(kBinaryKey)) {
        auto bytes = to_binary_bytes(v);
        return Value::string(bytes ? decode_utf8_lossy(*bytes) : std::string());
    }
    if (auto word = read_nonfinite(v)) return nonfinite_as_number ? Value::number(*word) : Value::null();
    return std::nullopt;
}

// False, with the text left partial, once the text passes `limit` bytes.
bool append_styled(std::string& out, const Value& root, const TextStyle& style,
                   std::size_t limit = SIZE_MAX) {
    // An object is written as the pairs a script sees (repeated keys again
    // each time), never as its marker.
    struct Frame {
        const Value* container;
        ObjectPairsView pairs;
        std::vector<std::size_t> sorted;  // only with sort_keys
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const Value& stored) {
        const Value& faced = style.faces ? script_face(stored) : stored;
        const Value& v = style.markers_as_values ? look_through_metadata(faced) : faced;
        std::optional<Value> scalar = style.markers_as_values && v.is_object()
                                          ? marker_scalar(v, style.nonfinite_as_number)
                                          : std::nullopt;
        std::optional<std::string> length =
            style.durations_by_length ? duration_equality_key(v) : std::nullopt;
        if (!style.function_text.empty() && is_function_value(v)) {
            out += style.function_text;
        } else if (length) {
            out += *length;
        } else if (scalar) {
            style.write_scalar(out, *scalar);
        } else if (v.is_array()) {
            out += style.array_open;
            stack.push_back({&v, ObjectPairsView(Value()), {}, 0});
        } else if (v.is_object()) {
            out += style.object_open;
            Frame frame{&v, style.show_pairs ? ObjectPairsView(v, style.lists) : ObjectPairsView::stored_entries(v),
                        {}, 0};
            if (style.sort_keys) {
                for (std::size_t i = 0; i < frame.pairs.size(); ++i) frame.sorted.push_back(i);
                const ObjectPairsView& pairs = frame.pairs;
                std::stable_sort(frame.sorted.begin(), frame.sorted.end(),
                                 [&](std::size_t a, std::size_t b) { return pairs[a].key < pairs[b].key; });
            }
            stack.push_back(std::move(frame));
        } else {
            style.write_scalar(out, v);
        }
    };
    enter(root);
    // A stopped run's caller gets the interruption, not this text.
    RunInterrupts interrupts;
    while (!stack.empty()) {
        if (out.size() > limit || !interrupts.keep_going()) [[unlikely]]
            return false;
        Frame& frame = stack.back();
        const Value& container = *frame.container;
        bool is_array = container.is_array();
        std::size_t size = is_array ? container.as_array().size() : frame.pairs.size();
        if (frame.next == size) {
            out += is_array ? style.array_close : style.object_close;
            stack.pop_back();
            continue;
        }
        if (frame.next > 0) out += style.separator;
        std::size_t i = frame.next++;
        // `frame` is not used past this point: entering may grow the stack.
        if (is_array) {
            enter(container.as_array()[i]);
        } else {
            ObjectPairsView::Pair entry = frame.pairs[style.sort_keys ? frame.sorted[i] : i];
            style.write_key(out, entry.key);
            out += style.key_separator;
            enter(entry.value);
        }
    }
    return out.size() <= limit;
}

void write_compact_scalar(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            out += "null";
            return;
        case ValueKind::Boolean:
            out += v.as_bool() ? "true" : "false";
            return;
        case ValueKind::Number:
            out += v.text();
            return;
        default:
            append_json_string(out, v.text());
            return;
    }
}

void write_raw_key(std::string& out, std::string_view key) { out += key; }

// Objects as they are stored, markers included.
constexpr TextStyle kCompactJson{"[", "]", "{", "}", ",", ":", false, false, XmlLists::AsValues, false,
                                 false, append_json_string, write_compact_scalar};
// The text a script sees: repeated keys written again each time, a repeated
// XML element and the markers as the compact JSON writer writes them.
constexpr TextStyle kCompactText{"[", "]", "{", "}", ",", ":", false, true, XmlLists::Items, true,
                                 false, append_json_string, write_compact_scalar};
// Keys sorted and bare, so equal values share one text whatever their order.
constexpr TextStyle kCanonical{"[", "]", "{", "}", ",", ":", true, true, XmlLists::Items, false, true,
                               write_raw_key, write_compact_scalar};

constexpr std::size_t kShortKeyBytes = 256;

// A date or time as one text for all its spellings, bare, so no quoted text
// shares it.
void write_equality_scalar(std::string& out, const Value& v) {
    if (v.is_string())
        if (auto key = temporal_equality_key(v.text())) {
            out += *key;
            return;
        }
    write_compact_scalar(out, v);
}

// The canonical text, dates and times written as what they name: equal
// values, as `==` tells them, share one text.
constexpr TextStyle kEqualityKey{"[", "]", "{", "}", ",", ":",
                                 true, true, XmlLists::Items, false, true, write_raw_key,
                                 write_equality_scalar, false, {}, true};

// Characters that a quoted diagnostic text shows as \u{...}: not printable,
// or extending the preceding character.
bool needs_unicode_escape(char32_t c) {
    if (c == ' ') return false;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return false;
    }
}

void append_quoted_diagnostic(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (needs_unicode_escape(c)) {
            out += "\\u{";
            char hex[8];
            int n = 0;
            std::uint32_t code = c;
            do {
                hex[n++] = kHexDigits[code & 0xF];
                code >>= 4;
            } while (code);
            while (n) out += hex[--n];
            out += '}';
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    out += '"';
}

void write_diagnostic_scalar(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            out += "Null";
            return;
        case ValueKind::Boolean:
            out += v.as_bool() ? "Bool(true)" : "Bool(false)";
            return;
        case ValueKind::Number:
            out += "Number(";
            out += v.text();
            out += ')';
            return;
        default:
            out += "String(";
            append_quoted_diagnostic(out, v.text());
            out += ')';
            return;
    }
}

// Messages show a value as a script sees it: markers as what they stand for.
constexpr TextStyle kDiagnostic{"Array [", "]", "Object {", "}", ", ", ": ", false, true, XmlLists::Items, true,
                                false, append_quoted_diagnostic, write_diagnostic_scalar, true, "Function"};

}  // namespace

// A lower bound of the length of the compact JSON text, found without writing
// it. Each shared node is measured once, so a value that doubles by sharing
// (`[x, x]` again and again) is refused at once; strings count without their
// escapes, and the writer's own check covers what that misses. Stops once the
// count passes `limit`.
namespace {

// `key_extra`: the bytes around each key beyond its own (quotes and colon).
std::size_t json_size_floor(const Value& root, std::size_t limit, std::size_t key_extra) {
    auto scalar_size = [](const Value& v) -> std::size_t {
        switch (v.kind()) {
            case ValueKind::Null:
            case ValueKind::Boolean:
                return 4;
            case ValueKind::Number:
                return v.text().size();
            default:
                return v.text().size() + 2;
        }
    };
    auto is_container = [](const Value& v) { return v.is_array() || v.is_object(); };
    // A metadata wrapper may be written as its value, and a marker as the
    // scalar it stands for: both are shorter.
    auto marker_size = [&](const Value& v) -> std::optional<std::size_t> {
        if (!v.is_object()) return std::nullopt;
        auto scalar = marker_scalar(v);
        return scalar ? std::optional(scalar_size(*scalar)) : std::nullopt;
    };
    const Value& top = look_through_metadata(root);
    if (auto size = marker_size(top)) return *size;
    if (!is_container(top)) return scalar_size(top);
    struct Frame {
        const Value* container;
        std::size_t next;
        std::size_t size;
        ObjectPairsView pairs;
    };
    std::unordered_map<const void*, std::size_t> measured;
    std::vector<Frame> stack{{&top, 0, 2, ObjectPairsView(top, XmlLists::Items)}};
    RunInterrupts interrupts;
    while (true) {
        // A stopped run's caller gets the interruption, not this size.
        if (!interrupts.keep_going()) [[unlikely]]
            return limit + 1;
        Frame& frame = stack.back();
        const Value& container = *frame.container;
        bool is_array = container.is_array();
        std::size_t count = is_array ? container.as_array().size() : frame.pairs.size();
        if (frame.size > limit || frame.next == count) {
            std::size_t done = frame.size;
            if (done <= limit && container.node_identity())
                measured.emplace(container.node_identity(), done);
            stack.pop_back();
            if (stack.empty()) return done;
            stack.back().size += done;
            continue;
        }
        std::size_t i = frame.next++;
        if (i > 0) frame.size += 1;
        const Value* child;
        if (is_array) {
            child = &container.as_array()[i];
        } else {
            ObjectPairsView::Pair entry = frame.pairs[i];
            frame.size += entry.key.size() + key_extra;
            child = &entry.value;
        }
        child = &look_through_metadata(*child);
        if (auto size = marker_size(*child)) {
            frame.size += *size;
            continue;
        }
        if (!is_container(*child)) {
            frame.size += scalar_size(*child);
            continue;
        }
        if (const void* node = child->node_identity()) {
            if (auto found = measured.find(node); found != measured.end()) {
                frame.size += found->second;
                continue;
            }
        }
        // `frame` is not used past this point: the push may move it.
        stack.push_back({child, 0, 2, ObjectPairsView(*child, XmlLists::Items)});
    }
}

}  // namespace

std::size_t compact_json_size_floor(const Value& root, std::size_t limit) {
    return json_size_floor(root, limit, 3);
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 0xF];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

void append_compact_json(std::string& out, const Value& v) { append_styled(out, v, kCompactJson); }

std::string to_compact_json(const Value& v) {
    std::string out;
    append_compact_json(out, v);
    return out;
}

namespace {

std::string compact_text(const Value& v) {
    std::string out;
    append_styled(out, v, kCompactText);
    return out;
}

// The text a marker that stands for a scalar shows inside a string
// (`marker_scalar`), never the marker object that carries it; a non-finite
// number keeps its object text.
std::optional<std::string> marker_text(const Value& v) {
    if (!v.is_object() || read_nonfinite(v)) return std::nullopt;
    std::optional<Value> scalar = marker_scalar(v);
    if (!scalar) return std::nullopt;
    return std::string(scalar->text());
}

}  // namespace

// A Number's text for a non-finite one: the words a JVM script sees, never the
// null that JSON output has to write in its place.
std::string nonfinite_number_text(std::string_view word) {
    if (word == "nan") return "NaN";
    return word.starts_with('-') ? "-Infinity" : "Infinity";
}

bool is_scalar_marker(const Value& v) {
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return false;
    return read_temporal_marker_text(v) != nullptr || !is_script_object(v);
}

std::optional<Value> scalar_marker_face(const Value& v) {
    if (!is_scalar_marker(v) || read_nonfinite(v)) return std::nullopt;
    return marker_scalar(v);
}

std::string to_text(const Value& v) {
    const Value& inner = look_through_metadata(v);
    if (auto text = marker_text(inner)) return std::move(*text);
    if (auto word = read_nonfinite(inner)) return nonfinite_number_text(*word);
    switch (inner.kind()) {
        case ValueKind::Null:
            return {};
        case ValueKind::Boolean:
            return inner.as_bool() ? "true" : "false";
        case ValueKind::Number:
        case ValueKind::String:
            return std::string(inner.text());
        default:
            return compact_text(inner);
    }
}

std::unexpected<EvalError> value_text_too_large() {
    return unsupported("text of a value exceeds " + std::to_string(kMaxValueTextBytes) + " bytes");
}

EvalResult<std::string> to_compact_json_within_bound(const Value& v) {
    std::size_t floor = compact_json_size_floor(v, kMaxValueTextBytes);
    if (floor > kMaxValueTextBytes) return value_text_too_large();
    std::string out;
    out.reserve(floor);
    if (!append_styled(out, v, kCompactText, kMaxValueTextBytes)) return value_text_too_large();
    return out;
}

EvalResult<std::string> to_text_within_bound(const Value& v) {
    const Value& inner = look_through_metadata(v);
    // A function has no text a script could build from it.
    if (inner.is_array() || inner.is_object()) LORVEX_CHECK(refuse_function_values(inner));
    if ((!inner.is_array() && !inner.is_object()) || marker_text(inner) || read_nonfinite(inner))
        return to_text(v);
    return to_compact_json_within_bound(inner);
}

EvalResult<TextWithinBound> TextWithinBound::of_other(const Value& v) {
    TextWithinBound text;
    const Value& inner = look_through_metadata(v);
    if (inner.is_string() || inner.is_number()) {
        text.borrowed_ = inner.text();
        return text;
    }
    LORVEX_TRY(text.owned_, to_text_within_bound(v));
    text.owns_ = true;
    return text;
}

EvalResult<std::string> to_group_key_text_within_bound(const Value& stored) {
    const Value& v = script_face(stored);
    if ((!v.is_array() && !v.is_object()) || scalar_marker_face(v) || read_nonfinite(v))
        return to_group_key_text(v);
    LORVEX_CHECK(refuse_function_values(v));
    return to_compact_json_within_bound(v);
}

std::string to_group_key_text(const Value& stored) {
    const Value& v = script_face(stored);
    if (v.is_null()) return "None";
    if (v.is_number() || v.is_string()) return std::string(v.text());
    // A period or binary groups by its text, as a date does.
    if (std::optional<Value> face = scalar_marker_face(v)) return std::string(face->text());
    if (auto word = read_nonfinite(v)) return nonfinite_number_text(*word);
    return compact_text(v);
}

std::string to_canonical_text(const Value& v) {
    std::string out;
    append_styled(out, v, kCanonical);
    return out;
}

EvalResult<std::string> to_canonical_text_within_bound(const Value& v) {
    std::size_t floor = json_size_floor(v, kMaxValueTextBytes, 1);
    if (floor > kMaxValueTextBytes) return value_text_too_large();
    std::string out;
    out.reserve(floor);
    if (!append_styled(out, v, kCanonical, kMaxValueTextBytes)) return value_text_too_large();
    return out;
}

// Whether no byte is a control, a quote or a backslash; eight at a time.
bool needs_no_escape(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (escaped_byte_bits(w)) return false;
    }
    // The rest padded with a byte that needs none.
    std::uint64_t w = 'a' * 0x0101010101010101ULL;
    std::memcpy(&w, text.data() + i, text.size() - i);
    return escaped_byte_bits(w) == 0;
}

EvalResult<void> write_equality_key_text_within_bound(const Value& v, std::string& out) {
    out.clear();
    // The common key, a short String that names no date and needs no escape,
    // is its text in quotes: written at once, without measuring it first.
    if (v.is_string() && v.text().size() <= kShortKeyBytes) {
        std::string_view text = v.text();
        if (auto key = temporal_equality_key(text)) {
            out = std::move(*key);
            return {};
        }
        if (needs_no_escape(text)) {
            out.resize(text.size() + 2);
            out.front() = '"';
            text.copy(out.data() + 1, text.size());
            out.back() = '"';
            return {};
        }
    }
    std::size_t floor = json_size_floor(v, kMaxValueTextBytes, 1);
    if (floor > kMaxValueTextBytes) return value_text_too_large();
    out.reserve(floor);
    // A scalar has no face, marker or metadata to look through, and writing
    // it alone meets no bound past its floor: distinctBy and the like ask
    // this per item, mostly of Strings and Numbers.
    if (!v.is_array() && !v.is_object()) {
        write_equality_scalar(out, v);
        return {};
    }
    if (!append_styled(out, v, kEqualityKey, kMaxValueTextBytes)) return value_text_too_large();
    return {};
}

EvalResult<std::string> to_equality_key_text_within_bound(const Value& v) {
    std::string out;
    LORVEX_CHECK(write_equality_key_text_within_bound(v, out));
    return out;
}

// Only messages show this text, so past the bound it is cut short instead of
// failing the message itself.
std::string to_diagnostic_text(const Value& v) {
    std::string out;
    if ((v.is_array() || v.is_object()) &&
        compact_json_size_floor(v, kMaxValueTextBytes) > kMaxValueTextBytes)
        return (v.is_array() ? "Array [" : "Object {") + std::string("...") +
               (v.is_array() ? "]" : "}");
    if (!append_styled(out, v, kDiagnostic, kMaxValueTextBytes)) {
        std::size_t end = kMaxValueTextBytes;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out.resize(end);
        out += "...";
    }
    return out;
}

}  // namespace lorvex
