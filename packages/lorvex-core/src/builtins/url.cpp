// The URL module (parseURI, decodeURI, encodeURI, encodeURIComponent,
// compose), docTypeAsString and the one-argument selectors field and index.
#include <string>

#include "builtins/debug_text.hpp"
#include "builtins/library.hpp"
#include "builtins/text.hpp"

namespace lorvex {

namespace {

bool is_unreserved(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // Letters, digits and these nine marks pass through percent_encode unescaped in both modes.
    return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_uri_reserved(unsigned char c) {
    // encodeURI keeps these literal while encodeURIComponent escapes them; '#' and '+' are absent,
    // so both modes escape them.
    return std::string_view("$&,/:;=?@").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so each byte of a multibyte UTF-8 character is escaped separately: "é" (C3
// A9) becomes "%C3%A9", and a space becomes "%20".
std::string percent_encode(std::string_view text, bool component) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || (!component && is_uri_reserved(c))) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first and the digits are uppercase; for example '/' (0x2F) in
            // component mode becomes "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The -1 lets decode_uri tell a non-hex character from a digit worth 0.
    return -1;
}

// The UTF-8 check of decoded bytes, reporting the first bad sequence.
EvalResult<void> check_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // Leads C0, C1 and F5 to FF get length 0 and fail at once, since they would start only
        // overlong sequences or code points above U+10FFFF.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF                 ? 3
                             : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                                            : 0;
        auto invalid = [&](std::size_t n) {
            return unplaced_parse_error("invalid utf-8 sequence of " + std::to_string(n) +
                                        " bytes from index " + std::to_string(i));
        };
        if (length == 0) return invalid(1);
        for (std::size_t k = 1; k < length; ++k) {
            // A sequence cut off by the end of the bytes is reported apart from a bad continuation
            // byte.
            if (i + k >= bytes.size())
                return unplaced_parse_error("incomplete utf-8 byte sequence from index " +
                                            std::to_string(i));
            auto c = static_cast<unsigned char>(bytes[i + k]);
            unsigned char low = 0x80, high = 0xBF;
            // Narrowing the second byte's range rules out overlong forms after E0 and F0, UTF-16
            // surrogates after ED and code points above U+10FFFF after F4.
            if (k == 1) {
                if (lead == 0xE0) low = 0xA0;
                if (lead == 0xED) high = 0x9F;
                if (lead == 0xF0) low = 0x90;
                if (lead == 0xF4) high = 0x8F;
            }
            if (c < low || c > high) return invalid(k);
        }
        i += length;
    }
    return {};
}

// The two characters after a "%", whole even when the escape's two bytes
// end inside a character.
std::string escape_shown(std::string_view text, std::size_t at) {
    std::size_t end = at;
    // Continuation bytes (10xxxxxx) after each of up to two characters are taken along, so "%zé"
    // shows "zé" rather than half a character.
    for (int n = 0; n < 2 && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(at, end - at));
}

EvalResult<Value> decode_uri(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' with fewer than two characters after it is copied as it is; for example "50%"
        // stays "50%".
        if (text[i] != '%' || i + 2 >= text.size()) {
            out += text[i];
            continue;
        }
        int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
        // A '+' in place of the high digit is accepted and read as 0, so "%+A" decodes to byte
        // 0x0A; a bad low digit, or any other bad high digit, is an error showing the escape.
        if (low < 0 || (high < 0 && text[i + 1] != '+'))
            return unplaced_parse_error("invalid percent escape %" + escape_shown(text, i + 1));
        // For example "%41" gives 4*16+1 = 65, 'A'; the step over both digits keeps them from
        // being copied again.
        out += static_cast<char>((high < 0 ? 0 : high) * 16 + low);
        i += 2;
    }
    // The check runs once after all decoding, because one character can be spread over several
    // escapes: "%C3%A9" passes while "%C3" alone is incomplete.
    LORVEX_CHECK(check_utf8(out));
    return Value::string(std::move(out));
}

// The host is what follows the user information (up to the last "@") and
// precedes a port; a bracketed IPv6 address is taken whole.
std::string_view authority_host(std::string_view authority) {
    // rfind means only the last "@" ends the user information; for example "u@x@host:80" gives
    // host "host".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        // Without a closing bracket, the whole rest, port included, is taken as the host.
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    // With no colon, find returns npos and the whole rest is the host.
    return authority.substr(0, authority.find(':'));
}

Value uri_record(std::string_view text) {
    ObjectMap record{{"isValid", Value::boolean(true)}, {"raw", Value::string(text)}};
    std::size_t marker = text.find("://");
    // Only "://" marks an absolute URI, so "mailto:x" has no scheme and is stored whole as a path;
    // isOpaque is false in both branches.
    if (marker == std::string_view::npos) {
        record.append_unique("isAbsolute", Value::boolean(false));
        record.append_unique("isOpaque", Value::boolean(false));
        record.append_unique("path", Value::string(text));
        return Value::object(std::move(record));
    }
    record.append_unique("scheme", Value::string(text.substr(0, marker)));
    record.append_unique("isAbsolute", Value::boolean(true));
    record.append_unique("isOpaque", Value::boolean(false));
    std::string_view rest = text.substr(marker + 3);
    std::optional<std::string_view> fragment, query;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // The path keeps its leading slash; with no slash it is empty and the whole rest is the
    // authority.
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    record.append_unique("host", Value::string(authority_host(authority)));
    record.append_unique("authority", Value::string(authority));
    record.append_unique("path", Value::string(path));
    // These keys appear only when their marker was found, as empty text when the marker ends the
    // string.
    if (fragment) record.append_unique("fragment", Value::string(*fragment));
    if (query) record.append_unique("query", Value::string(*query));
    return Value::object(std::move(record));
}

EvalResult<Value> doc_type_text(const Value& v) {
    if (!v.is_object()) return unsupported("docTypeAsString(" + to_debug_text(v) + ")");
    auto string_entry = [&](std::string_view key) -> std::optional<std::string> {
        const Value* entry = v.get(key);
        if (entry && entry->is_string()) return std::string(entry->text());
        return std::nullopt;
    };
    // A missing rootName gives an empty root, and a publicId without a systemId is dropped; for
    // example {rootName: "html", publicId: "P", systemId: "S"} gives "html PUBLIC P S".
    std::string root = string_entry("rootName").value_or("");
    std::optional<std::string> system = string_entry("systemId");
    std::optional<std::string> public_id = string_entry("publicId");
    if (system && public_id) return Value::string(root + " PUBLIC " + *public_id + " " + *system);
    if (system) return Value::string(root + " SYSTEM " + *system);
    return Value::string(std::move(root));
}

Value selector_descriptor(std::string_view kind, const Value& selector) {
    // Namespace is always null here, unlike make_selector_descriptor, which takes it as an
    // argument.
    return Value::object(ObjectMap{{"kind", Value::string(kind)},
                                   {"namespace", Value::null()},
                                   {"selector", selector}});
}

}  // namespace

EvalResult<Value> call_url_builtin(std::string_view name, const Value& v) {
    // The selectors and docTypeAsString take the value as it is; every other name first needs its
    // display text, so an array fails before any URL work.
    if (name == "field") return selector_descriptor("Object", v);
    if (name == "index") return selector_descriptor("Array", v);
    if (name == "docTypeAsString") return doc_type_text(v);
    LORVEX_TRY(std::string text, to_display_text(v));
    if (name == "parseURI") return uri_record(text);
    if (name == "decodeURI") return decode_uri(text);
    if (name == "encodeURI") return Value::string(percent_encode(text, false));
    if (name == "encodeURIComponent") return Value::string(percent_encode(text, true));
    return unsupported(std::string(name));
}

// Each part is followed by the substitution at the same index, and substitutions beyond the last
// part are dropped; for example parts ["a/", "?q="] with values ["x y"] give "a/x%20y?q=".
EvalResult<Value> call_url_compose(const Value& parts, const Value& values, const Scope& scope) {
    if (!parts.is_array()) return unsupported("compose(" + to_debug_text(parts) + ")");
    if (!values.is_array()) return unsupported("compose substitutions " + to_debug_text(values));
    const Array& substitutions = values.as_array();
    std::string out;
    std::size_t i = 0;
    for (const Value& part : parts.as_array()) {
        LORVEX_TRY(std::string part_text, to_display_text(part));
        out += part_text;
        if (i < substitutions.size()) {
            LORVEX_TRY(std::string text, to_display_text(substitutions[i]));
            // A substitution written "$(name)" is replaced by the text of that name's binding in
            // scope; an unbound name keeps its literal "$(name)" text. The size check keeps the
            // substr within range.
            if (text.size() >= 3 && text.starts_with("$(") && text.ends_with(')')) {
                if (const Value* bound = scope.find(std::string_view(text).substr(2, text.size() - 3))) {
                    LORVEX_TRY(text, to_text_within_bound(*bound));
                }
            }
            // Only substitutions are encoded, in component mode, while parts are copied as they
            // are.
            out += percent_encode(text, true);
        }
        ++i;
    }
    return Value::string(std::move(out));
}

namespace {

EvalResult<Value> builtin_url(CallContext& call) {
    return call_url_builtin(call.name(), call.arg(0));
}

EvalResult<Value> builtin_compose(CallContext& call) {
    return call_url_compose(call.arg(0), call.arg(1), call.scope());
}

}  // namespace

void register_url_builtins(BuiltinTable& table) {
    // These seven names share builtin_url, which dispatches on the called name; `field` with two
    // arguments is registered by register_type_descriptor_builtins instead.
    for (std::string_view name : {"field", "index", "parseURI", "decodeURI", "encodeURI",
                                  "encodeURIComponent", "docTypeAsString"})
        table.add(name, {1}, builtin_url);
    table.add("compose", {2}, builtin_compose);
}

}  // namespace lorvex
