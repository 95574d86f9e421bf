// The XML writer: one compact line, walked with an explicit stack so that a
// value nested far deeper than the C++ stack allows is written all the same.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/scope.hpp"
#include "core/utf8.hpp"
#include "core/utf8_strict.hpp"
#include "formats/value_rebuild.hpp"
#include "formats/xml.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

bool is_name_start_char(char32_t c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_char(char32_t c) {
    return is_name_start_char(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool is_xml_name(std::string_view name) {
    if (name.empty() || !is_valid_utf8(name)) return false;
    std::size_t pos = 0;
    if (!is_name_start_char(decode_utf8(name, pos))) return false;
    while (pos < name.size())
        if (!is_name_char(decode_utf8(name, pos))) return false;
    return true;
}

constexpr std::string_view kXmlNamespaceUri = "http://www.w3.org/XML/1998/namespace";

struct ExpandedName {
    std::string_view uri;
    std::string_view local;
};

// The reader's "{uri}local" form of a namespaced name; none for a plain name.
std::optional<ExpandedName> split_expanded_name(std::string_view name) {
    if (!name.starts_with('{')) return std::nullopt;
    std::size_t close = name.find('}');
    if (close == std::string_view::npos) return std::nullopt;
    return ExpandedName{name.substr(1, close - 1), name.substr(close + 1)};
}

std::string quoted_name(std::string_view name) {
    std::string out;
    append_json_string(out, name);
    return out;
}

// The first character of `text` that XML 1.0 cannot hold (a control other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, or a byte that is
// no UTF-8), as its code point (the byte for a malformed one); none if all fit.
std::optional<char32_t> find_unwritable_char(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return byte;
            ++pos;
            continue;
        }
        Utf8Prefix prefix = read_utf8_prefix(text, pos);
        if (!prefix.complete) return byte;
        std::size_t at = pos;
        char32_t c = decode_utf8(text, at);
        if (c == 0xFFFE || c == 0xFFFF) return c;
        pos += prefix.length;
    }
    return std::nullopt;
}

// An XML name, or the reader's "{uri}local" form of one, whose URI an
// attribute value can hold: it is written escaped in the declaration.
bool is_writable_name(std::string_view name) {
    // A plain name is a local name or "prefix:local": no namespace-aware
    // reader takes a second colon or an empty part, and each part is a name
    // of its own (so a declared prefix, "xmlns:p", is one too).
    if (!name.starts_with('{')) {
        std::size_t colon = name.find(':');
        if (colon == std::string_view::npos) return is_xml_name(name);
        std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
        return is_xml_name(prefix) && is_xml_name(local) &&
               local.find(':') == std::string_view::npos;
    }
    std::optional<ExpandedName> expanded = split_expanded_name(name);
    return expanded && expanded->uri.find('{') == std::string_view::npos &&
           !find_unwritable_char(expanded->uri) && is_xml_name(expanded->local) &&
           expanded->local.find(':') == std::string_view::npos;
}

// Whether the namespace of the element for this value must be declared on its
// parent for the written text to read back to the same key and value: an
// element holding text (or null) that carries a declaration reads back as an
// object. So must that of a repeated element with such an item.
bool needs_declaration_on_parent(const Value& value) {
    auto holds_text = [](const Value& v) { return !v.is_object() && !v.is_array(); };
    if (const Array* items = read_xml_list(value)) return std::ranges::any_of(*items, holds_text);
    return holds_text(value);
}

// Line breaks and tabs in an attribute value, and a carriage return in text,
// are written as references: a reader normalises them when written raw.
void append_escaped_xml(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '\r':
                out += "&#13;";
                break;
            case '\n':
            case '\t':
                if (attribute) {
                    out += c == '\n' ? "&#10;" : "&#9;";
                    break;
                }
                out += c;
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    break;
                }
                out += c;
                break;
            default:
                out += c;
        }
    }
}

using ChildEntry = std::pair<std::string_view, const Value*>;

// The generated-looking prefixes ("ns" and more) that names in the value spell
// out themselves ("ns0:x", "@ns0:y", "@xmlns:ns0"): a generated prefix taking
// one of them would move those names into its namespace.
std::unordered_set<std::string> find_spelled_prefixes(std::string_view root_name, const Value& root) {
    std::unordered_set<std::string> spelled;
    auto note = [&](std::string_view name) {
        if (name.starts_with('@')) name.remove_prefix(1);
        if (name.starts_with("xmlns:")) name.remove_prefix(6);
        if (name.starts_with("ns")) spelled.emplace(name.substr(0, name.find(':')));
    };
    note(root_name);
    any_node(root, [&](const Value& node) {
        for (auto [key, value] : ObjectPairsView(node)) note(key);
        return false;
    });
    return spelled;
}

struct XmlTask {
    enum class Kind { Element, Close };
    Kind kind = Kind::Element;
    std::string_view name;
    const Value* value = nullptr;
    // Close of an object element: where its start tag's ">" stands, so that an
    // element whose text and children came out empty is turned self-closing.
    std::size_t gt_pos = std::string::npos;
    // Close: the namespace declarations in scope before the element opened.
    std::size_t scope_mark = 0;
};

class XmlWriter {
  public:
    explicit XmlWriter(std::string& out) : out_(out) {}

    EvalResult<void> run(std::string_view name, const Value& root) {
        root_name_ = name;
        root_ = &root;
        tasks_.push_back({XmlTask::Kind::Element, name, &root});
        while (!tasks_.empty()) {
            if (!interrupts_.keep_going()) [[unlikely]]
                return unsupported(std::string(kInterruptedMessage));
            XmlTask task = tasks_.back();
            tasks_.pop_back();
            if (task.kind == XmlTask::Kind::Close)
                close(task);
            else
                write(task.name, *task.value);
            if (error_) return std::unexpected(std::move(*error_));
            if (out_.size() > kMaxXmlOutputBytes)
                return unsupported("XML output exceeds " + std::to_string(kMaxXmlOutputBytes) +
                                   " bytes");
        }
        return {};
    }

  private:
    // Names and texts come from data: a name that is no XML name, or a
    // character XML cannot hold, would write other markup or a broken document.
    void fail(std::string message) {
        if (!error_) error_ = unsupported(std::move(message)).error();
    }

    // An attribute or text given an array or object writes its JSON text,
    // within the bound of every text built from a value.
    std::string bounded_text(const Value& value) {
        EvalResult<std::string> text = to_text_within_bound(value);
        if (text) return std::move(*text);
        if (!error_) error_ = std::move(text).error();
        return {};
    }

    bool check_name(std::string_view name, std::string_view what) {
        if (is_writable_name(name)) return true;
        fail("XML writer cannot write the " + std::string(what) + " name " + quoted_name(name));
        return false;
    }

    void append_text(std::string& out, std::string_view text, bool attribute,
                     std::string_view owner) {
        if (std::optional<char32_t> c = find_unwritable_char(text)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
            fail("XML writer cannot write the character " + std::string(code) + " in " +
                 (attribute ? "the attribute " : "the element ") + quoted_name(owner));
            return;
        }
        append_escaped_xml(out, text, attribute);
    }

    // Prefixes are numbered in order of first use of their URI. XML keeps the
    // prefix "xml" for its own namespace and lets no other prefix name it.
    std::string prefix_of(std::string_view uri) {
        if (uri == kXmlNamespaceUri) return "xml";
        auto [at, added] = prefixes_.try_emplace(uri);
        if (added) {
            // Looked for once, when a document first needs a prefix.
            if (!spelled_prefixes_) spelled_prefixes_ = find_spelled_prefixes(root_name_, *root_);
            do at->second = "ns" + std::to_string(next_prefix_++);
            while (spelled_prefixes_->contains(at->second));
        }
        return at->second;
    }

    // A namespaced name is written with the prefix of its URI; the empty URI
    // is that of unprefixed names under xmlns="".
    void append_name(std::string& out, std::string_view name) {
        std::optional<ExpandedName> expanded = split_expanded_name(name);
        if (!expanded) {
            out += name;
            return;
        }
        if (!expanded->uri.empty()) {
            out += prefix_of(expanded->uri);
            out += ':';
        }
        out += expanded->local;
    }

    // Declares the namespace of `name` on the element being opened unless an
    // enclosing element already did (or `again`), so the written text reads
    // back to the same "{uri}local" keys.
    void declare_namespace(std::string_view name, bool attribute, bool again = false) {
        std::optional<ExpandedName> expanded = split_expanded_name(name);
        if (!expanded) return;
        if (expanded->uri.empty() && attribute) {
            // Only a prefix puts an attribute in a namespace, and no prefix may name the empty URI.
            fail("XML writer cannot write the attribute name " + quoted_name(name));
            return;
        }
        declare_uri(expanded->uri, again);
    }

    // The empty URI is declared as the default namespace, xmlns="". Declared
    // `again`, a URI in scope is written once more and left in its scope.
    void declare_uri(std::string_view uri, bool again = false) {
        if (in_scope_.insert(uri).second)
            declared_.push_back(uri);
        else if (!again)
            return;
        out_ += " xmlns";
        if (!uri.empty()) {
            out_ += ':';
            out_ += prefix_of(uri);
        }
        out_ += "=\"";
        append_escaped_xml(out_, uri, true);
        out_ += '"';
    }

    // Declares on the element being opened the namespaces of the children that
    // need them there. A default namespace would also take the element's own
    // name if that is plain, and its plain children: the empty URI is left to
    // the child then.
    void declare_for_children(std::string_view name, const std::vector<ChildEntry>& children) {
        bool plain_child = false;
        bool empty_uri_needed = false;
        for (auto [key, value] : children) {
            std::optional<ExpandedName> expanded = split_expanded_name(key);
            if (!expanded) {
                plain_child = true;
                continue;
            }
            if (!is_writable_name(key) || !needs_declaration_on_parent(*value)) continue;
            if (expanded->uri.empty())
                empty_uri_needed = true;
            else
                declare_uri(expanded->uri);
        }
        if (empty_uri_needed && !plain_child && split_expanded_name(name)) declare_uri("");
    }

    // Ends the scope of the declarations made since `mark`.
    void leave_scope(std::size_t mark) {
        while (declared_.size() > mark) {
            in_scope_.erase(declared_.back());
            declared_.pop_back();
        }
    }

    // Writes "<" and the name with its declaration; the result is the scope
    // mark to leave when the element ends. An element whose object holds no
    // attribute and no child reads back as an object only by a declaration
    // of its own, so it gets one even where its namespace is in scope.
    std::size_t open(std::string_view name, bool declare_again = false) {
        std::size_t mark = declared_.size();
        if (!check_name(name, "element")) return mark;
        out_ += '<';
        append_name(out_, name);
        declare_namespace(name, false, declare_again);
        return mark;
    }

    void end_tag(std::string_view name) {
        out_ += "</";
        append_name(out_, name);
        out_ += '>';
    }

    void close(const XmlTask& task) {
        leave_scope(task.scope_mark);
        if (task.gt_pos != std::string::npos && out_.size() == task.gt_pos + 1) {
            out_.resize(task.gt_pos);
            out_ += " />";
            return;
        }
        end_tag(task.name);
    }

    void write(std::string_view name, const Value& value) {
        if (const Array* items = read_xml_list(value)) {
            // A long list answers Ctrl-C while its items are queued.
            for (auto it = items->rbegin(); it != items->rend() && interrupts_.keep_going(); ++it)
                tasks_.push_back({XmlTask::Kind::Element, name, &*it});
            return;
        }
        switch (value.kind()) {
            case ValueKind::Null:
                leave_scope(open(name));
                out_ += " />";
                return;
            case ValueKind::Array: {
                std::size_t mark = open(name);
                out_ += '>';
                tasks_.push_back({XmlTask::Kind::Close, name, nullptr, std::string::npos, mark});
                const Array& items = value.as_array();
                for (auto it = items.rbegin(); it != items.rend() && interrupts_.keep_going(); ++it)
                    tasks_.push_back({XmlTask::Kind::Element, "item", &*it});
                return;
            }
            case ValueKind::Object:
                write_object(name, value);
                return;
            default:
                leave_scope(open(name));
                out_ += '>';
                append_text(out_, to_text(value), false, name);
                end_tag(name);
        }
    }

    // Attributes in the start tag, then the text, then the children, whatever
    // the order of the keys. Repeated keys become repeated elements in pair
    // order; a start tag holds an attribute once, so a repeated one is
    // written with its first value, the one ".@name" selects.
    void write_object(std::string_view name, const Value& object) {
        const ObjectPairsView pairs(object, XmlLists::AsValues);
        bool text_only = true;
        for (auto pair : pairs)
            if (pair.key != "#text") {
                text_only = false;
                break;
            }
        std::size_t mark = open(name, text_only);
        std::string text;
        std::vector<ChildEntry> children;
        std::unordered_set<std::string_view> attributes;
        for (auto [key, value] : pairs) {
            if (!interrupts_.keep_going()) [[unlikely]]
                return;
            if (key.starts_with('@')) {
                if (pairs.is_marker() && !attributes.insert(key).second) continue;
                std::string_view attribute = key.substr(1);
                if (!check_name(attribute, "attribute")) return;
                declare_namespace(attribute, true);
                out_ += ' ';
                append_name(out_, attribute);
                out_ += "=\"";
                append_text(out_, bounded_text(value), true, attribute);
                out_ += '"';
            } else if (key == "#text" && value.is_array()) {
                // An array beside attributes is the element's content, as it
                // is without them: one "item" child per item.
                for (const Value& item : value.as_array()) children.emplace_back("item", &item);
            } else if (key == "#text") {
                append_text(text, bounded_text(value), false, name);
            } else {
                children.emplace_back(key, &value);
            }
        }
        declare_for_children(name, children);
        std::size_t gt_pos = out_.size();
        out_ += '>';
        out_ += text;
        tasks_.push_back({XmlTask::Kind::Close, name, nullptr,
                          text.empty() ? gt_pos : std::string::npos, mark});
        for (auto it = children.rbegin(); it != children.rend() && interrupts_.keep_going(); ++it)
            tasks_.push_back({XmlTask::Kind::Element, it->first, it->second});
    }

    std::string& out_;
    std::vector<XmlTask> tasks_;
    std::unordered_map<std::string_view, std::string> prefixes_;
    std::size_t next_prefix_ = 0;
    std::optional<std::unordered_set<std::string>> spelled_prefixes_;
    RunInterrupts interrupts_;
    std::string_view root_name_;
    const Value* root_ = nullptr;
    // The URIs declared by the open elements, in order, and as a set.
    std::vector<std::string_view> declared_;
    std::unordered_set<std::string_view> in_scope_;
    std::optional<EvalError> error_;
};

}  // namespace

EvalResult<std::string> write_xml_element(std::string_view name, const Value& value) {
    std::string out;
    LORVEX_CHECK(XmlWriter(out).run(name, value));
    return out;
}

}  // namespace lorvex
