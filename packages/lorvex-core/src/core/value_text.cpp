// The text forms of a value and the total order of the sorting built-ins.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"
#include "time/periods.hpp"

namespace lorvex {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes each element of a range through `write`, `separator` between them.
template <class Range, class Write>
void append_joined(std::string& out, const Range& range, std::string_view separator, Write write) {
    bool first = true;
    for (const auto& element : range) {
        if (!first) out += separator;
        first = false;
        write(element);
    }
}

void append_canonical(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::Array: {
            out += '[';
            append_joined(out, v.as_array(), ",", [&](const Value& item) { append_canonical(out, item); });
            out += ']';
            return;
        }
        case ValueKind::Object: {
            const ObjectMap& map = v.as_object();
            std::vector<const ObjectMap::Entry*> sorted;
            sorted.reserve(map.size());
            for (const auto& entry : map) sorted.push_back(&entry);
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
            out += '{';
            append_joined(out, sorted, ",", [&](const ObjectMap::Entry* entry) {
                out += entry->first;
                out += ':';
                append_canonical(out, entry->second);
            });
            out += '}';
            return;
        }
        default:
            append_compact_json(out, v);
    }
}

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

void append_diagnostic(std::string& out, const Value& v) {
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
        case ValueKind::String:
            out += "String(";
            append_quoted_diagnostic(out, v.text());
            out += ')';
            return;
        case ValueKind::Array: {
            out += "Array [";
            append_joined(out, v.as_array(), ", ", [&](const Value& item) { append_diagnostic(out, item); });
            out += ']';
            return;
        }
        case ValueKind::Object: {
            out += "Object {";
            append_joined(out, v.as_object(), ", ", [&](const ObjectMap::Entry& entry) {
                append_quoted_diagnostic(out, entry.first);
                out += ": ";
                append_diagnostic(out, entry.second);
            });
            out += '}';
            return;
        }
    }
}

}  // namespace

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

void append_compact_json(std::string& out, const Value& v) {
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
        case ValueKind::String:
            append_json_string(out, v.text());
            return;
        case ValueKind::Array: {
            out += '[';
            append_joined(out, v.as_array(), ",", [&](const Value& item) { append_compact_json(out, item); });
            out += ']';
            return;
        }
        case ValueKind::Object: {
            out += '{';
            append_joined(out, v.as_object(), ",", [&](const ObjectMap::Entry& entry) {
                append_json_string(out, entry.first);
                out += ':';
                append_compact_json(out, entry.second);
            });
            out += '}';
            return;
        }
    }
}

std::string to_compact_json(const Value& v) {
    std::string out;
    append_compact_json(out, v);
    return out;
}

namespace {

// The text a date, time or period shows inside a string: its ISO form,
// never the marker object that carries it.
std::optional<std::string> temporal_text(const Value& v) {
    if (!v.is_object()) return std::nullopt;
    const Value* kind = v.get(kTemporalKey);
    const Value* text = v.get("value");
    if (kind && kind->is_string() && text && text->is_string()) return text->text();
    if (auto period = read_period_value(v)) return render_period_iso_text(*period);
    return std::nullopt;
}

}  // namespace

std::string to_text(const Value& v) {
    const Value& inner = look_through_metadata(v);
    if (auto text = temporal_text(inner)) return std::move(*text);
    switch (inner.kind()) {
        case ValueKind::Null:
            return {};
        case ValueKind::Boolean:
            return inner.as_bool() ? "true" : "false";
        case ValueKind::Number:
        case ValueKind::String:
            return inner.text();
        default:
            return to_compact_json(inner);
    }
}

std::string to_group_key_text(const Value& v) {
    if (v.is_null()) return "None";
    if (v.is_number() || v.is_string()) return v.text();
    return to_compact_json(v);
}

std::string to_canonical_text(const Value& v) {
    std::string out;
    append_canonical(out, v);
    return out;
}

std::string to_diagnostic_text(const Value& v) {
    std::string out;
    append_diagnostic(out, v);
    return out;
}

Ordering compare_values(const Value& a, const Value& b) {
    auto order = [](auto x, auto y) {
        return x < y ? Ordering::Less : (y < x ? Ordering::Greater : Ordering::Equal);
    };
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
            case ValueKind::Null:
                return Ordering::Equal;
            case ValueKind::Boolean:
                return order(a.as_bool(), b.as_bool());
            case ValueKind::Number: {
                auto x = number_to_f64(a.text());
                auto y = number_to_f64(b.text());
                if (!x || !y) return order(x.has_value(), y.has_value());
                return order(*x, *y);
            }
            case ValueKind::String:
                return order(std::string_view(a.text()), std::string_view(b.text()));
            default:
                break;
        }
    }
    return order(to_canonical_text(a), to_canonical_text(b));
}

}  // namespace lorvex
