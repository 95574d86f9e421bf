#include "collections/trees.hpp"

#include <optional>
#include <string>

#include "builtins/calls.hpp"
#include "collections/lambdas.hpp"
#include "core/evaluator.hpp"
#include "core/stack_guard.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

constexpr std::string_view kObjectStep = "OBJECT_TYPE";
constexpr std::string_view kArrayStep = "ARRAY_TYPE";

// {"kind", "selector", "namespace": null}: one step of a tree path.
Value make_tree_path_element(std::string_view kind, std::string_view selector) {
    ObjectMap element;
    element.append_unique("kind", Value::string(kind));
    element.append_unique("selector", Value::string(selector));
    element.append_unique("namespace", Value::null());
    return Value::object(std::move(element));
}

// A walk over a value as a tree. The path grows and shrinks with the walk;
// the lambda gets a copy of it. Nesting is bounded like evaluation is, so a
// deep value ends the walk with an error rather than the host's stack.
class TreeWalk {
  public:
    TreeWalk(std::string_view text, const Value& payload, const Scope& scope)
        : lambda_(parse_lambda_text(text)), payload_(payload), scope_(scope) {}

    EvalResult<Value> call(const Value& node) const {
        // The lambda gets its own copy of the path.
        LORVEX_CHECK(charge_built(scope_.budget(), path_.size() + 1));
        return bind_leaf_lambda_scope(lambda_, scope_, node, Value::array(path_), payload_);
    }

    // Runs `step` on each child of a container, the path extended by the
    // child's step, until a step answers false.
    template <class Step>
    EvalResult<void> for_each_child(const Value& node, Step step) {
        StackGuard guard(scope_.budget(), kMaxEvalDepth);
        if (!guard) return unsupported(std::string(kTooDeepMessage));
        if (node.is_array()) {
            const Array& items = node.as_array();
            LORVEX_CHECK(charge_children(items.size()));
            for (std::size_t i = 0; i < items.size(); ++i) {
                path_.push_back(
                    make_tree_path_element(kArrayStep, integer_text(static_cast<std::int64_t>(i))));
                EvalResult<bool> go_on = step(items[i]);
                path_.pop_back();
                if (!go_on) return fail(std::move(go_on).error());
                if (!*go_on) break;
            }
        } else {
            // Repeated keys are walked as the pairs they are.
            const ObjectPairsView pairs(node);
            LORVEX_CHECK(charge_children(pairs.size()));
            for (auto [key, value] : pairs) {
                path_.push_back(make_tree_path_element(kObjectStep, key));
                EvalResult<bool> go_on = step(value);
                path_.pop_back();
                if (!go_on) return fail(std::move(go_on).error());
                if (!*go_on) break;
            }
        }
        return {};
    }

    const Array& path() const { return path_; }

  private:
    // A walk over a shared value visits every copy: each visit of a child,
    // and the path step built for it, counts toward the run's cap.
    EvalResult<void> charge_children(std::size_t children) const {
        constexpr std::uint64_t kItemsPerChild = 1 + 4;
        return charge_built(scope_.budget(), children * kItemsPerChild);
    }

    LambdaText lambda_;
    const Value& payload_;
    const Scope& scope_;
    Array path_;
};

// A date, period, binary or non-finite number is a leaf, as a String is, and
// a metadata wrapper is its value: the walk sees what `typeOf` names.
bool is_container(const Value& v) {
    return v.is_array() || is_script_object(v);
}

// What the lambda gets of a leaf: its value without metadata, a computed
// date still a date.
const Value& leaf_of(const Value& stored) {
    return look_through_metadata(stored);
}

EvalResult<Value> walk_map_leaf_values(TreeWalk& walk, const Value& stored) {
    const Value& node = script_face(stored);
    if (!is_container(node)) return walk.call(leaf_of(stored));
    if (node.is_array()) {
        Array out;
        out.reserve(node.as_array().size());
        LORVEX_CHECK(walk.for_each_child(node, [&](const Value& child) -> EvalResult<bool> {
            LORVEX_TRY(Value mapped, walk_map_leaf_values(walk, child));
            out.push_back(std::move(mapped));
            return true;
        }));
        return Value::array(std::move(out));
    }
    ObjectPairsBuilder out;
    std::size_t i = 0;
    const ObjectPairsView entries(node);
    LORVEX_CHECK(walk.for_each_child(node, [&](const Value& child) -> EvalResult<bool> {
        LORVEX_TRY(Value mapped, walk_map_leaf_values(walk, child));
        out.store(std::string(entries[i++].key), std::move(mapped));
        return true;
    }));
    return std::move(out).finish();
}

// The kept value of a node, or none when the node is removed.
EvalResult<std::optional<Value>> walk_filter_leafs(TreeWalk& walk, const Value& stored,
                                                   std::string_view wanted) {
    const Value& node = script_face(stored);
    if (!is_container(node)) {
        const Array& path = walk.path();
        if (path.empty()) return stored;
        const Value* kind = path.back().get("kind");
        if (!kind || !kind->is_string() || kind->text() != wanted) return stored;
        LORVEX_TRY(Value verdict, walk.call(leaf_of(stored)));
        if (!verdict.truthy()) return std::optional<Value>();
        return stored;
    }
    if (node.is_array()) {
        Array out;
        LORVEX_CHECK(walk.for_each_child(node, [&](const Value& child) -> EvalResult<bool> {
            LORVEX_TRY(std::optional<Value> kept, walk_filter_leafs(walk, child, wanted));
            if (kept) out.push_back(std::move(*kept));
            return true;
        }));
        return Value::array(std::move(out));
    }
    ObjectPairsBuilder out;
    std::size_t i = 0;
    const ObjectPairsView entries(node);
    LORVEX_CHECK(walk.for_each_child(node, [&](const Value& child) -> EvalResult<bool> {
        std::string_view key = entries[i++].key;
        LORVEX_TRY(std::optional<Value> kept, walk_filter_leafs(walk, child, wanted));
        if (kept) out.store(std::string(key), std::move(*kept));
        return true;
    }));
    return std::move(out).finish();
}

EvalResult<bool> walk_node_exists(TreeWalk& walk, const Value& stored) {
    const Value& node = script_face(stored);
    LORVEX_TRY(Value verdict, walk.call(is_container(node) ? node : leaf_of(stored)));
    if (verdict.truthy()) return true;
    if (!is_container(node)) return false;
    bool found = false;
    LORVEX_CHECK(walk.for_each_child(node, [&](const Value& child) -> EvalResult<bool> {
        LORVEX_TRY(found, walk_node_exists(walk, child));
        return !found;
    }));
    return found;
}

EvalResult<Value> builtin_map_leaf_values(const Value& subject, std::string_view text,
                                          const Value& payload, const Scope& scope) {
    TreeWalk walk(text, payload, scope);
    return walk_map_leaf_values(walk, subject);
}

EvalResult<Value> builtin_filter_array_leafs(const Value& subject, std::string_view text,
                                             const Value& payload, const Scope& scope) {
    TreeWalk walk(text, payload, scope);
    LORVEX_TRY(std::optional<Value> kept, walk_filter_leafs(walk, subject, kArrayStep));
    return kept ? std::move(*kept) : Value::null();
}

EvalResult<Value> builtin_filter_object_leafs(const Value& subject, std::string_view text,
                                              const Value& payload, const Scope& scope) {
    TreeWalk walk(text, payload, scope);
    LORVEX_TRY(std::optional<Value> kept, walk_filter_leafs(walk, subject, kObjectStep));
    return kept ? std::move(*kept) : Value::null();
}

EvalResult<Value> builtin_node_exists(const Value& subject, std::string_view text,
                                      const Value& payload, const Scope& scope) {
    TreeWalk walk(text, payload, scope);
    LORVEX_TRY(bool exists, walk_node_exists(walk, subject));
    return Value::boolean(exists);
}

}  // namespace

void register_tree_builtins(LambdaBuiltinTable& table) {
    table.add("mapLeafValues", builtin_map_leaf_values);
    table.add("filterArrayLeafs", builtin_filter_array_leafs);
    table.add("filterObjectLeafs", builtin_filter_object_leafs);
    table.add("nodeExists", builtin_node_exists);
}

}  // namespace lorvex
