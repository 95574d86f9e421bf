// Plain JSON from values that may hold marker objects, and key sorting.
#include <algorithm>

#include "core/utf8_strict.hpp"
#include "formats/json.hpp"
#include "formats/value_rebuild.hpp"
#include "lorvex/markers.hpp"
#include "core/periods.hpp"
#include "time/temporal.hpp"

namespace lorvex {

namespace {

// An object without the two metadata keys, each remaining value made plain.
RebuildNode strip_metadata_entries(const ObjectMap& entries) {
    RebuildNode node;
    node.shape = RebuildNode::Shape::Object;
    node.children.reserve(entries.size());
    for (const auto& [key, value] : entries)
        if (key != kMetadataValueKey && key != kMetadataKey)
            node.children.emplace_back(key, &value);
    return node;
}

RebuildNode expand_plain(const Value& value) {
    const Value* current = &value;
    while (true) {
        if (!current->is_object()) return expand_container(*current);
        if (auto period = read_period_value(*current))
            return RebuildNode::make_leaf(Value::string(render_period_iso_text(*period)));
        if (auto temporal = classify_temporal(*current))
            return RebuildNode::make_leaf(Value::string(std::move(temporal->text)));
        if (const Value* inner = current->get(kMetadataValueKey)) {
            current = inner;
            continue;
        }
        const ObjectMap& map = current->as_object();
        if (map.size() == 1) {
            std::string_view key = map[0].first;
            if (key == kBinaryKey) {
                auto bytes = to_binary_bytes(*current);
                return RebuildNode::make_leaf(
                    Value::string(bytes ? decode_utf8_lossy(*bytes) : std::string()));
            }
            if (key == kNonFiniteKey) return RebuildNode::make_leaf(Value::null());
        }
        if (auto pairs = read_object_pairs(*current)) {
            RebuildNode node;
            node.shape = RebuildNode::Shape::MergedObject;
            node.owned.reserve(pairs->size());
            for (auto& pair : *pairs) node.owned.push_back(std::move(pair.second));
            node.children.reserve(pairs->size());
            for (std::size_t i = 0; i < pairs->size(); ++i)
                node.children.emplace_back(std::move((*pairs)[i].first), &node.owned[i]);
            return node;
        }
        return strip_metadata_entries(map);
    }
}

RebuildNode expand_sorted(const Value& value) {
    RebuildNode node = expand_container(value);
    if (node.shape == RebuildNode::Shape::Object)
        std::stable_sort(node.children.begin(), node.children.end(),
                         [](const auto& a, const auto& b) {
                             return std::string_view(a.first) < std::string_view(b.first);
                         });
    return node;
}

}  // namespace

Value to_plain_json_value(const Value& value) {
    return rebuild_value(value, expand_plain);
}

Value sort_json_keys(const Value& value) {
    return rebuild_value(value, expand_sorted);
}

}  // namespace lorvex
