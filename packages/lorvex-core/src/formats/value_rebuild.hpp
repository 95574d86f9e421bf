// Rebuilding a value bottom-up with an explicit stack: values nest far deeper
// than the C++ stack allows, and a node shared many times (a value built by
// doubling itself) is rebuilt once, so the work stays linear in the nodes.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/scope.hpp"
#include "lorvex/markers.hpp"
#include "lorvex/value.hpp"

namespace lorvex {

// What a rebuild makes of one node: a finished value, or a container whose
// children are rebuilt in turn and then gathered.
struct RebuildNode {
    enum class Shape { Leaf, Array, Object, MergedObject, Pairs };
    Shape shape = Shape::Leaf;
    Value leaf;
    // Children in order; keys are unused for arrays. A MergedObject keeps the
    // first position of a repeated key and its last value; Pairs keeps every
    // pair, an ordinary object while no key repeats.
    std::vector<std::pair<std::string, const Value*>> children;
    // Owns children made by the expansion (the caller's tree owns the rest);
    // filled before `children` points into it.
    std::vector<Value> owned;

    static RebuildNode make_leaf(Value v) {
        RebuildNode node;
        node.leaf = std::move(v);
        return node;
    }
};

// `expand(value)` gives the RebuildNode of one node. Expansion results must
// depend on the node alone: they are reused for every occurrence of a node.
template <class Expand>
Value rebuild_value(const Value& root, Expand&& expand) {
    struct Frame {
        RebuildNode node;
        Value source;
        std::size_t index = 0;
        Array items;
        ObjectMap map;
        ObjectPairsBuilder pairs;
    };
    // Keyed by node identity; each entry keeps its source alive, so that no
    // other node can take over its address while the map exists.
    struct Memo {
        Value source;
        Value result;
    };
    std::unordered_map<const void*, Memo> done;
    std::vector<Frame> stack;

    // A finished value, or none after pushing the node's frame.
    auto start = [&](const Value& v) -> std::optional<Value> {
        const void* identity = v.is_array() || v.is_object() ? v.node_identity() : nullptr;
        if (identity) {
            auto it = done.find(identity);
            if (it != done.end()) return it->second.result;
        }
        RebuildNode node = expand(v);
        if (node.shape == RebuildNode::Shape::Leaf) {
            if (identity) done.emplace(identity, Memo{v, node.leaf});
            return std::move(node.leaf);
        }
        stack.push_back(Frame{std::move(node), v, 0, {}, {}, {}});
        return std::nullopt;
    };
    auto gather = [](Frame& frame, Value child) {
        std::string& key = frame.node.children[frame.index].first;
        switch (frame.node.shape) {
            case RebuildNode::Shape::Array:
                frame.items.push_back(std::move(child));
                break;
            case RebuildNode::Shape::Object:
                frame.map.append_unique(std::move(key), std::move(child));
                break;
            case RebuildNode::Shape::Pairs:
                frame.pairs.store(std::move(key), std::move(child));
                break;
            default:
                frame.map.insert(std::move(key), std::move(child));
        }
        ++frame.index;
    };

    // An interrupted run fails at its next step whatever this gives back.
    RunInterrupts interrupts;
    if (auto finished = start(root)) return std::move(*finished);
    while (true) {
        if (!interrupts.keep_going()) [[unlikely]]
            return Value::null();
        Frame& frame = stack.back();
        if (frame.index < frame.node.children.size()) {
            const Value* child = frame.node.children[frame.index].second;
            // `frame` is dead once start() pushes; the children are in
            // caller-owned nodes or a frame's `owned` buffer, both stable.
            if (auto finished = start(*child)) gather(stack.back(), std::move(*finished));
            continue;
        }
        Value built = frame.node.shape == RebuildNode::Shape::Array   ? Value::array(std::move(frame.items))
                      : frame.node.shape == RebuildNode::Shape::Pairs ? std::move(frame.pairs).finish()
                                                                      : Value::object(std::move(frame.map));
        Value source = std::move(frame.source);
        stack.pop_back();
        const void* identity = source.node_identity();
        done.emplace(identity, Memo{std::move(source), built});
        if (stack.empty()) return built;
        gather(stack.back(), std::move(built));
    }
}

// Children of an ordinary array or object, in order, read in place.
inline RebuildNode expand_container(const Value& v) {
    RebuildNode node;
    if (v.is_array()) {
        node.shape = RebuildNode::Shape::Array;
        node.children.reserve(v.as_array().size());
        for (const Value& item : v.as_array()) node.children.emplace_back(std::string(), &item);
    } else if (v.is_object()) {
        node.shape = RebuildNode::Shape::Object;
        node.children.reserve(v.as_object().size());
        for (const auto& [key, value] : v.as_object()) node.children.emplace_back(key, &value);
    } else {
        node.leaf = v;
    }
    return node;
}

// Whether any node under `root` satisfies `test`, each shared node looked at once.
template <class Test>
bool any_node(const Value& root, Test&& test) {
    std::unordered_set<const void*> seen;
    std::vector<const Value*> pending{&root};
    RunInterrupts interrupts;
    while (!pending.empty() && interrupts.keep_going()) {
        const Value* v = pending.back();
        pending.pop_back();
        if (!v->is_array() && !v->is_object()) {
            if (test(*v)) return true;
            continue;
        }
        // A node held once is reached once: only shared ones need remembering.
        if (v->node_is_shared() && !seen.insert(v->node_identity()).second) continue;
        if (test(*v)) return true;
        if (v->is_array())
            for (const Value& item : v->as_array()) pending.push_back(&item);
        else
            for (const auto& entry : v->as_object()) pending.push_back(&entry.second);
    }
    return false;
}

}  // namespace lorvex
