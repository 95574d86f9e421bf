/*
 * Works out a type descriptor for a script body's result by reading its text, without evaluating
 * anything. infer peels one construct off the text at each level and recurses on the pieces: a
 * `default` split, the last top-level `+` or `++`, array and object literals, index access,
 * keywords, numbers, and payload or vars paths. InferInput carries the sample descriptors and a
 * running count of scanned text, and that count bounds the total work. Paths are folded segment by
 * segment through select_descriptor_member and select_descriptor_index, which both run
 * select_under to spread one question over Unions (and, for members, over Arrays) using an
 * explicit stack. Entry is through infer_expression_type, which refuses over-deep bracketing in
 * one linear pass before any recursion starts.
 */
#include "eval/inference.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/script.hpp"
#include "eval/selectors.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/engine.hpp"
#include "types/descriptors.hpp"

namespace lorvex {

namespace {

// Text that one inference may scan in all, summed over its levels: a long
// left-nested chain is rescanned at every level, so this bounds its time.
constexpr std::size_t kMaxScannedText = std::size_t{64} << 20;

// State shared by every level of one inference. The references point at the caller's descriptors
// and scope, so they must outlive the call. `scanned` sums the text sizes of all levels and is
// never reset.
struct InferInput {
    const Value& payload_type;
    const Value& vars_type;
    const Scope& scope;
    std::size_t scanned = 0;
};

// Declared ahead because the literal helpers below recurse back into it for each element and entry
// value.
EvalResult<Value> infer(std::string_view text, InferInput& in);

// Null both when the descriptor is not an object and when the key is absent, so callers test one
// pointer for both cases.
const Value* member_of(const Value& descriptor, std::string_view key) {
    if (!descriptor.is_object()) return nullptr;
    return descriptor.as_object().find(key);
}

// True only for a Boolean true; a missing or non-Boolean flag reads as false.
bool flag_of(const Value& descriptor, std::string_view key) {
    const Value* flag = member_of(descriptor, key);
    return flag && flag->is_bool() && flag->as_bool();
}

// "open" holding false; a descriptor without a Boolean there is not closed.
bool is_closed(const Value& descriptor) {
    const Value* open = member_of(descriptor, "open");
    return open && open->is_bool() && !open->as_bool();
}

// A missing member widens to Any rather than failing, so a partial descriptor still yields an
// answer.
Value member_or_any(const Value& descriptor, std::string_view key) {
    const Value* member = member_of(descriptor, key);
    return member ? *member : make_any_descriptor();
}

const ObjectMap* fields_of(const Value& descriptor) {
    const Value* fields = member_of(descriptor, "fields");
    return fields && fields->is_object() ? &fields->as_object() : nullptr;
}

// Empty when the field has no "type" member; select_index_of drops such fields from its union.
std::optional<Value> field_type_of(const Value& field) {
    const Value* type = member_of(field, "type");
    if (!type) return std::nullopt;
    return *type;
}

// The caller has already checked the outer brackets. Empty pieces are skipped, so `[1,]` has one
// element. The element type is the union of every item's type, e.g. `[1, "a"]` gives Array of
// Union(Number, String).
EvalResult<Value> infer_array_literal_type(std::string_view t, InferInput& in) {
    std::string_view inner = trim(t.substr(1, t.size() - 2));
    if (inner.empty()) return make_array_descriptor(make_any_descriptor());
    Array items;
    for (std::string_view piece : split_top_level(inner, ',')) {
        piece = trim(piece);
        if (piece.empty()) continue;
        LORVEX_TRY(Value item, infer(piece, in));
        items.push_back(std::move(item));
    }
    return make_array_descriptor(make_union_descriptor(std::move(items)));
}

// Whether an entry's key text is a field name (set into `name`) rather than
// a dynamic key.
EvalResult<bool> read_object_literal_key(std::string_view key, std::string& name) {
    // A parenthesised key is computed at run time, so the entry adds no named field.
    if (key.starts_with('(')) return false;
    // A quoted key is a field name unless it interpolates with `$(`, in which case its final text
    // is unknown until run time.
    LORVEX_TRY(std::optional<std::string> quoted, parse_string_literal(key));
    if (quoted) {
        if (quoted->find("$(") != std::string::npos) return false;
        name = std::move(*quoted);
        return true;
    }
    if (!is_identifier(key)) return false;
    name = std::string(key);
    return true;
}

// The object is closed unless it has a dynamic key or is written `{}`. Each named entry becomes a
// field with both flags false.
EvalResult<Value> infer_object_literal_type(std::string_view t, InferInput& in) {
    std::string_view inner = t.substr(1, t.size() - 2);
    ObjectMap fields;
    bool dynamic = false;
    std::vector<std::string_view> pieces = split_top_level(inner, ',');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = trim(pieces[i]);
        // Only the last piece may be empty, which allows one trailing comma. An empty piece
        // anywhere else is an error placed at that piece's end.
        if (piece.empty()) {
            if (i + 1 == pieces.size()) continue;
            return parse_error_at("empty object entry", pieces[i].substr(pieces[i].size()));
        }
        std::optional<TextSplit> entry = split_once_top_level_char(piece, ':');
        if (!entry)
            return parse_error_at("object entry missing ':' in " + std::string(piece), piece);
        std::string name;
        LORVEX_TRY(bool named, read_object_literal_key(trim(entry->before), name));
        // The value is inferred even for a dynamic key, so an error inside it still fails the
        // inference, although its type is then dropped.
        LORVEX_TRY(Value type, infer(entry->after, in));
        if (named) {
            fields.insert(std::move(name), make_field_descriptor(std::move(type), false, false));
        } else {
            dynamic = true;
        }
    }
    bool open = dynamic || trim(t) == "{}";
    return make_object_descriptor(std::move(fields), open);
}

// `payload`, `payload.a` and `payload?.a` match the root `payload`; `payloads` does not, because
// its rest begins with neither `.` nor `?.`.
bool is_path_of(std::string_view t, std::string_view root) {
    if (!t.starts_with(root)) return false;
    std::string_view rest = t.substr(root.size());
    return rest.empty() || rest.starts_with('.') || rest.starts_with("?.");
}

bool reads_as_number(std::string_view t) {
    return number_to_i64(t).has_value() || parse_float_text(t).has_value();
}

// Checks run from the loosest binding to the tightest, and that order sets precedence. `default`
// splits first. The last top-level `+`/`++` splits next, so `a + b + c` groups as `(a + b) + c`.
// Index access comes after the literals.
EvalResult<Value> infer(std::string_view text, InferInput& in) {
    // Each level takes one step of the budget's depth, and `scanned` adds this level's whole text.
    // Past either limit the inference stops with the too-deep message.
    StackGuard guard(in.scope.budget(), kMaxEvalDepth);
    in.scanned += text.size();
    if (!guard || in.scanned > kMaxScannedText) return unsupported(std::string(kTooDeepMessage));
    std::string_view t = strip_outer_parens(trim(text));
    if (t.empty()) return parse_error_at("empty expression", trim_start(text));
    // A negation is Boolean whatever follows, so the rest of the text is not inferred.
    if (t.starts_with("not ") || t.starts_with('!')) return make_boolean_descriptor();

    if (std::optional<TextSplit> split = split_once_top_level_keyword(t, "default")) {
        LORVEX_TRY(Value left, infer(split->before, in));
        LORVEX_TRY(Value right, infer(split->after, in));
        // Either side may be the result, so the type is the union of the two, e.g. `payload.a
        // default 0` gives Union(type of a, Number).
        return make_union_descriptor(Array{std::move(left), std::move(right)});
    }
    static constexpr std::array<std::string_view, 2> kPlusOperators{"++", "+"};
    if (std::optional<OperatorSplit> split = split_last_top_level_operator(t, kPlusOperators)) {
        LORVEX_TRY(Value left, infer(split->left, in));
        LORVEX_TRY(Value right, infer(split->right, in));
        return infer_plus_type(left, right);
    }
    if (t.starts_with('[') && t.ends_with(']')) return infer_array_literal_type(t, in);
    if (t.starts_with('{') && t.ends_with('}')) return infer_object_literal_type(t, in);
    if (std::optional<TextSplit> access = split_index_access(t)) {
        LORVEX_TRY(Value base, infer(access->before, in));
        LORVEX_TRY(Value index, infer(access->after, in));
        return select_descriptor_index(base, index);
    }
    // Only one whole literal: `"a" == "b"` also begins and ends with a quote.
    if (is_whole_string_literal(t)) return make_string_descriptor();
    // A quote that never closes is the script's fault; one that closes and
    // goes on (`"a" as Binary`) begins an expression inference does not know.
    if ((t.front() == '"' || t.front() == '\'' || t.front() == '`') &&
        t.find(t.front(), 1) == std::string_view::npos) {
        // When split_quoted succeeds, the text falls through to the checks below and ends as
        // unsupported.
        LORVEX_CHECK(split_quoted(t));
    }
    if (t == "null") return make_null_descriptor();
    if (t == "true" || t == "false") return make_boolean_descriptor();
    if (reads_as_number(t)) return make_number_descriptor();
    if (is_path_of(t, "payload")) return infer_path_type(t, "payload", in.payload_type);
    if (is_path_of(t, "vars")) return infer_path_type(t, "vars", in.vars_type);
    // Text matching no form is refused rather than typed as Any.
    return unsupported("type inference " + std::string(t));
}

// One linear pass, so that a deeply bracketed text is refused before any
// level rescans it.
bool brackets_nest_too_deeply(std::string_view text) {
    // Openers raise the depth and closers lower it, with brackets inside literals skipped. The
    // scan stops at the first opener past kMaxEvalDepth. Stray closers may push the depth below
    // zero.
    std::int64_t depth = 0;
    for (TopLevelScanner scan(text); !scan.done(); scan.advance()) {
        if (scan.in_literal()) continue;
        char c = scan.current();
        if (c == '(' || c == '[' || c == '{') {
            if (++depth > kMaxEvalDepth) return true;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Value apply_path_segment(const Value& current, const SelectorSegment& segment) {
    using Kind = SelectorSegment::Kind;
    switch (segment.kind) {
        case Kind::Key: {
            // An existence test yields a Boolean, whatever the member's type.
            if (segment.exists) return make_boolean_descriptor();
            std::string_view name = segment.name;
            // A leading `*` selects every match, so the member is wrapped in an Array unless it
            // already is one.
            bool multi = name.starts_with('*');
            if (multi) name.remove_prefix(1);
            Value member = select_descriptor_member(current, name);
            if (multi && descriptor_kind(member) != "Array")
                return make_array_descriptor(std::move(member));
            return member;
        }
        case Kind::KeyValue: {
            if (segment.exists) return make_boolean_descriptor();
            // Selecting a key-value pair gives a closed Object holding only that field, built with
            // flags false and true.
            ObjectMap fields;
            fields.insert(segment.name,
                          make_field_descriptor(select_descriptor_member(current, segment.name),
                                                false, true));
            return make_object_descriptor(std::move(fields), false);
        }
        case Kind::Descendant:
            if (segment.exists) return make_boolean_descriptor();
            // A descendant selector collects all matches into an Array; without a name nothing is
            // known about its items.
            if (!segment.has_name) return make_array_descriptor(make_any_descriptor());
            return make_array_descriptor(select_descriptor_member(current, segment.name));
        case Kind::Metadata:
            return make_any_descriptor();
        case Kind::Index:
            // An index segment is typed as indexing with a Number.
            return select_descriptor_index(current, make_number_descriptor());
    }
    // Reached only for a kind the switch does not list, which is then typed as Any.
    return make_any_descriptor();
}

}  // namespace

EvalResult<Value> infer_expression_type(std::string_view text, const Value& payload_type,
                                        const Value& vars_type, const Scope& scope) {
    // The single linear scan refuses deep bracketing before infer would rescan it at every level.
    if (brackets_nest_too_deeply(text)) return unsupported(std::string(kTooDeepMessage));
    InferInput in{payload_type, vars_type, scope};
    return infer(text, in);
}

EvalResult<Value> infer_path_type(std::string_view text, std::string_view root,
                                  const Value& root_type) {
    // For a longer path, the segments after the root are folded left to right. For `payload.a.b`,
    // member a is taken from the payload type, then member b from that result.
    if (text == root) return root_type;
    LORVEX_TRY(std::vector<SelectorSegment> segments,
               parse_selector_path(text.substr(root.size())));
    Value current = root_type;
    for (const SelectorSegment& segment : segments) current = apply_path_segment(current, segment);
    return current;
}

namespace {

// A member of a descriptor that is neither an Array nor a Union.
Value select_member_of(const Value& descriptor, std::string_view name) {
    // Only Object descriptors have members. A missing field is Null when the object is closed and
    // Any when it is open.
    if (descriptor_kind(descriptor) != "Object") return make_any_descriptor();
    const ObjectMap* fields = fields_of(descriptor);
    const Value* field = fields ? fields->find(name) : nullptr;
    if (!field) return is_closed(descriptor) ? make_null_descriptor() : make_any_descriptor();
    Value type = member_or_any(*field, "type");
    // Repeatable wraps first and optional second, so a field with both flags gives Union(Array(T),
    // Null).
    if (flag_of(*field, "repeatable")) type = make_array_descriptor(std::move(type));
    if (flag_of(*field, "optional"))
        type = make_union_descriptor(Array{std::move(type), make_null_descriptor()});
    return type;
}

// An index of a descriptor that is not a Union.
Value select_index_of(const Value& base, const Value& index) {
    // An Array yields its element and a String yields a String. An Object indexed by a String
    // yields the union of all its typed fields. Any other pairing, including an index that is a
    // Union, gives Any.
    std::string_view kind = descriptor_kind(base);
    if (kind == "Array") return member_or_any(base, "element");
    if (kind == "String") return make_string_descriptor();
    if (kind != "Object" || descriptor_kind(index) != "String") return make_any_descriptor();
    const ObjectMap* fields = fields_of(base);
    if (!fields) return is_closed(base) ? make_null_descriptor() : make_any_descriptor();
    Array types;
    for (const ObjectMap::Entry& field : *fields)
        if (std::optional<Value> type = field_type_of(field.second)) types.push_back(std::move(*type));
    return make_union_descriptor(std::move(types));
}

// `select` applied under the Unions of a descriptor, each answered by the
// union of its options' answers, and, with `through_arrays`, under its
// Arrays, each kept around its element's answer. With a stack of its own: a
// sample's descriptor nests as deep as the sample.
template <class Select>
Value select_under(const Value& descriptor, bool through_arrays, Select select) {
    // Each Union frame collects one answer per option. An Array frame (is_union false) only marks
    // that the answer coming back must be wrapped in an Array.
    struct Frame {
        bool is_union;
        Value options;
        std::size_t next = 0;
        Array selected;
    };
    std::vector<Frame> stack;
    // Exactly one of `next` and `done` drives each turn. `next` is a descriptor still to visit;
    // `done` is an answer waiting for the frame on top.
    std::optional<Value> next = descriptor;  // to describe next
    std::optional<Value> done;               // the answer just made
    while (true) {
        if (next) {
            Value d = std::move(*next);
            next.reset();
            std::string_view kind = descriptor_kind(d);
            if (kind == "Union") {
                const Value* options = member_of(d, "options");
                // A Union without an options array answers Any and pushes no frame.
                if (options && options->is_array()) stack.push_back(Frame{true, *options, 0, {}});
                else done = make_any_descriptor();
            } else if (through_arrays && kind == "Array") {
                stack.push_back(Frame{false, Value(), 0, {}});
                next = member_or_any(d, "element");
                continue;
            } else {
                done = select(d);
            }
        }
        // An empty stack means `done` holds the answer for the root descriptor.
        if (stack.empty()) return std::move(*done);
        Frame& frame = stack.back();
        if (!frame.is_union) {
            // Trace for member "a" of Union[Array(Object{a: Number}), Null]: the Array frame wraps
            // Number into Array(Number). The Union frame then adds Any for the Null option, so the
            // result is Union[Array(Number), Any].
            Value wrapped = make_array_descriptor(std::move(*done));
            stack.pop_back();
            done = std::move(wrapped);
            continue;
        }
        if (done) {
            frame.selected.push_back(std::move(*done));
            done.reset();
        }
        if (frame.next < frame.options.as_array().size()) {
            next = frame.options.as_array()[frame.next++];
            continue;
        }
        // After the last option the frame's answers become one Union, which becomes `done` for the
        // frame below. A Union with no options gives an empty Union.
        done = make_union_descriptor(std::move(frame.selected));
        stack.pop_back();
    }
}

}  // namespace

Value select_descriptor_member(const Value& descriptor, std::string_view name) {
    // Members pass through Arrays, so a member of an Array of objects is an Array of that member.
    return select_under(descriptor, true,
                        [&](const Value& d) { return select_member_of(d, name); });
}

Value select_descriptor_index(const Value& base, const Value& index) {
    // Indexes do not pass through Arrays, because indexing an Array picks its element.
    return select_under(base, false, [&](const Value& d) { return select_index_of(d, index); });
}

Value infer_plus_type(const Value& left, const Value& right) {
    std::string_view a = descriptor_kind(left);
    std::string_view b = descriptor_kind(right);
    // Both operands must share one known kind; mixed or unknown kinds give Any.
    if (a.empty() || a != b) return make_any_descriptor();
    if (a == "Array")
        return make_array_descriptor(make_union_descriptor(
            Array{member_or_any(left, "element"), member_or_any(right, "element")}));
    if (a == "String") return make_string_descriptor();
    if (a == "Number") return make_number_descriptor();
    if (a != "Object") return make_any_descriptor();
    ObjectMap fields;
    // The right operand's fields are inserted over a copy of the left's. The result stays open
    // unless both operands are closed.
    if (const ObjectMap* own = fields_of(left)) fields = *own;
    if (const ObjectMap* added = fields_of(right))
        for (const ObjectMap::Entry& entry : *added) fields.insert(entry.first, entry.second);
    bool open = !(is_closed(left) && is_closed(right));
    return make_object_descriptor(std::move(fields), open);
}

EvalResult<Value> infer_script_type(std::string_view script, std::optional<Value> payload,
                                    std::optional<Value> vars) {
    ScriptParts parts = split_script(script);
    // A missing sample leaves its root typed as Any.
    Value payload_type = payload ? make_descriptor_of_value(*payload) : make_any_descriptor();
    Value vars_type = vars ? make_descriptor_of_value(*vars) : make_any_descriptor();
    // A fresh scope supplies only a budget for the depth guard.
    Scope scope;
    EvalResult<Value> type = infer_expression_type(trim(parts.body), payload_type, vars_type, scope);
    // An error's place points into the script's parts, which go with the run.
    if (!type) type.error().at = nullptr;
    return type;
}

}  // namespace lorvex
