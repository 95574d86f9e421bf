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
    // The children point at the map's values rather than copying them, so the map must outlive the
    // node.
    RebuildNode node;
    node.shape = RebuildNode::Shape::Object;
    node.children.reserve(entries.size());
    for (const auto& [key, value] : entries)
        if (key != kMetadataValueKey && key != kMetadataKey)
            node.children.emplace_back(key, &value);
    return node;
}

RebuildNode expand_plain(const Value& value) {
    // Metadata wrappers are seen through first; then non-objects, scalar markers, objects read as
    // pairs and plain objects are tried in that order.
    const Value& current = look_through_metadata(value);
    if (!current.is_object()) return expand_container(current);
    if (auto scalar = written_marker_scalar(current)) return RebuildNode::make_leaf(std::move(*scalar));
    if (auto pairs = read_object_pairs(current)) {
        RebuildNode node;
        node.shape = RebuildNode::Shape::MergedObject;
        // The owned values are all moved in before any child points at them, so no later growth
        // can move them.
        node.owned.reserve(pairs->size());
        for (auto& pair : *pairs) node.owned.push_back(std::move(pair.second));
        node.children.reserve(pairs->size());
        for (std::size_t i = 0; i < pairs->size(); ++i)
            node.children.emplace_back(std::move((*pairs)[i].first), &node.owned[i]);
        return node;
    }
    return strip_metadata_entries(current.as_object());
}

// Every pair as the writers write it, metadata entries left out.
RebuildNode expand_written(const Value& value, XmlLists lists) {
    const Value& current = look_through_metadata(value);
    if (!current.is_object()) return expand_container(current);
    if (auto scalar = written_marker_scalar(current)) return RebuildNode::make_leaf(std::move(*scalar));
    // The pairs are walked twice: once to fill owned completely, then to point children at it;
    // both walks must skip the same key so that index i matches.
    const ObjectPairsView pairs(current, lists);
    RebuildNode node;
    node.shape = RebuildNode::Shape::Pairs;
    node.owned.reserve(pairs.size());
    for (auto [key, entry] : pairs)
        if (key != kMetadataKey) node.owned.push_back(entry);
    node.children.reserve(node.owned.size());
    std::size_t i = 0;
    for (auto [key, entry] : pairs)
        if (key != kMetadataKey) node.children.emplace_back(std::string(key), &node.owned[i++]);
    return node;
}

RebuildNode expand_sorted(const Value& value) {
    RebuildNode node = expand_container(value);
    // Only plain objects are sorted; the stable sort keeps the order of equal keys.
    if (node.shape == RebuildNode::Shape::Object)
        std::stable_sort(node.children.begin(), node.children.end(),
                         [](const auto& a, const auto& b) {
                             return std::string_view(a.first) < std::string_view(b.first);
                         });
    return node;
}

}  // namespace

std::optional<Value> written_marker_scalar(const Value& v) {
    // Periods, temporals and XML key names are tried before the single-key check, so they may have
    // more than one key.
    if (auto period = read_period_value(v)) return Value::string(render_period_iso_text(*period));
    if (auto temporal = classify_temporal(v)) return Value::string(std::move(temporal->text));
    if (auto name = read_xml_key_name(v)) return Value::string(*name);
    const ObjectMap& map = v.as_object();
    if (map.size() != 1) return std::nullopt;
    std::string_view key = map[0].first;
    if (key == kBinaryKey) {
        auto bytes = to_binary_bytes(v);
        // Bytes that are not valid UTF-8 are decoded lossily; a binary marker whose bytes cannot
        // be read gives the empty string.
        return Value::string(bytes ? decode_utf8_lossy(*bytes) : std::string());
    }
    // A non-finite number has no JSON form, so it is written as null.
    if (key == kNonFiniteKey) return Value::null();
    return std::nullopt;
}

Value to_written_value(const Value& value, XmlLists lists) {
    // Every marker, an XML list included, is an object with a reserved key.
    bool has_marker =
        any_node(value, [](const Value& v) { return v.is_object() && v.as_object().may_hold_reserved_keys(); });
    if (!has_marker) return value;
    return rebuild_value(value, [lists](const Value& v) { return expand_written(v, lists); });
}

Value to_plain_json_value(const Value& value) {
    // Always rebuilds, with no prior scan for markers.
    return rebuild_value(value, expand_plain);
}

Value sort_json_keys(const Value& value) {
    return rebuild_value(value, expand_sorted);
}

}  // namespace lorvex
