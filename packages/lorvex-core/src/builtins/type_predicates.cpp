/*
 * Classifies type texts by their leading shape and answers the is…Type predicates from them, and
 * it also builds the small descriptor records behind `field`, `attr` and
 * `findDataFormatDescriptorByMime`. classify_type_text reduces a text to "Function", "Object",
 * "Literal" or its leading identifier, and call_type_predicate compares that result with the class
 * named in kClassPredicates. Predicates listed in kShapePredicates instead test the text's
 * structure directly. The registered built-ins isArrayType, isObjectType and isAttributeType work
 * on a value rather than on text, reading the kind of a tree path's last step through
 * is_tree_path_of_kind.
 */
#include "builtins/type_predicates.hpp"

#include <array>
#include <utility>

#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/value.hpp"
#include "builtins/reflection.hpp"

namespace lorvex {

namespace {

// Only ASCII counts, so the identifier scan in classify_type_text stops at the first byte of any
// multibyte UTF-8 character.
bool is_ascii_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A leading quote, either boolean keyword, or any text parse_float_text accepts makes a literal
// type; for example `'a'` and `true` are literals by the first two tests.
bool is_literal_type_text(std::string_view t) {
    if (t.starts_with('"') || t.starts_with('\'')) return true;
    if (t == "true" || t == "false") return true;
    return parse_float_text(t).has_value();
}

// Predicates answered by the class of the type text alone.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kClassPredicates{{
    {"isAnyType", "Any"},
    {"isKeyType", "Key"},
    {"isUriType", "Uri"},
    {"isDateType", "Date"},
    {"isNullType", "Null"},
    {"isTimeType", "Time"},
    {"isTypeType", "Type"},
    {"isRangeType", "Range"},
    {"isRegexType", "Regex"},
    {"isBinaryType", "Binary"},
    {"isNumberType", "Number"},
    {"isObjectType", "Object"},
    {"isPeriodType", "Period"},
    {"isStringType", "String"},
    {"isBooleanType", "Boolean"},
    {"isNothingType", "Nothing"},
    {"isDateTimeType", "DateTime"},
    {"isTimeZoneType", "TimeZone"},
    {"isLocalTimeType", "LocalTime"},
    {"isNamespaceType", "Namespace"},
    {"isLocalDateTimeType", "LocalDateTime"},
}};

// These six need a structural test of the text rather than its class; is_type_predicate_name
// accepts them alongside the 21 class predicates.
constexpr std::array<std::string_view, 6> kShapePredicates{
    "isArrayType",    "isUnionType",   "isIntersectionType",
    "isFunctionType", "isLiteralType", "isReferenceType",
};

}  // namespace

// The order of tests matters: "(a: Number) -> String" is a Function, "{a: String}" an Object, and
// "  Array<String>" trims and stops at '<' to give "Array". A text opening with any other non-word
// character, such as "(String)" with no arrow, yields the empty string.
std::string classify_type_text(std::string_view type) {
    std::string_view t = trim(type);
    if (t.starts_with('(') && t.find("->") != std::string_view::npos) return "Function";
    if (t.starts_with('{')) return "Object";
    if (is_literal_type_text(t)) return "Literal";
    std::size_t end = 0;
    while (end < t.size() && is_ascii_word_char(t[end])) ++end;
    return std::string(t.substr(0, end));
}

bool is_type_predicate_name(std::string_view name) {
    // Asked of every call with one argument: most names fail here at once.
    if (!name.starts_with("is") || !name.ends_with("Type")) return false;
    // Names must match a table entry exactly, so isAttributeType, though registered as a built-in
    // below, is no type predicate here.
    for (const auto& [predicate, _] : kClassPredicates)
        if (predicate == name) return true;
    for (std::string_view predicate : kShapePredicates)
        if (predicate == name) return true;
    return false;
}

bool call_type_predicate(std::string_view name, std::string_view type, const Scope& scope) {
    for (const auto& [predicate, type_class] : kClassPredicates)
        if (predicate == name) return classify_type_text(type) == type_class;
    // Only the leading text is tested, so any trimmed text that begins with "Array" answers true.
    if (name == "isArrayType") return trim_start(type).starts_with("Array");
    // Two or more top-level parts make a union; for example "String | Number" splits into 2 parts
    // and gives true.
    if (name == "isUnionType") return split_top_level(type, '|').size() >= 2;
    if (name == "isIntersectionType") return split_top_level(type, '&').size() >= 2;
    // Unlike classify_type_text, an arrow anywhere in the text counts, not only after a leading
    // parenthesis.
    if (name == "isFunctionType") return type.find("->") != std::string_view::npos;
    if (name == "isLiteralType") return is_literal_type_text(trim(type));
    // The scope is needed only here, because whether a name is a reference depends on the types
    // declared in it.
    if (name == "isReferenceType") return is_declared_type_name(type, scope);
    return false;
}

EvalResult<Value> make_selector_descriptor(std::string_view name, const Value& ns,
                                           const Value& selector) {
    std::string_view kind;
    // Any name other than these two is an unsupported call; the record's keys are appended in the
    // order kind, namespace, selector.
    if (name == "field") kind = "Object";
    else if (name == "attr") kind = "Attribute";
    else return unsupported(std::string(name));
    ObjectMap descriptor;
    descriptor.append_unique("kind", Value::string(kind));
    descriptor.append_unique("namespace", ns);
    descriptor.append_unique("selector", selector);
    return Value::object(std::move(descriptor));
}

Value find_data_format_descriptor(const Value& mime) {
    if (!mime.is_object()) return Value::null();
    // A missing or non-string entry reads as empty text, which matches none of the cases below.
    auto text_of = [&](std::string_view key) -> std::string_view {
        const Value* entry = mime.as_object().find(key);
        return entry && entry->is_string() ? std::string_view(entry->as_string()) : std::string_view();
    };
    std::string_view subtype = text_of("subtype");
    std::string_view name;
    std::string_view default_mime;
    // Only the text/plain case looks at "type"; the other subtypes match whatever the type is. For
    // example, {type: "application", subtype: "x-yaml"} gives name "yaml" and defaultMimeType
    // "application/yaml".
    if (subtype == "json") {
        name = "json", default_mime = "application/json";
    } else if (subtype == "xml") {
        name = "xml", default_mime = "application/xml";
    } else if (subtype == "csv") {
        name = "csv", default_mime = "application/csv";
    } else if (subtype == "yaml" || subtype == "x-yaml") {
        name = "yaml", default_mime = "application/yaml";
    } else if (text_of("type") == "text" && subtype == "plain") {
        name = "text/plain", default_mime = "text/plain";
    } else {
        return Value::null();
    }
    ObjectMap descriptor;
    descriptor.append_unique("name", Value::string(name));
    descriptor.append_unique("defaultMimeType", Value::string(default_mime));
    return Value::object(std::move(descriptor));
}

bool is_tree_path_of_kind(const Value& path, std::string_view kind) {
    // A non-array, an empty path, a last step that is no object, or a step without "kind" all
    // answer false.
    if (!path.is_array() || path.as_array().empty()) return false;
    const Value& last = path.as_array().back();
    if (!last.is_object()) return false;
    const Value* step_kind = last.as_object().find("kind");
    // A kind that cannot be made into text falls back to "", so it can only match an empty kind.
    return step_kind && to_text_within_bound(*step_kind).value_or("") == kind;
}

namespace {

EvalResult<Value> builtin_selector_descriptor(CallContext& call) {
    return make_selector_descriptor(call.name(), call.arg(0), call.arg(1));
}

EvalResult<Value> builtin_find_data_format_descriptor_by_mime(CallContext& call) {
    return find_data_format_descriptor(call.arg(0));
}

// isArrayType, isObjectType and isAttributeType on a value (for the first two,
// an argument that is no type text): the kind of a tree path's last step.
EvalResult<Value> builtin_tree_path_kind(CallContext& call) {
    // Any name other than the first two maps to ATTRIBUTE_TYPE; of the registered names, only
    // isAttributeType reaches it.
    std::string_view kind = call.name() == "isArrayType"    ? "ARRAY_TYPE"
                            : call.name() == "isObjectType" ? "OBJECT_TYPE"
                                                            : "ATTRIBUTE_TYPE";
    return Value::boolean(is_tree_path_of_kind(call.arg(0), kind));
}

}  // namespace

void register_type_descriptor_builtins(BuiltinTable& table) {
    // `field` and `attr` share one handler, which picks the kind from the called name.
    table.add("field", {2}, builtin_selector_descriptor);
    table.add("attr", {2}, builtin_selector_descriptor);
    table.add("findDataFormatDescriptorByMime", {1}, builtin_find_data_format_descriptor_by_mime);
    table.add("isArrayType", {1}, builtin_tree_path_kind);
    table.add("isObjectType", {1}, builtin_tree_path_kind);
    table.add("isAttributeType", {1}, builtin_tree_path_kind);
}

}  // namespace lorvex
