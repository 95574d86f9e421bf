/*
 * Parses, renders and matches MIME types held as objects with type, subtype and parameters, and
 * registers fromString and isHandledBy. parse_mime_type splits the text at the first semicolon
 * into a type/subtype head and name=value parameters. It wraps the outcome in a success or error
 * record and does not fail. render_mime_type turns a record back into text, and is_mime_handled_by
 * compares two records with wildcards. Text conversion goes through to_text_within_bound, and its
 * errors propagate.
 */
#include "builtins/mime.hpp"

#include <string>

#include "builtins/library.hpp"
#include "core/utf8.hpp"

namespace lorvex {

namespace {

// Strips every leading and trailing double quote, not just one pair, so "\"a\"\"" gives a; inner
// quotes stay.
std::string_view strip_quotes(std::string_view text) {
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return text;
}

// A missing key gives an empty string; a present one is converted to text, which can fail.
EvalResult<std::string> entry_text(const Value& v, std::string_view key) {
    const Value* entry = v.get(key);
    if (!entry) return std::string();
    return to_text_within_bound(*entry);
}

}  // namespace

EvalResult<Value> parse_mime_type(const Value& v) {
    LORVEX_TRY(std::string whole, to_text_within_bound(v));
    std::string_view text = whole;
    // Only the first semicolon ends the head; with none, substr takes the whole text.
    std::size_t semicolon = text.find(';');
    std::string_view head = trim(text.substr(0, semicolon));
    std::size_t slash = head.find('/');
    // A head without a slash gives a failure record, not an error result.
    if (slash == std::string_view::npos) {
        ObjectMap error{{"message", Value::string("Unable to find a sub type in `" + whole + "`.")}};
        return Value::object(
            ObjectMap{{"success", Value::boolean(false)}, {"error", Value::object(std::move(error))}});
    }
    ObjectMap parameters;
    if (semicolon != std::string_view::npos) {
        std::string_view rest = text.substr(semicolon + 1);
        while (true) {
            std::size_t end = rest.find(';');
            std::string_view piece = trim(rest.substr(0, end));
            std::size_t equals = piece.find('=');
            // Empty pieces and pieces without '=' are skipped, so "a/b;;x;c=d" keeps only c.
            if (!piece.empty() && equals != std::string_view::npos)
                parameters.insert(std::string(trim(piece.substr(0, equals))),
                                  Value::string(strip_quotes(piece.substr(equals + 1))));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    // E.g. "text / plain ; charset=\"utf-8\"" gives type text, subtype plain and charset utf-8,
    // since each part is trimmed and the quotes stripped.
    ObjectMap record{{"type", Value::string(trim(head.substr(0, slash)))},
                     {"subtype", Value::string(trim(head.substr(slash + 1)))},
                     {"parameters", Value::object(std::move(parameters))}};
    return Value::object(
        ObjectMap{{"success", Value::boolean(true)}, {"result", Value::object(std::move(record))}});
}

EvalResult<Value> render_mime_type(const Value& v) {
    std::string type, subtype;
    if (v.is_object()) {
        LORVEX_TRY(type, entry_text(v, "type"));
        LORVEX_TRY(subtype, entry_text(v, "subtype"));
    }
    // Non-objects, and records missing type or subtype, render as the value's plain text.
    if (type.empty() || subtype.empty()) {
        LORVEX_TRY(std::string text, to_text_within_bound(v));
        return Value::string(std::move(text));
    }
    std::string out = type + "/" + subtype;
    // Values are appended unquoted, and the length is checked after each one against
    // kMaxValueTextBytes.
    if (const Value* parameters = v.get("parameters"); parameters && parameters->is_object())
        for (const auto& [name, value] : parameters->as_object()) {
            LORVEX_TRY(std::string text, to_text_within_bound(value));
            out += ";" + std::string(name) + "=" + text;
            if (out.size() > kMaxValueTextBytes)
                return unsupported("mime type text exceeds the text size limit");
        }
    return Value::string(std::move(out));
}

EvalResult<Value> is_mime_handled_by(const Value& handler, const Value& mime) {
    // A non-object on either side answers false, not an error.
    if (!handler.is_object() || !mime.is_object()) return Value::boolean(false);
    LORVEX_TRY(std::string handler_type, entry_text(handler, "type"));
    LORVEX_TRY(std::string handler_subtype, entry_text(handler, "subtype"));
    LORVEX_TRY(std::string type, entry_text(mime, "type"));
    LORVEX_TRY(std::string subtype, entry_text(mime, "subtype"));
    bool types_match = handler_type == "*" || handler_type == type;
    // "*+json" covers the subtype "ld+json" because that subtype ends with "+json".
    bool subtypes_match =
        handler_subtype == "*" || handler_subtype == subtype ||
        (handler_subtype.size() > 1 && handler_subtype.starts_with("*+") &&
         subtype.ends_with("+" + handler_subtype.substr(2)));
    return Value::boolean(types_match && subtypes_match);
}

namespace {

EvalResult<Value> builtin_fromString(CallContext& call) {
    return parse_mime_type(call.arg(0));
}

}  // namespace

void register_mime_builtins(BuiltinTable& table) {
    table.add("fromString", {1}, builtin_fromString);
    // The call form goes through the binary table, the same row that the infix word reaches.
    table.add("isHandledBy", {2}, builtin_binary_call);
}

void register_mime_binary_builtins(BinaryBuiltinTable& table) {
    table.add("isHandledBy", is_mime_handled_by);
}

}  // namespace lorvex
