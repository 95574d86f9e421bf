// Built-ins that inspect or rearrange arrays and objects as plain values:
// `flatten`, `unzip`, `zip`, `toArray`, `isEmpty`, the key and value lists,
// `mergeWith` and the tree-path text `asExpressionString`.
#include <algorithm>
#include <unordered_set>

#include "builtins/debug_text.hpp"
#include "builtins/calls.hpp"
#include "builtins/library.hpp"
#include "collections/objects.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"

namespace lorvex {

namespace {

// Builds an "unsupported" error whose text is the name, then the value's debug text in
// parentheses, as in `flatten(...)`.
std::unexpected<EvalError> shown_error(std::string_view head, const Value& v) {
    return unsupported(std::string(head) + "(" + to_debug_text(v) + ")");
}

// Flattens one level of `items`, which the caller holds alone, by taking from them rather than
// copying them. `count` is the total number of items in the result and sets the reserve. If the
// first item is an array that nothing else holds, its storage becomes the result, so only the
// later items are appended.
Value flatten_taking(Array& items, std::size_t count) {
    Array out;
    std::size_t first = 0;
    if (!items.empty() && items.front().is_array() && items.front().held_alone()) {
        out = std::move(items.front().mutable_array());
        // Skips the front item, whose items are already in `out`.
        first = 1;
    }
    out.reserve(count);
    for (std::size_t i = first; i < items.size(); ++i) {
        Value& stored = items[i];
        const Value& item = look_through_metadata(stored);
        if (!item.is_array()) {
            // A non-array item moves over whole, along with any metadata around it.
            out.push_back(std::move(stored));
        } else if (&item == &stored && stored.held_alone()) {
            for (Value& taken : stored.mutable_array()) out.push_back(std::move(taken));
        } else {
            out.insert(out.end(), item.as_array().begin(), item.as_array().end());
        }
    }
    return Value::array(std::move(out));
}

// Only one level is flattened. For example, `[1,[2,[3]],[]]` counts 1+2+0=3 and gives `[1,2,[3]]`.
// Null gives null. The count is charged to the budget before anything is built.
EvalResult<Value> builtin_flatten(CallContext& call) {
    const Value& v = call.arg(0);
    if (v.is_null()) return Value::null();
    if (!v.is_array()) return shown_error("flatten", v);
    std::uint64_t count = 0;
    for (const Value& stored : v.as_array()) {
        const Value& item = look_through_metadata(stored);
        count += item.is_array() ? item.as_array().size() : 1;
    }
    LORVEX_CHECK(charge_built(call.scope().budget(), count));
    // Arrays that nothing else holds (a `map` of arrays) give their items
    // up rather than share them, the first one its room as well.
    if (Value* own = call.arg_held_alone(0)) return flatten_taking(own->mutable_array(), count);
    Array out;
    out.reserve(count);
    for (const Value& stored : v.as_array()) {
        const Value& item = look_through_metadata(stored);
        if (item.is_array())
            out.insert(out.end(), item.as_array().begin(), item.as_array().end());
        else
            out.push_back(stored);
    }
    return Value::array(std::move(out));
}

// Items that are not arrays are skipped, and a non-array subject gives `[]`. Columns are cut to
// the shortest row, so `[[1,2],[3,4,5]]` gives `[[1,3],[2,4]]` and a row of length zero gives
// `[]`.
EvalResult<Value> builtin_unzip(CallContext& call) {
    const Value& v = call.arg(0);
    if (!v.is_array()) return Value::array();
    std::vector<const Array*> rows;
    for (const Value& stored : v.as_array())
        if (const Value& item = look_through_metadata(stored); item.is_array())
            rows.push_back(&item.as_array());
    if (rows.empty()) return Value::array();
    std::size_t shortest = rows.front()->size();
    bool any_longer_than_one = false;
    for (const Array* row : rows) {
        shortest = std::min(shortest, row->size());
        any_longer_than_one = any_longer_than_one || row->size() > 1;
    }
    // When the shortest row has one item and some other row is longer, the first items are
    // returned bare rather than as one column. For example, `[[1],[2,3]]` gives `[1,2]`, while
    // `[[1],[2]]` still gives `[[1,2]]`.
    if (shortest == 1 && any_longer_than_one) {
        Array firsts;
        for (const Array* row : rows) firsts.push_back(row->front());
        return Value::array(std::move(firsts));
    }
    Array out;
    out.reserve(shortest);
    for (std::size_t i = 0; i < shortest; ++i) {
        Array column;
        column.reserve(rows.size());
        for (const Array* row : rows) column.push_back((*row)[i]);
        out.push_back(Value::array(std::move(column)));
    }
    return Value::array(std::move(out));
}

// Pairs items by position up to the shorter length, so `[1,2,3]` and `["a","b"]` give
// `[[1,"a"],[2,"b"]]`. If either side is not an array, the result is `[]`.
EvalResult<Value> call_zip(const Value& a, const Value& b) {
    if (!a.is_array() || !b.is_array()) return Value::array();
    const Array& left = a.as_array();
    const Array& right = b.as_array();
    Array out;
    std::size_t n = std::min(left.size(), right.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(Value::array({left[i], right[i]}));
    return Value::array(std::move(out));
}

EvalResult<Value> builtin_toArray(CallContext& call) {
    // A period or binary gives the characters of its text, as a date does.
    std::optional<Value> face = scalar_marker_face(call.arg(0));
    const Value& v = face ? *face : call.arg(0);
    if (v.is_null()) return Value::null();
    // An array is returned as it is, with no copy of its items.
    if (v.is_array()) return v;
    if (v.is_string()) {
        std::string_view text = v.text();
        std::size_t count = utf8_length(text);
        // The character count is checked against the range bound before anything is charged or
        // built.
        if (count > kMaxRangeItems)
            return unsupported("toArray of " + std::to_string(count) + " characters exceeds " +
                               std::to_string(kMaxRangeItems) + " items");
        LORVEX_CHECK(charge_built(call.scope().budget(), count));
        Array chars;
        chars.reserve(count);
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t start = pos;
            // `decode_utf8` moves `pos` past one character, so each string holds that character's
            // bytes.
            decode_utf8(text, pos);
            chars.push_back(Value::string(text.substr(start, pos - start)));
        }
        return Value::array(std::move(chars));
    }
    // Any other scalar becomes a one-item array.
    return Value::array({v});
}

EvalResult<Value> builtin_isEmpty(CallContext& call) {
    return Value::boolean(is_empty_value(call.arg(0)));
}

// Makes one string per pair that the view yields, in the view's order.
Value keys_of(const Value& object) {
    const ObjectPairsView entries(object);
    Array keys;
    keys.reserve(entries.size());
    for (auto entry : entries) keys.push_back(Value::string(entry.key));
    return Value::array(std::move(keys));
}

EvalResult<Value> builtin_keysOf(CallContext& call) {
    const Value& v = call.arg(0);
    if (v.is_null()) return Value::null();
    if (!is_script_object(v)) return shown_error("keysOf", v);
    // The items of an XML list come back as the keys themselves.
    if (auto markers = unwrap_xml_list_items(v)) return Value::array(std::move(*markers));
    return keys_of(v);
}

EvalResult<Value> builtin_namesOf(CallContext& call) {
    const Value& v = call.arg(0);
    if (v.is_null()) return Value::null();
    if (!is_script_object(v)) return shown_error("namesOf", v);
    // A repeated namespaced element has one name per item, none of them known.
    if (auto markers = unwrap_xml_list_items(v)) return Value::array(Array(markers->size()));
    return keys_of(v);
}

// Unlike keysOf, this does no XML-list unwrapping: values follow the pair view's order.
EvalResult<Value> builtin_valuesOf(CallContext& call) {
    const Value& v = call.arg(0);
    if (v.is_null()) return Value::null();
    if (!is_script_object(v)) return shown_error("valuesOf", v);
    const ObjectPairsView entries(v);
    Array values;
    values.reserve(entries.size());
    for (auto entry : entries) values.push_back(entry.value);
    return Value::array(std::move(values));
}

// Keys of `b` move to the end; a removed key's place takes the copy's last entry.
EvalResult<Value> call_merge_with(const Value& a, const Value& b) {
    // If one side is null, the other side is returned unchanged.
    if (a.is_null()) return b;
    if (b.is_null()) return a;
    // A period, binary or non-finite number is refused as a String is.
    if (!is_script_object(a) || !is_script_object(b))
        return unsupported("mergeWith(" + to_debug_text(a) + ", " + to_debug_text(b) + ")");
    const ObjectPairsView left(a), right(b);
    // The repeated-key path keeps `a`'s order, while the plain path below reorders it.
    if (left.is_marker() || right.is_marker()) {
        // With repeated keys on either side: every pair of a key that `b`
        // has goes, the rest keep their order, then all of `b`'s pairs.
        std::unordered_set<std::string_view> replaced;
        for (auto pair : right) replaced.insert(pair.key);
        ObjectPairsBuilder merged;
        for (auto [key, value] : left)
            if (!replaced.contains(key)) merged.store(std::string(key), value);
        for (auto [key, value] : right) merged.store(std::string(key), value);
        return std::move(merged).finish();
    }
    std::vector<ObjectMap::Entry> entries(a.as_object().begin(), a.as_object().end());
    for (const auto& entry : b.as_object()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].first != entry.first) continue;
            // For example, `a={x,y,z}` merged with `b={x:9}` drops `x` and moves `z` into its
            // place, giving `{z,y,x:9}`.
            if (i + 1 != entries.size()) entries[i] = std::move(entries.back());
            entries.pop_back();
            // Keys of a plain object are unique, so the first match is the only one.
            break;
        }
    }
    ObjectMap merged;
    merged.reserve(entries.size() + b.as_object().size());
    // Every key of `b` has left `entries`, so the appends that follow never meet a duplicate.
    for (auto& [key, value] : entries) merged.append_unique(std::move(key), std::move(value));
    for (const auto& [key, value] : b.as_object()) merged.append_unique(key, value);
    return Value::object(std::move(merged));
}

}  // namespace

// Merges `b` into `a`'s own node and returns true. It returns false and leaves `a` untouched
// unless `a` is an object held alone, both values are their own script face and script objects,
// and neither side has repeated keys.
bool merge_with_in_place(Value& a, const Value& b) {
    if (!a.is_object() || !a.held_alone() || &script_face(a) != &a || &script_face(b) != &b ||
        !is_script_object(a) || !is_script_object(b) || ObjectPairsView(a).is_marker() ||
        ObjectPairsView(b).is_marker())
        return false;
    // As call_merge_with: each key of `b` leaves, its place taking the last
    // entry, then `b`'s entries follow in their order.
    ObjectMap& merged = a.mutable_object();
    // A one-entry `b` is handled by one put_last call instead of the erase pass and the append
    // pass.
    if (b.as_object().size() == 1) {
        merged.put_last(b.as_object()[0].first, b.as_object()[0].second);
        return true;
    }
    for (const auto& entry : b.as_object()) merged.erase_moving_last(entry.first);
    for (const auto& [key, value] : b.as_object()) merged.append_unique(key, value);
    return true;
}

namespace {

// Joins path steps into text. For example,
// `[{kind:"OBJECT_TYPE",selector:"a"},{kind:"ARRAY_TYPE",selector:"0"},{kind:"ATTRIBUTE_TYPE",selector:"id"}]`
// gives `.a[0].@id`. Non-object steps and unknown kinds add nothing, and a missing selector adds
// empty text.
EvalResult<Value> builtin_asExpressionString(CallContext& call) {
    const Value& v = call.arg(0);
    if (!v.is_array()) return shown_error("asExpressionString", v);
    std::string out;
    for (const Value& step : v.as_array()) {
        if (!step.is_object()) continue;
        const Value* kind = step.get("kind");
        const Value* selector = step.get("selector");
        std::string kind_text, selector_text;
        if (kind) {
            // Turning a field into text can fail against its bound, and that error ends the call.
            LORVEX_TRY(kind_text, to_text_within_bound(*kind));
        }
        if (selector) {
            LORVEX_TRY(selector_text, to_text_within_bound(*selector));
        }
        if (kind_text == "ARRAY_TYPE")
            out += "[" + selector_text + "]";
        else if (kind_text == "OBJECT_TYPE")
            out += "." + selector_text;
        else if (kind_text == "ATTRIBUTE_TYPE")
            out += ".@" + selector_text;
    }
    return Value::string(std::move(out));
}

}  // namespace

// Each name is registered with its argument count. `nameSet` shares namesOf's handler. `zip` and
// `mergeWith` go through the binary-call handler, which uses the functions registered below.
void register_value_builtins(BuiltinTable& table) {
    table.add("flatten", {1}, builtin_flatten);
    table.add("unzip", {1}, builtin_unzip);
    table.add("toArray", {1}, builtin_toArray);
    table.add("isEmpty", {1}, builtin_isEmpty);
    table.add("keysOf", {1}, builtin_keysOf);
    table.add("namesOf", {1}, builtin_namesOf);
    table.add("nameSet", {1}, builtin_namesOf);
    table.add("valuesOf", {1}, builtin_valuesOf);
    table.add("asExpressionString", {1}, builtin_asExpressionString);
    table.add("zip", {2}, builtin_binary_call);
    table.add("mergeWith", {2}, builtin_binary_call);
}

void register_value_binary_builtins(BinaryBuiltinTable& table) {
    // `zip` is added as a plain binary built-in.
    table.add("zip", call_zip);
    // Counted as `++` counts its result: a copy from the size copies are
    // counted at, a merge in place what it adds (merge_with_onto).
    table.add_concatenation("mergeWith", call_merge_with);
}

}  // namespace lorvex
