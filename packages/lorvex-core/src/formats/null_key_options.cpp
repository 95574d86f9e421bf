#include "formats/null_key_options.hpp"

#include <unordered_map>
#include <vector>

#include "core/scope.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

enum class BlankStrings { Keep, Empty, Blank };

struct TreeRules {
    bool drop_null_items = false;
    bool drop_null_members = false;
    bool rename_text_key = false;
    BlankStrings strings = BlankStrings::Keep;
};

Value transform_leaf(const Value& value, const TreeRules& rules) {
    if (!value.is_string() || rules.strings == BlankStrings::Keep) return value;
    std::string_view text = value.text();
    bool to_null = rules.strings == BlankStrings::Empty ? text.empty() : trim(text).empty();
    return to_null ? Value::null() : value;
}

// A bottom-up rebuild with an explicit stack (values nest deeper than the C++
// stack allows); a node shared many times is rebuilt once. Objects are read
// as a script sees them (ObjectPairsView): each pair of a repeated key, and
// each item of a repeated XML element, is a member of its own; a date,
// period, binary or non-finite number is a leaf, and metadata is no member.
Value transform_tree(const Value& root, const TreeRules& rules) {
    struct Frame {
        Value source;
        ObjectPairsView pairs;
        std::size_t index = 0;
        Array items;
        // A plain object's members (a renamed "#text" replaces a "__text");
        // the pairs of repeated keys or elements are each kept.
        ObjectMap map;
        ObjectPairsBuilder members;
        bool repeats = false;
    };
    std::unordered_map<const void*, std::pair<Value, Value>> done;  // identity -> (source, result)
    std::vector<Frame> stack;

    auto start = [&](const Value& stored) -> std::optional<Value> {
        const Value& v = look_through_metadata(stored);
        if (!v.is_array() && !is_script_object(v)) {
            // A leaf keeps its kind (and metadata) unless it becomes null.
            Value leaf = transform_leaf(script_face(v), rules);
            return leaf.is_null() ? leaf : stored;
        }
        auto it = done.find(v.node_identity());
        if (it != done.end()) return it->second.second;
        Frame& frame = stack.emplace_back(Frame{v, ObjectPairsView(v), 0, {}, {}, {}});
        frame.repeats = frame.pairs.is_marker() || frame.pairs.spreads_lists();
        return std::nullopt;
    };
    // Adds the transformed child at the frame's index and moves on.
    auto gather = [&](Frame& frame, Value child) {
        if (frame.source.is_array()) {
            if (!(rules.drop_null_items && child.is_null()))
                frame.items.push_back(std::move(child));
        } else {
            std::string_view key = frame.pairs[frame.index].key;
            if (rules.rename_text_key && key == "#text") key = "__text";
            bool kept = !(rules.drop_null_members && child.is_null());
            if (kept && frame.repeats)
                frame.members.store(Key(key), std::move(child));
            else if (kept && rules.rename_text_key)
                frame.map.insert(key, std::move(child));
            else if (kept)
                frame.map.append_unique(key, std::move(child));
        }
        ++frame.index;
    };
    auto child_at = [](const Frame& frame) -> const Value* {
        if (frame.source.is_array()) {
            const Array& items = frame.source.as_array();
            return frame.index < items.size() ? &items[frame.index] : nullptr;
        }
        return frame.index < frame.pairs.size() ? &frame.pairs[frame.index].value : nullptr;
    };

    if (auto finished = start(root)) return std::move(*finished);
    RunInterrupts interrupts;
    while (true) {
        // A stopped run's caller gets the interruption, not this value.
        if (!interrupts.keep_going()) [[unlikely]]
            return Value::null();
        if (const Value* child = child_at(stack.back())) {
            // The child lives in its frame's source node, which stays alive.
            if (auto finished = start(*child)) gather(stack.back(), std::move(*finished));
            continue;
        }
        Frame& frame = stack.back();
        Value built = frame.source.is_array() ? Value::array(std::move(frame.items))
                      : frame.repeats         ? std::move(frame.members).finish()
                                              : Value::object(std::move(frame.map));
        Value source = std::move(frame.source);
        stack.pop_back();
        const void* identity = source.node_identity();
        done.emplace(identity, std::make_pair(std::move(source), built));
        if (stack.empty()) return built;
        gather(stack.back(), std::move(built));
    }
}

}  // namespace

Value apply_skip_null_on(const Value& value, std::string_view mode) {
    TreeRules rules;
    rules.drop_null_items = mode == "arrays" || mode == "everywhere";
    rules.drop_null_members = mode == "objects" || mode == "everywhere";
    if (!rules.drop_null_items && !rules.drop_null_members) return value;
    return transform_tree(value, rules);
}

Value apply_null_value_on(const Value& value, const std::optional<Value>& options) {
    if (!options || !options->is_object()) return value;
    const Value* entry = options->get("nullValueOn");
    if (!entry) return value;
    std::string mode = to_text_within_bound(*entry).value_or("");
    TreeRules rules;
    if (mode == "empty")
        rules.strings = BlankStrings::Empty;
    else if (mode == "blank")
        rules.strings = BlankStrings::Blank;
    else
        return value;
    return transform_tree(value, rules);
}

Value rename_text_keys(const Value& value) {
    TreeRules rules;
    rules.rename_text_key = true;
    return transform_tree(value, rules);
}

}  // namespace lorvex
