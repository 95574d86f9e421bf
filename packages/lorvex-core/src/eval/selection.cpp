// What one named step finds in a value: a key, a multi-value key, a key-value
// key or a descendant search, over plain objects and arrays, objects with
// repeated keys, metadata wrappers and XML-shaped values.
#include <optional>

#include "eval/selectors.hpp"
#include "time/members.hpp"

namespace lorvex {

const Value* find_entry_by_local_name(const ObjectMap& map, std::string_view name) {
    if (const Value* exact = map.find(name)) return exact;
    if (!map.may_hold_qualified_keys()) return nullptr;
    for (const auto& [key, value] : map)
        if (to_local_name(key) == name) return &value;
    return nullptr;
}

namespace {

// Whether a pair's key answers to a name: its exact key where the object has
// that key, else its local name, as a single key step finds it.
struct KeyMatch {
    std::string_view name;
    bool exact;
    KeyMatch(const ObjectPairsView& pairs, std::string_view n)
        : name(n), exact(pairs.find(n) != nullptr) {}
    bool operator()(std::string_view key) const {
        return exact ? key == name : to_local_name(key) == name;
    }
};

bool has_attribute_key(const Value& v) {
    for (auto entry : ObjectPairsView(v))
        if (entry.key.starts_with('@')) return true;
    return false;
}

// What a gathering step gives for one element: the element whole when it has
// attributes, so they are not lost, else its text; of a repeated one, the first.
Value gathered_value(const Value& element) {
    const Value* first = &element;
    while (const Array* items = read_xml_list(*first)) {
        if (items->empty()) return Value::null();
        first = &items->front();
    }
    return has_attribute_key(*first) ? *first : to_xml_simple_value(*first);
}

// Visits, in order, each value that is no array inside nested arrays (`face`
// of each is what is looked at), with a stack of its own: arrays nest as
// deep as the engine's bound. Arrays may hold one node many times (a value
// doubled by reference), so a walk through nested arrays can visit far more
// than was ever built: each array entered counts its items toward the run's
// bound and answers Ctrl-C. False once the walk had to stop; the run's error
// says why.
template <class Face, class Visit>
bool for_each_inside_arrays(const Value& root, RunCount& count, Face face, Visit visit) {
    std::vector<std::pair<const Array*, std::size_t>> arrays;
    const Value* value = &face(root);
    while (true) {
        if (value) {
            if (!value->is_array()) {
                visit(*value);
            } else {
                if (!count.add(value->as_array().size())) return false;
                arrays.emplace_back(&value->as_array(), 0);
            }
            value = nullptr;
        }
        if (arrays.empty()) return true;
        auto& [items, next] = arrays.back();
        if (next == items->size()) {
            arrays.pop_back();
            continue;
        }
        value = &face((*items)[next++]);
    }
}

const Value& through_metadata(const Value& value) { return look_through_metadata(value); }

// One value that is no array, for a multi-value selector.
void append_multi_values_of(const Value& value, std::string_view name, Array& out) {
    if (is_scalar_marker(value)) return;
    if (ObjectPairsView pairs(value); pairs.is_marker()) {
        KeyMatch answers(pairs, name);
        for (auto pair : pairs)
            if (answers(pair.key)) out.push_back(gathered_value(pair.value));
        return;
    }
    if (!value.is_object()) return;
    const Value* found = find_entry_by_local_name(value.as_object(), name);
    if (!found) return;
    if (has_attribute_key(*found)) {
        out.push_back(*found);
        return;
    }
    if (const Array* items = read_xml_list(*found)) {
        for (const Value& item : *items) out.push_back(gathered_value(item));
        return;
    }
    Value simple = to_xml_simple_value(*found);
    if (simple.is_array()) {
        const Array& items = simple.as_array();
        out.insert(out.end(), items.begin(), items.end());
        return;
    }
    out.push_back(std::move(simple));
}

bool append_multi_values(const Value& value, std::string_view name, Array& out, RunCount& count) {
    return for_each_inside_arrays(value, count, through_metadata,
                                  [&](const Value& v) { append_multi_values_of(v, name, out); });
}

void push_descendant_value(Array& list, const Value& v, bool flatten) {
    if (const Array* items = read_xml_list(v)) {
        list.insert(list.end(), items->begin(), items->end());
    } else if (flatten && v.is_array()) {
        list.insert(list.end(), v.as_array().begin(), v.as_array().end());
    } else {
        list.push_back(v);
    }
}

// Depth-first walk over the children of arrays and objects with an explicit
// stack, so that values nested deeper than the native stack allows are
// searched safely. `on_container` runs when a container is entered, before its
// children; `on_child` when a child is taken, before it is entered. With the
// run's budget, every container entered counts its children toward the run's
// cap, a shared one at each visit; the walk stops with the cap's error.
template <class OnContainer, class OnChild>
EvalResult<void> walk_descendants(const Value& root, EvalBudget* budget, OnContainer on_container,
                                  OnChild on_child) {
    struct Frame {
        const Value* container;
        ObjectPairsView pairs;  // repeated keys are searched as the pairs they are
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    bool within = true;
    auto enter = [&](const Value& stored) {
        // Metadata is no child: the walk goes on in the value it wraps.
        const Value& v = look_through_metadata(stored);
        if ((!v.is_array() && !v.is_object()) || is_scalar_marker(v)) return;
        on_container(v);
        // A repeated XML element is walked as the repeated key it stands for:
        // its items are children, never the list that carries them.
        Frame& frame = stack.emplace_back(Frame{&v, ObjectPairsView(v, XmlLists::Items)});
        if (budget) {
            std::size_t children = v.is_array() ? v.as_array().size() : frame.pairs.size();
            within = charge_items(*budget, children);
        }
    };
    enter(root);
    while (within && !stack.empty()) {
        Frame& top = stack.back();
        const Value* child = nullptr;
        if (top.container->is_array()) {
            const Array& items = top.container->as_array();
            if (top.next < items.size()) child = &items[top.next++];
        } else {
            if (top.next < top.pairs.size()) child = &top.pairs[top.next++].value;
        }
        if (!child) {
            stack.pop_back();
            continue;
        }
        on_child(*child);
        enter(*child);
    }
    if (!within) return fail(run_items_error(*budget));
    return {};
}

}  // namespace

const Value* find_pair_by_name(const ObjectPairsView& pairs, std::string_view name) {
    if (const Value* exact = pairs.find(name)) return exact;
    if (!pairs.may_hold_qualified_keys()) return nullptr;
    for (auto pair : pairs)
        if (to_local_name(pair.key) == name) return &pair.value;
    return nullptr;
}

bool select_key_in_place(const Value& value, std::string_view name, const Value*& found) {
    if (name == "#" || name == "@" || name.starts_with('*')) return false;
    // Null has no members: a missed lookup before the step.
    if (value.is_null()) {
        found = nullptr;
        return true;
    }
    if (!value.is_object() || value.as_object().may_hold_reserved_keys()) return false;
    found = find_entry_by_local_name(value.as_object(), name);
    return true;
}

EvalResult<Value> select_key(const Value& value, std::string_view name) {
    // An object without reserved keys is no marker of any kind: only its own
    // entries can answer a plain name.
    if (value.is_object() && !value.as_object().may_hold_reserved_keys() && name != "#" &&
        name != "@" && !name.starts_with('*')) {
        const Value* found = find_entry_by_local_name(value.as_object(), name);
        return found ? *found : Value::null();
    }
    const Value& v = look_through_metadata(value);
    // A date, period or binary answers its members, and otherwise as the
    // String its text is.
    if (is_scalar_marker(v)) {
        if (auto member = select_temporal_member(v, name)) return std::move(*member);
        std::optional<Value> face = scalar_marker_face(v);
        if (!face) return Value::null();
        return select_key(*face, name);
    }
    // A repeated XML element's namespace and attributes are its first element's.
    if (const Array* items = read_xml_list(v); items && (name == "#" || name == "@"))
        return items->empty() ? Value::null() : select_key(items->front(), name);
    if (name == "#") {
        if (!v.is_object()) return Value::null();
        const Value* ns = v.get(kXmlKeyNamespace);
        return ns ? *ns : Value::null();
    }
    if (name == "@") {
        if (const Value* attributes = v.get(kXmlKeyAttributes)) return *attributes;
        return select_attributes(v);
    }
    if (auto member = select_temporal_member(v, name)) return std::move(*member);
    if (const Array* items = read_xml_list(v)) {
        for (const Value& item : *items) {
            LORVEX_TRY(Value found, select_key(item, name));
            if (!found.is_null()) return found;
        }
        return Value::null();
    }
    if (name.starts_with('*')) return select_multi_values(v, name.substr(1));
    if (ObjectPairsView pairs(v); pairs.is_marker()) {
        const Value* found = find_pair_by_name(pairs, name);
        return found ? *found : Value::null();
    }
    if (v.is_array()) {
        // Each item answers as an object does, so the items a multi-value
        // step gathers from namespaced XML still answer to their local names.
        Array found;
        for (const Value& stored : v.as_array()) {
            const Value& item = look_through_metadata(stored);
            if (is_scalar_marker(item)) continue;
            const ObjectPairsView pairs(item);
            if (const Value* entry = find_pair_by_name(pairs, name)) found.push_back(*entry);
        }
        return Value::array(std::move(found));
    }
    if (!v.is_object()) return Value::null();
    const Value* found = find_entry_by_local_name(v.as_object(), name);
    return found ? *found : Value::null();
}

namespace {

Value attributes_of(const Value& stored) {
    const Value& value = look_through_metadata(stored);
    if (!value.is_object()) return Value::null();
    // A repeated attribute answers with its first pair, as ".@name" does.
    ObjectMap attributes;
    for (auto [key, entry] : ObjectPairsView(value))
        if (key.starts_with('@') && !attributes.contains(key.substr(1)))
            attributes.append_unique(std::string(key.substr(1)), to_xml_simple_value(entry));
    return Value::object(std::move(attributes));
}

}  // namespace

// Nested arrays keep their shape, rebuilt with a stack of its own.
Value select_attributes(const Value& stored) {
    const Value& value = look_through_metadata(stored);
    if (!value.is_array()) return attributes_of(value);
    struct Frame {
        const Array* items;
        std::size_t next = 0;
        Array out;
    };
    std::vector<Frame> stack;
    auto enter = [&](const Array& items) {
        Frame& frame = stack.emplace_back(&items);
        frame.out.reserve(items.size());
    };
    enter(value.as_array());
    while (true) {
        Frame& frame = stack.back();
        if (frame.next < frame.items->size()) {
            const Value& item = look_through_metadata((*frame.items)[frame.next++]);
            if (item.is_array()) enter(item.as_array());
            else frame.out.push_back(attributes_of(item));
            continue;
        }
        Value done = Value::array(std::move(frame.out));
        stack.pop_back();
        if (stack.empty()) return done;
        stack.back().out.push_back(std::move(done));
    }
}

EvalResult<Value> select_multi_values(const Value& value, std::string_view name) {
    Array out;
    RunCount count;
    if (!append_multi_values(value, name, out, count)) return fail(count.error());
    return Value::array(std::move(out));
}

EvalResult<Value> select_multi_values_or_null(const Value& value, std::string_view name) {
    LORVEX_TRY(Value found, select_multi_values(value, name));
    return found.as_array().empty() ? Value::null() : std::move(found);
}

namespace {

// One value that is no array, for a key-value selector.
void append_key_value_pairs_of(const Value& value, std::string_view name, KeyValueList& list) {
    if (is_scalar_marker(value)) return;
    if (ObjectPairsView pairs(value); pairs.is_marker()) {
        KeyMatch answers(pairs, name);
        for (auto pair : pairs)
            if (answers(pair.key))
                list.emplace_back(std::string(pair.key), gathered_value(pair.value));
        return;
    }
    if (!value.is_object()) return;
    const ObjectMap& map = value.as_object();
    const Value* found = find_entry_by_local_name(map, name);
    if (!found) return;
    std::string key(name);
    for (const auto& entry : map)
        if (to_local_name(entry.first) == name) {
            key = entry.first;
            break;
        }
    if (const Array* items = read_xml_list(*found)) {
        for (const Value& item : *items) list.emplace_back(key, gathered_value(item));
        return;
    }
    list.emplace_back(std::move(key), gathered_value(*found));
    return;
}

// Walks as append_multi_values does, through metadata too, and counts as it does.
bool append_key_value_pairs(const Value& value, std::string_view name, KeyValueList& list,
                            RunCount& count) {
    return for_each_inside_arrays(
        value, count, through_metadata,
        [&](const Value& v) { append_key_value_pairs_of(v, name, list); });
}

}  // namespace

EvalResult<void> collect_key_value_pairs(const Value& value, std::string_view name,
                                         KeyValueList& list) {
    RunCount count;
    if (!append_key_value_pairs(value, name, list, count)) return fail(count.error());
    return {};
}

EvalResult<void> collect_descendants(const Value& value, std::optional<std::string_view> name,
                                     bool multi, Array& list, EvalBudget* budget) {
    if (!name) {
        return walk_descendants(
            value, budget, [](const Value&) {},
            [&](const Value& child) { push_descendant_value(list, child, false); });
    }
    auto push_found = [&](const Value& found) {
        if (multi) {
            push_descendant_value(list, found, true);
        } else if (const Array* items = read_xml_list(found)) {
            if (!items->empty()) list.push_back(items->front());
        } else {
            list.push_back(found);
        }
    };
    auto on_container = [&](const Value& v) {
        if (!v.is_object()) return;
        if (ObjectPairsView pairs(v); pairs.is_marker()) {
            // Like the items of a repeated XML element: the first pair of that
            // key, or with `multi` every one.
            KeyMatch answers(pairs, *name);
            for (auto pair : pairs) {
                if (!answers(pair.key)) continue;
                push_found(pair.value);
                if (!multi) return;
            }
            return;
        }
        const Value* found = find_entry_by_local_name(v.as_object(), *name);
        if (found) push_found(*found);
    };
    return walk_descendants(value, budget, on_container, [](const Value&) {});
}

EvalResult<void> collect_descendant_key_values(const Value& value, std::string_view name,
                                               Array& list, EvalBudget* budget) {
    auto on_container = [&](const Value& v) {
        if (!v.is_object()) return;
        const Value* found = nullptr;
        if (ObjectPairsView pairs(v); pairs.is_marker()) {
            found = find_pair_by_name(pairs, name);
        } else {
            found = find_entry_by_local_name(v.as_object(), name);
        }
        if (!found) return;
        ObjectMap entry;
        entry.append_unique(std::string(name), gathered_value(*found));
        list.push_back(Value::object(std::move(entry)));
    };
    return walk_descendants(value, budget, on_container, [](const Value&) {});
}

}  // namespace lorvex
