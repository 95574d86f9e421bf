// The XML reader: a small recursive-descent parser over the text that
// resolves namespaces and makes xsi:nil elements null as it reads. There is no
// DTD processing at all, so no entity can expand into more text or reach a
// file or the network; nesting is bounded by kMaxXmlDepth.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/scope.hpp"
#include "core/shared_texts.hpp"
#include "core/stack_guard.hpp"
#include "core/utf8.hpp"
#include "formats/xml.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;
// An element's children under their resolved names, in document order; the
// values apart, so that a stopped read frees them as one value (the root's
// may be millions).
struct Children {
    std::vector<Key> keys;
    Array values;
    FreedAsOne<Array> values_freed{values};
    bool empty() const { return keys.empty(); }
};

struct XmlCursor {
    std::string_view text;
    std::size_t pos = 0;
    std::optional<Value> doc_type;
    // Element and attribute names repeat from record to record.
    KeyTable keys;
    // The namespaces declared by the elements being read.
    std::vector<std::pair<std::string, std::string>> bindings;
    RunCount count;
    // Nodes are carved from its arena, so a document frees block by block.
    LeafTable leaves;

    bool at_end() const { return pos >= text.size(); }
    std::string_view rest() const { return text.substr(pos); }
    bool starts_with(std::string_view s) const { return rest().starts_with(s); }
};

void skip_xml_whitespace(XmlCursor& cur) {
    while (!cur.at_end()) {
        std::size_t n = whitespace_length_at(cur.text, cur.pos);
        if (n == 0) break;
        cur.pos += n;
    }
}

bool is_name_end(std::string_view text, std::size_t pos) {
    switch (text[pos]) {
        case '/':
        case '<':
        case '=':
        case '>':
        case '?':
            return true;
        default:
            return whitespace_length_at(text, pos) != 0;
    }
}

std::string_view read_xml_name(XmlCursor& cur) {
    std::size_t start = cur.pos;
    while (!cur.at_end() && !is_name_end(cur.text, cur.pos)) ++cur.pos;
    return cur.text.substr(start, cur.pos - start);
}

bool consume_xml_gt(XmlCursor& cur) {
    if (cur.at_end() || cur.text[cur.pos] != '>') return false;
    ++cur.pos;
    return true;
}

bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int digit_value(char c, unsigned base) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

struct CharReference {
    char32_t code;
    std::size_t length;  // "&#" to ";" inclusive
};

// "&#digits;" or "&#xhex;" at the start of `text`; none when it is not one
// (it then stays as written, like any other unknown entity).
std::optional<CharReference> read_char_reference(std::string_view text) {
    if (!text.starts_with("&#")) return std::nullopt;
    unsigned base = text.substr(2).starts_with('x') ? 16 : 10;
    std::size_t i = base == 16 ? 3 : 2;
    std::size_t first = i;
    std::uint32_t code = 0;
    for (; i < text.size() && text[i] != ';'; ++i) {
        int digit = digit_value(text[i], base);
        if (digit < 0) return std::nullopt;
        // Past the last code point the value only has to stay out of range.
        code = std::min<std::uint32_t>(code * base + static_cast<std::uint32_t>(digit), 0x110000);
    }
    if (i == first || i == text.size()) return std::nullopt;
    return CharReference{static_cast<char32_t>(code), i + 1};
}

std::unexpected<EvalError> xml_error(std::string message) {
    return unplaced_parse_error(std::move(message));
}

// The five predefined entities and character references, in one
// left-to-right scan: the same result as replacing each in turn with "&amp;"
// last, so "&amp;lt;" gives "&lt;" and "&amp;#65;" gives "&#65;".
EvalResult<void> append_unescaped_xml(std::string& out, std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return {};
        }
        out.append(text.substr(i, amp - i));
        std::string_view rest = text.substr(amp);
        i = amp + 1;
        if (std::optional<CharReference> reference = read_char_reference(rest)) {
            if (!is_xml_char(reference->code))
                return xml_error("XML character reference " +
                                 std::string(rest.substr(0, reference->length)) +
                                 " names a character XML does not allow");
            append_utf8(out, reference->code);
            i = amp + reference->length;
            continue;
        }
        out += '&';
        for (const auto& [entity, replacement] : kEntities) {
            if (rest.starts_with(entity)) {
                out.back() = replacement;
                i = amp + entity.size();
                break;
            }
        }
    }
    return {};
}

EvalResult<std::string> unescape_xml_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    LORVEX_CHECK(append_unescaped_xml(out, text));
    return out;
}

std::vector<std::string_view> collect_quoted_literals(std::string_view body) {
    std::vector<std::string_view> literals;
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c != '"' && c != '\'') {
            ++i;
            continue;
        }
        std::size_t close = body.find(c, i + 1);
        if (close == std::string_view::npos) break;
        literals.push_back(body.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    return literals;
}

// The docType of one declaration, or none when it names no external identifier.
std::optional<Value> read_doc_type(std::string_view declaration) {
    std::string_view body = trim(declaration);
    body.remove_prefix(std::string_view("<!DOCTYPE").size());
    body = trim(body);
    if (body.ends_with('>')) body.remove_suffix(1);
    body = trim(body);
    std::vector<std::string_view> words = split_whitespace_words(body);
    if (words.size() < 2) return std::nullopt;
    std::vector<std::string_view> literals = collect_quoted_literals(body);
    ObjectMap doc_type;
    doc_type.insert("rootName", Value::string(words[0]));
    if (words[1] == "PUBLIC") {
        if (!literals.empty()) doc_type.insert("publicId", Value::string(literals[0]));
        if (literals.size() >= 2) doc_type.insert("systemId", Value::string(literals[1]));
    } else if (words[1] == "SYSTEM" && !literals.empty()) {
        doc_type.insert("systemId", Value::string(literals[0]));
    } else {
        return std::nullopt;
    }
    return Value::object(std::move(doc_type));
}

void skip_xml_prolog(XmlCursor& cur) {
    while (true) {
        skip_xml_whitespace(cur);
        std::string_view rest = cur.rest();
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            std::size_t close = rest.find("?>");
            if (close != std::string_view::npos) end = close + 2;
        } else if (rest.starts_with("<!--")) {
            std::size_t close = rest.find("-->");
            if (close != std::string_view::npos) end = close + 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            std::size_t close = rest.find('>', 9);
            if (close != std::string_view::npos) {
                end = close + 1;
                cur.doc_type = read_doc_type(rest.substr(0, end));
            }
        }
        if (end == std::string_view::npos) return;
        cur.pos += end;
    }
}

// Appends a child under its name: a name met again turns into a list marker.
void add_xml_child(ObjectMap& map, Key key, Value child, detail::NodeArena& arena) {
    // Asked read-only first: a map handed out for change is marked as one
    // that may hold lists, which only a repeated name makes true.
    if (!std::as_const(map).find(key)) {
        map.append_unique(std::move(key), std::move(child));
        return;
    }
    Value* existing = map.find(key);
    if (read_xml_list(*existing)) {
        existing->mutable_object().find(kXmlListKey)->mutable_array().push_back(std::move(child));
        return;
    }
    Array items;
    items.reserve(2);
    items.push_back(std::move(*existing));
    items.push_back(std::move(child));
    ObjectMap marker;
    marker.insert(std::string(kXmlListKey), Value::array(std::move(items), arena));
    *existing = Value::object(std::move(marker), arena);
}

// ---- Namespaces and nil ----------------------------------------------------

// Prefix to URI, innermost last; a lookup takes the last binding of a prefix.
using NamespaceBindings = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string_view> namespace_declaration(std::string_view attribute) {
    if (attribute == "xmlns") return std::string_view();
    if (attribute.starts_with("xmlns:")) return attribute.substr(6);
    return std::nullopt;
}

const std::string* find_binding(const NamespaceBindings& bindings, std::string_view prefix) {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->first == prefix) return &it->second;
    return nullptr;
}

// The key of an element or attribute name: "{uri}local" when its prefix (for
// an element, also the default namespace) is bound, "@" before an attribute's.
std::string resolve_name(std::string_view name, bool attribute, const NamespaceBindings& bindings) {
    std::size_t colon = name.find(':');
    const std::string* uri = nullptr;
    std::string_view local = name;
    if (bindings.empty()) {
        // Most documents declare nothing.
    } else if (colon != std::string_view::npos) {
        uri = find_binding(bindings, name.substr(0, colon));
        local = name.substr(colon + 1);
    } else if (!attribute) {
        uri = find_binding(bindings, "");
    }
    std::string resolved = attribute ? "@" : "";
    if (!uri) return resolved += name;
    resolved += '{';
    resolved += *uri;
    resolved += '}';
    resolved += local;
    return resolved;
}

// An element holding only attributes (and blank text) with a nil attribute
// of "true", whatever its prefix or namespace.
bool is_nil_element(const ObjectMap& map) {
    bool nil = false;
    for (const auto& [key, value] : map) {
        if (key == "#text") {
            if (!trim(to_text(value)).empty()) return false;
            continue;
        }
        if (!key.starts_with('@')) return false;
        if (to_local_name(key) == "nil" && to_text(value) == "true") nil = true;
    }
    return nil;
}

// Names are resolved as the elements are read, with the declarations in
// force there (an element's own apply to its own name): children meet under
// their resolved names, in document order, so one written name may stand
// for several and two for one. Declarations leave no key; an element that
// carried only declarations is still an object.
// The root's children may be millions: placing them answers Ctrl-C too.
EvalResult<Value> make_xml_element_value(const Attributes& attributes, Children& children,
                                         std::string_view text, XmlCursor& cur) {
    std::string_view trimmed = trim(text);
    if (attributes.empty() && children.empty()) return cur.leaves.string(trimmed);
    ObjectMap map;
    FreedAsOne map_freed(map);
    RunInterrupts interrupts;
    for (const auto& [name, value] : attributes)
        if (!namespace_declaration(name))
            map.insert(cur.keys.intern(resolve_name(name, true, cur.bindings)),
                       cur.leaves.string(value));
    for (std::size_t i = 0; i < children.keys.size(); ++i) {
        if (!interrupts.keep_going()) [[unlikely]]
            return unsupported(std::string(kInterruptedMessage));
        add_xml_child(map, std::move(children.keys[i]), std::move(children.values[i]),
                      cur.leaves.arena());
    }
    if (!trimmed.empty()) map.insert("#text", cur.leaves.string(trimmed));
    if (is_nil_element(map)) return Value::null();
    return Value::object(std::move(map), cur.leaves.arena());
}

// Reads one attribute at the cursor into `attributes`.
EvalResult<void> parse_xml_attribute(XmlCursor& cur, Attributes& attributes) {
    if (!cur.count.add(1)) [[unlikely]]
        return fail(cur.count.error());
    std::string_view name = read_xml_name(cur);
    if (name.empty()) return xml_error("expected XML name");
    skip_xml_whitespace(cur);
    if (cur.at_end() || cur.text[cur.pos] != '=')
        return xml_error("expected value for XML attribute " + std::string(name));
    ++cur.pos;
    skip_xml_whitespace(cur);
    if (cur.at_end() || (cur.text[cur.pos] != '"' && cur.text[cur.pos] != '\''))
        return xml_error("expected XML attribute quote");
    char quote = cur.text[cur.pos];
    std::size_t close = cur.text.find(quote, cur.pos + 1);
    if (close == std::string_view::npos) return xml_error("unterminated XML attribute");
    LORVEX_TRY(std::string value,
               unescape_xml_entities(cur.text.substr(cur.pos + 1, close - cur.pos - 1)));
    attributes.emplace_back(std::string(name), std::move(value));
    cur.pos = close + 1;
    return {};
}

// One element: its resolved name and value.
EvalResult<std::pair<Key, Value>> parse_xml_element(XmlCursor& cur, std::size_t depth) {
    if (cur.at_end() || cur.text[cur.pos] != '<') return xml_error("expected XML element");
    if (depth >= kMaxXmlDepth)
        return xml_error("XML elements nested deeper than " + std::to_string(kMaxXmlDepth) +
                         " levels");
    // A thread with a small stack meets its end first.
    if (!stack_room_left()) return xml_error("XML elements nested too deeply");
    if (!cur.count.add(1)) [[unlikely]]
        return fail(cur.count.error());
    ++cur.pos;
    if (!cur.at_end() && cur.text[cur.pos] == '/') return xml_error("unexpected XML closing tag");
    std::string name(read_xml_name(cur));
    if (name.empty()) return xml_error("expected XML name");

    Attributes attributes;
    bool empty_element = false;
    while (true) {
        skip_xml_whitespace(cur);
        if (cur.starts_with("/>")) {
            cur.pos += 2;
            empty_element = true;
            break;
        }
        if (consume_xml_gt(cur)) break;
        LORVEX_CHECK(parse_xml_attribute(cur, attributes));
    }
    std::size_t scope_mark = cur.bindings.size();
    for (const auto& [attribute, value] : attributes)
        if (auto prefix = namespace_declaration(attribute)) cur.bindings.emplace_back(*prefix, value);

    Children children;
    std::string text;
    while (!empty_element) {
        if (cur.at_end()) return xml_error("unclosed XML tag " + name);
        if (cur.starts_with("</")) break;
        if (cur.starts_with("<!--")) {
            std::size_t close = cur.rest().find("-->");
            if (close == std::string_view::npos) return xml_error("unterminated XML comment");
            cur.pos += close + 3;
        } else if (cur.starts_with("<![CDATA[")) {
            std::size_t close = cur.rest().find("]]>");
            if (close == std::string_view::npos) return xml_error("unterminated XML CDATA");
            text.append(cur.rest().substr(9, close - 9));
            cur.pos += close + 3;
        } else if (cur.text[cur.pos] == '<') {
            LORVEX_TRY(auto child, parse_xml_element(cur, depth + 1));
            children.keys.push_back(std::move(child.first));
            children.values.push_back(std::move(child.second));
        } else {
            std::size_t next = cur.text.find('<', cur.pos);
            if (next == std::string_view::npos) return xml_error("unclosed XML tag " + name);
            LORVEX_CHECK(append_unescaped_xml(text, cur.text.substr(cur.pos, next - cur.pos)));
            cur.pos = next;
        }
    }

    if (!empty_element) {
        cur.pos += 2;
        std::string_view closing = read_xml_name(cur);
        if (closing.empty()) return xml_error("expected XML name");
        skip_xml_whitespace(cur);
        if (!consume_xml_gt(cur))
            return xml_error("expected end of XML closing tag " + std::string(closing));
        if (closing != name)
            return xml_error("mismatched XML tag " + name + " closed by " + std::string(closing));
    }
    Key key = cur.keys.intern(resolve_name(name, false, cur.bindings));
    LORVEX_TRY(Value value, make_xml_element_value(attributes, children, text, cur));
    cur.bindings.resize(scope_mark);
    return std::pair{std::move(key), std::move(value)};
}

}  // namespace

// A reader error names the 1-based line the reader stopped on; a stopped
// run's does not, as its caller wants control back, not the place.
static std::unexpected<EvalError> at_cursor_line(EvalError error, const XmlCursor& cur) {
    if (error.message == kInterruptedMessage) return std::unexpected(std::move(error));
    std::string_view before = cur.text.substr(0, std::min(cur.pos, cur.text.size()));
    error.message += " at line " + std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
    return std::unexpected(std::move(error));
}

EvalResult<Value> read_xml(std::string_view text) {
    // Files saved by common editors begin with a byte-order mark, which is
    // no part of the document.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    XmlCursor cur{text, 0, std::nullopt, KeyTable(text.size()), {}, RunCount(),
                  LeafTable(text.size())};
    skip_xml_prolog(cur);
    EvalResult<std::pair<Key, Value>> parsed = parse_xml_element(cur, 0);
    if (!parsed) return at_cursor_line(std::move(parsed).error(), cur);
    auto root = std::move(*parsed);
    skip_xml_prolog(cur);
    if (!cur.at_end()) return at_cursor_line(xml_error("trailing XML content").error(), cur);
    ObjectMap document;
    document.insert(std::move(root.first), std::move(root.second));
    Value resolved = Value::object(std::move(document));
    if (cur.doc_type) {
        ObjectMap metadata;
        metadata.insert("docType", std::move(*cur.doc_type));
        return wrap_with_metadata(std::move(resolved), Value::object(std::move(metadata)));
    }
    return resolved;
}

}  // namespace lorvex
