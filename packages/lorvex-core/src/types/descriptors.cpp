#include "types/descriptors.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "core/periods.hpp"
#include "formats/payload.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

constexpr std::string_view kKindKey = "kind";

Value make_kind_descriptor(std::string_view kind) {
    ObjectMap map;
    map.append_unique(std::string(kKindKey), Value::string(kind));
    return Value::object(std::move(map));
}

// A marker that stands for a scalar is no object to a caller: a date, time,
// date-time or period is written as its text, and a binary's bytes have no
// kind of their own; none for any other value.
std::optional<Value> describe_scalar_marker(const Value& value) {
    if (!value.as_object().may_hold_reserved_keys()) return std::nullopt;
    if (read_temporal_marker_text(value) || read_period_value(value)) return make_string_descriptor();
    if (is_binary_payload(value)) return make_any_descriptor();
    if (read_nonfinite(value)) return make_number_descriptor();
    return std::nullopt;
}

// One array or object being described.
struct DescribeFrame {
    const Value* value;                    // under its metadata
    std::optional<ObjectPairsView> pairs;  // an object's
    std::size_t next = 0;
    Array options;      // an array's item descriptors
    ObjectMap fields;   // an object's field descriptors
    std::string_view key;  // the key of the entry in progress
};

// With a stack of its own: a payload may nest as deep as the engine's
// bound, deeper than a small thread's stack allows.
Value describe(const Value& root) {
    std::deque<DescribeFrame> stack;
    // A leaf's descriptor, or none when `stored` opened a frame.
    auto enter = [&](const Value& stored) -> std::optional<Value> {
        const Value& value = look_through_metadata(stored);
        if (value.is_null()) return make_null_descriptor();
        if (value.is_bool()) return make_boolean_descriptor();
        if (value.is_number()) return make_number_descriptor();
        if (value.is_string()) return make_string_descriptor();
        if (value.is_array()) {
            if (value.as_array().empty()) return make_array_descriptor(make_any_descriptor());
            DescribeFrame& frame = stack.emplace_back(&value);
            frame.options.reserve(value.as_array().size());
            return std::nullopt;
        }
        if (std::optional<Value> scalar = describe_scalar_marker(value)) return scalar;
        stack.emplace_back(&value).pairs.emplace(value);
        return std::nullopt;
    };
    std::optional<Value> done = enter(root);
    while (!stack.empty()) {
        DescribeFrame& frame = stack.back();
        if (done) {
            // The child just described.
            if (frame.pairs) {
                frame.fields.insert(std::string(frame.key),
                                    make_field_descriptor(std::move(*done), false, false));
            } else {
                frame.options.push_back(std::move(*done));
            }
            done.reset();
        }
        const Value* child = nullptr;
        if (frame.pairs) {
            // A repeated key is described by its first pair, the one a selector reads.
            while (frame.next < frame.pairs->size()) {
                auto pair = (*frame.pairs)[frame.next++];
                if (frame.fields.contains(pair.key)) continue;
                frame.key = pair.key;
                child = &pair.value;
                break;
            }
        } else if (frame.next < frame.value->as_array().size()) {
            child = &frame.value->as_array()[frame.next++];
        }
        if (child) {
            done = enter(*child);
            continue;
        }
        done = frame.pairs ? make_object_descriptor(std::move(frame.fields), true)
                           : make_array_descriptor(make_union_descriptor(std::move(frame.options)));
        stack.pop_back();
    }
    return std::move(*done);
}

void add_union_candidate(Array& list, Value candidate) {
    if (std::find(list.begin(), list.end(), candidate) == list.end())
        list.push_back(std::move(candidate));
}

}  // namespace

std::string_view descriptor_kind(const Value& descriptor) {
    if (!descriptor.is_object()) return {};
    const Value* kind = descriptor.as_object().find(kKindKey);
    if (!kind || !kind->is_string()) return {};
    return kind->as_string();
}

Value make_any_descriptor() { return make_kind_descriptor("Any"); }
Value make_null_descriptor() { return make_kind_descriptor("Null"); }
Value make_boolean_descriptor() { return make_kind_descriptor("Boolean"); }
Value make_number_descriptor() { return make_kind_descriptor("Number"); }
Value make_string_descriptor() { return make_kind_descriptor("String"); }

Value make_array_descriptor(Value element) {
    ObjectMap map;
    map.append_unique(std::string(kKindKey), Value::string("Array"));
    map.append_unique("element", std::move(element));
    return Value::object(std::move(map));
}

Value make_object_descriptor(ObjectMap fields, bool open) {
    ObjectMap map;
    map.append_unique(std::string(kKindKey), Value::string("Object"));
    map.append_unique("fields", Value::object(std::move(fields)));
    map.append_unique("open", Value::boolean(open));
    return Value::object(std::move(map));
}

Value make_field_descriptor(Value type, bool optional, bool repeatable) {
    ObjectMap map;
    map.append_unique("type", std::move(type));
    map.append_unique("optional", Value::boolean(optional));
    map.append_unique("repeatable", Value::boolean(repeatable));
    return Value::object(std::move(map));
}

Value make_union_descriptor(Array options) {
    Array list;
    for (Value& option : options) {
        if (descriptor_kind(option) == "Union") {
            const Value* nested = option.as_object().find("options");
            if (nested && nested->is_array())
                for (const Value& item : nested->as_array()) add_union_candidate(list, item);
            continue;
        }
        add_union_candidate(list, std::move(option));
    }
    if (list.empty()) return make_any_descriptor();
    for (const Value& item : list)
        if (descriptor_kind(item) == "Any") return make_any_descriptor();
    if (list.size() == 1) return std::move(list.front());
    ObjectMap map;
    map.append_unique(std::string(kKindKey), Value::string("Union"));
    map.append_unique("options", Value::array(std::move(list)));
    return Value::object(std::move(map));
}

Value make_descriptor_of_value(const Value& value) { return describe(value); }

}  // namespace lorvex
