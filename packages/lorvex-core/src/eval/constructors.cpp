#include "eval/constructors.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "builtins/text.hpp"
#include "collections/unicode_text.hpp"
#include "core/entries.hpp"
#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/stack_guard.hpp"
#include "eval/run_cache.hpp"
#include "eval/selectors.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"

namespace lorvex {

namespace {

bool contains_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (whitespace_length_at(text, i)) return true;
        std::size_t next = i;
        decode_utf8(text, next);
        i = next;
    }
    return false;
}

// A path the general road also reads as one path: no character there that
// an operator, call, literal or constructor would take first
// (`payload.a-b` is a subtraction there); "*" only as the ".*" step.
bool is_fast_path_value_text(std::string_view text) {
    if (text.find_first_of("[\"'`+-/%<>=~|(){},:;$") != std::string_view::npos) return false;
    for (std::size_t at = text.find('*'); at != std::string_view::npos; at = text.find('*', at + 1))
        if (text[at - 1] != '.') return false;
    return !contains_blank(text);
}

// One quoted string and nothing after it, with nothing to interpolate:
// `"a" ++ b` and `"Order $(id)"` are the evaluator's.
bool is_plain_string_token(std::string_view text) {
    return is_whole_string_literal(text) && text.find('$') == std::string_view::npos;
}

// The object under construction on the general road.
using ObjectBuilder = ObjectPairsBuilder;

}  // namespace

EvalResult<void> store_spread(ObjectPairsBuilder& object, const Value& stored,
                              std::string_view entry, EvalBudget& budget) {
    const Value& spread = script_face(stored);
    if (is_script_object(spread)) {
        object.store_object(spread);
        return {};
    }
    if (!spread.is_array())
        return parse_error_at("object entry missing ':' in " + std::string(entry), entry);
    for (const Value& stored_item : spread.as_array()) {
        if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
        const Value& item = script_face(stored_item);
        if (!is_script_object(item))
            return parse_error_at(
                "object spread array item must be an object, got " + to_diagnostic_text(item),
                entry);
        object.store_object(item);
    }
    return {};
}

EvalResult<void> charge_constructed_object(EvalBudget& budget, std::size_t pairs,
                                           std::size_t base_pairs, bool built_on) {
    LORVEX_CHECK(charge_built(budget, pairs - base_pairs + 1));
    if (built_on) return {};
    return charge_concatenation(&budget, base_pairs);
}

namespace {

std::optional<EvalResult<Value>> eval_object_fast_path(std::string_view body,
                                                       const Value& payload) {
    std::vector<std::string_view> entries = split_object_entries(body);
    ObjectMap map;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string_view entry = trim(entries[i]);
        if (entry.empty()) {
            if (i + 1 < entries.size()) return std::nullopt;
            continue;
        }
        if (split_conditional_entry(entry)) return std::nullopt;
        auto colon = split_once_top_level_char(entry, ':');
        if (!colon) return std::nullopt;
        std::string_view key_text = trim(colon->before);
        std::string key;
        if (is_identifier(key_text)) {
            key = key_text;
        } else if (key_text.size() >= 2 && (key_text[0] == '\'' || key_text[0] == '"') &&
                   key_text.back() == key_text[0]) {
            // A "$" may interpolate: such keys take the general road.
            if (key_text.find('$') != std::string_view::npos) return std::nullopt;
            auto unquoted = parse_string_literal(key_text);
            if (!unquoted || !*unquoted) return std::nullopt;
            key = std::move(**unquoted);
        } else {
            return std::nullopt;
        }
        if (map.contains(key)) return std::nullopt;
        auto value = eval_static_entry_value(trim(colon->after), payload);
        if (!value) return std::nullopt;
        if (!*value) return std::move(*value);
        map.append_unique(std::move(key), std::move(**value));
    }
    return Value::object(std::move(map));
}

}  // namespace

std::optional<EvalResult<Value>> eval_static_entry_value(std::string_view text,
                                                         const Value& payload) {
    // Calls nested past the stack left go to evaluation, which bounds them.
    if (!stack_room_left()) return std::nullopt;
    std::string_view t = strip_outer_parens(trim(text));
    if (t.size() >= 7 && t.starts_with("upper(") && t.ends_with(')')) {
        auto close = find_matching_bracket(t, 5, '(', ')');
        if (close && *close == t.size() - 1) {
            auto inner = eval_static_entry_value(t.substr(6, t.size() - 7), payload);
            if (!inner || !*inner) return inner;
            // The built-in's own text of a scalar; anything else is its to read.
            if ((*inner)->is_array() || (*inner)->is_object()) return std::nullopt;
            EvalResult<std::string> text = to_display_text(**inner);
            if (!text) return std::nullopt;
            return Value::string(unicode_upper(*text));
        }
    }
    if (auto split = split_once_top_level_keyword(t, "default")) {
        auto left = eval_static_entry_value(split->before, payload);
        if (!left || !*left) return left;
        if (!script_face(**left).is_null()) return left;
        std::string_view fallback = trim(split->after);
        if (auto literal = parse_scalar_literal(fallback)) return std::move(*literal);
        if (!is_plain_string_token(fallback)) return std::nullopt;
        auto string = parse_string_literal(fallback);
        if (!string) return fail(std::move(string).error());
        if (!*string) return std::nullopt;
        return Value::string(std::move(**string));
    }
    // The last step is simplified as on the general road, so that an XML
    // element gives its text whether or not the scope is empty.
    if (is_payload_path_text(t)) {
        if (!is_fast_path_value_text(t)) return std::nullopt;
        // An error is the general road's to give: it may read the entry
        // otherwise, and reports it the same way when it does not.
        EvalResult<Value> selected = select_payload_path(t, payload, true);
        if (!selected) return std::nullopt;
        return selected;
    }
    return std::nullopt;
}

namespace {

// The items of an array constructor, as the text alone decides them.
std::vector<ArrayItemPlan> plan_array_items(std::string_view text) {
    std::string_view inner = text.substr(1, text.size() - 2);
    std::vector<std::string_view> pieces = split_top_level(inner, ',');
    std::vector<ArrayItemPlan> plan;
    plan.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = trim(pieces[i]);
        ArrayItemPlan item;
        if (piece.empty()) {
            item.empty = true;
            // Where the missing item stands: at the comma after it.
            item.entry = TextRange{static_cast<std::uint32_t>(piece.data() - text.data()), 0};
            if (i + 1 < pieces.size()) plan.push_back(item);
            continue;
        }
        if (auto conditional = split_conditional_entry(piece)) {
            item.conditional = true;
            item.condition = TextRange{
                static_cast<std::uint32_t>(conditional->condition.data() - text.data()),
                static_cast<std::uint32_t>(conditional->condition.size())};
            piece = conditional->entry;
        }
        item.entry = TextRange{static_cast<std::uint32_t>(piece.data() - text.data()),
                               static_cast<std::uint32_t>(piece.size())};
        plan.push_back(item);
    }
    return plan;
}

}  // namespace

const std::vector<ArrayItemPlan>* array_item_plan(std::string_view text, EvalBudget& budget,
                                                  std::vector<ArrayItemPlan>& planned) {
    return run_cache(budget).array_plans.remembered(text, planned,
                                                    [&] { return plan_array_items(text); });
}

EvalResult<Value> eval_array_constructor(std::string_view text, const Value& payload,
                                         const Scope& scope) {
    std::string_view inner = text.substr(1, text.size() - 2);
    if (trim(inner).empty()) return counted(scope.budget(), Value::array());
    // The split of the items is the text's alone: found once per run.
    std::vector<ArrayItemPlan> planned;
    const std::vector<ArrayItemPlan>* plan = array_item_plan(text, scope.budget(), planned);
    Array items;
    items.reserve(plan->size());
    for (const ArrayItemPlan& step : *plan) {
        if (step.empty) return parse_error_at("empty array entry", step.entry.in(text));
        if (step.conditional) {
            LORVEX_TRY(Value condition, eval_expression(step.condition.in(text), payload, scope));
            if (!condition.truthy()) continue;
        }
        LORVEX_TRY(Value item, eval_expression(step.entry.in(text), payload, scope));
        items.push_back(std::move(item));
    }
    return counted(scope.budget(), Value::array(std::move(items)));
}

namespace {

EvalResult<Value> eval_object_body(std::string_view body, const Value& payload, const Scope& scope,
                                   bool attribute_list = false);

// A key's attributes are kept as the XML reader keeps an element's: "@" keys
// in front of the value's own entries, or beside its "#text", so that every
// writer shows them as it shows a read element's.
Value with_key_attributes(const Value& attributes, const Value& value) {
    if (std::optional<Value> inner = unwrap_metadata(value)) {
        Value element = with_key_attributes(attributes, *inner);
        const Value* metadata = value.get(kMetadataKey);
        return metadata ? wrap_with_metadata(std::move(element), *metadata) : element;
    }
    ObjectPairsBuilder element;
    for (auto [name, attribute] : ObjectPairsView(attributes))
        element.store(Key("@" + std::string(name)), attribute);
    // A function is carried as an object too, but is one value.
    const Value& face = script_face(value);
    if (is_script_object(face) && !face.has(kLambdaKey) && !face.has(kFunctionRefKey))
        element.store_object(value);
    else
        element.store(Key("#text"), value);
    return std::move(element).finish();
}

// A constructor's object, counted with every pair it holds (a repeated
// key's pairs are as many values as distinct keys would be), its base's as
// a copy of it.
EvalResult<Value> counted_object(EvalBudget& budget, ObjectBuilder& object,
                                 std::size_t base_pairs) {
    LORVEX_CHECK(charge_constructed_object(budget, object.pair_count(), base_pairs, false));
    return std::move(object).finish();
}

// The pairs a first entry spread into an empty builder: the constructor's base.
std::size_t base_pairs_of(ObjectBuilder& object, const Value& spread) {
    return is_script_object(script_face(spread)) ? object.pair_count() : 0;
}

// A key text: "(expression)" is computed, and a String or Number result
// lends the key its node; any other text is read as a literal key.
EvalResult<Key> eval_entry_key(std::string_view key_text, const Value& payload, const Scope& scope) {
    if (key_text.size() >= 2 && key_text.front() == '(' && key_text.back() == ')') {
        LORVEX_TRY(Value key, eval_expression(key_text.substr(1, key_text.size() - 2), payload, scope));
        if (key.is_string() || key.is_number()) return key.text_key();
        LORVEX_TRY(std::string text, to_text_within_bound(key));
        return Key(text);
    }
    LORVEX_TRY(std::string text, eval_object_key(key_text, payload, scope));
    return Key(text);
}

// One key-value entry: the key, its attribute list if it has one (`split`,
// from split_key_attributes), then the value.
EvalResult<std::pair<Key, Value>> eval_keyed_entry(std::string_view key_text,
                                                   const std::optional<KeyAttributes>& split,
                                                   std::string_view value_text,
                                                   const Value& payload, const Scope& scope,
                                                   bool attribute_list) {
    if (split && attribute_list)
        return parse_error_at("an attribute takes no attributes: " + std::string(key_text),
                              key_text);
    LORVEX_TRY(Key key, eval_entry_key(split ? split->name : key_text, payload, scope));
    if (!split) {
        LORVEX_TRY(Value value, eval_expression(value_text, payload, scope));
        return std::pair{std::move(key), std::move(value)};
    }
    LORVEX_TRY(Value attributes, eval_object_body(split->attributes, payload, scope, true));
    LORVEX_TRY(Value value, eval_expression(value_text, payload, scope));
    if (ObjectPairsView(attributes).empty()) return std::pair{std::move(key), std::move(value)};
    LORVEX_TRY(Value element, counted(scope.budget(), with_key_attributes(attributes, value)));
    return std::pair{std::move(key), std::move(element)};
}

// How the text of an object constructor splits into entries; none when a
// piece does not lie within the text.
std::optional<ObjectPlan> plan_object_entries(std::string_view text) {
    using Kind = ObjectEntryPlan::Kind;
    std::string_view body = text.substr(1, text.size() - 2);
    bool outside = false;
    auto range = [&](std::string_view piece) {
        if (piece.data() < text.data() || piece.data() + piece.size() > text.data() + text.size()) {
            outside = true;
            return TextRange{};
        }
        return TextRange{static_cast<std::uint32_t>(piece.data() - text.data()),
                         static_cast<std::uint32_t>(piece.size())};
    };
    std::vector<std::string_view> entries = split_object_entries(body);
    ObjectPlan made;
    std::vector<ObjectEntryPlan>& plan = made.entries;
    plan.reserve(entries.size());
    made.distinct_names = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ObjectEntryPlan& step = plan.emplace_back();
        std::string_view entry = trim(entries[i]);
        if (entry.empty()) {
            step.kind = i + 1 < entries.size() ? Kind::Empty : Kind::Skip;
            step.entry = range(entry);
            continue;
        }
        if (auto conditional = split_conditional_entry(entry)) {
            step.conditional = true;
            step.condition = range(conditional->condition);
            entry = strip_outer_parens(conditional->entry);
        }
        step.entry = range(entry);
        if (auto colon = split_once_top_level_char(entry, ':')) {
            std::string_view value_text = trim(colon->after);
            step.kind = value_text.empty() ? Kind::MissingValue : Kind::Keyed;
            step.key = range(trim(colon->before));
            step.key_attributes = split_key_attributes(trim(colon->before)).has_value();
            step.value = range(value_text);
            // A name is read as itself, whatever the scope binds.
            if (std::string_view key_text = trim(colon->before);
                !step.key_attributes && is_identifier(key_text))
                step.literal_key = Key(key_text);
        } else {
            step.kind = Kind::Spread;
        }
    }
    if (outside) return std::nullopt;
    // Names seen are looked up by hash, so a literal of many keys plans in
    // time linear in its keys.
    std::unordered_set<std::string_view> names;
    names.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size() && made.distinct_names; ++i) {
        const ObjectEntryPlan& step = plan[i];
        if (step.kind == Kind::Skip) continue;
        made.distinct_names = step.kind == Kind::Keyed && !step.conditional && step.literal_key &&
                              names.insert(step.key.in(text)).second;
    }
    return made;
}

}  // namespace

const ObjectPlan* object_entry_plan(std::string_view text, EvalBudget& budget,
                                    std::optional<ObjectPlan>& planned) {
    TextMemo<ObjectPlan>& plans = run_cache(budget).object_plans;
    if (const ObjectPlan* plan = plans.find(text)) return plan;
    planned = plan_object_entries(text);
    if (!planned) return nullptr;
    const ObjectPlan* plan = plans.store(text, *planned);
    return plan ? plan : &*planned;
}

namespace {

// Stores the entries; returns the pairs of the base, if the first entry
// spread one.
EvalResult<std::size_t> store_planned_entries(std::string_view text, const ObjectPlan& plan,
                                              const Value& payload, const Scope& scope,
                                              ObjectBuilder& object) {
    using Kind = ObjectEntryPlan::Kind;
    std::size_t base_pairs = 0;
    bool first = true;
    for (const ObjectEntryPlan& step : plan.entries) {
        if (step.kind == Kind::Skip) continue;
        const bool at_first = std::exchange(first, false);
        if (step.kind == Kind::Empty)
            return parse_error_at("empty object entry", step.entry.in(text));
        if (step.conditional) {
            LORVEX_TRY(Value condition, eval_expression(step.condition.in(text), payload, scope));
            if (!condition.truthy()) continue;
        }
        std::string_view entry = step.entry.in(text);
        if (step.kind == Kind::MissingValue)
            return parse_error_at("object entry missing value in " + std::string(entry), entry);
        if (step.kind == Kind::Keyed && step.literal_key) {
            LORVEX_TRY(Value value, eval_expression(step.value.in(text), payload, scope));
            object.store(*step.literal_key, std::move(value));
            continue;
        }
        if (step.kind == Kind::Keyed) {
            std::string_view key_text = step.key.in(text);
            std::optional<KeyAttributes> split;
            if (step.key_attributes) split = split_key_attributes(key_text);
            LORVEX_TRY(auto pair, eval_keyed_entry(key_text, split, step.value.in(text), payload,
                                                   scope, false));
            object.store(std::move(pair.first), std::move(pair.second));
            continue;
        }
        LORVEX_TRY(Value spread, eval_expression(entry, payload, scope));
        LORVEX_CHECK(store_spread(object, spread, entry, scope.budget()));
        if (at_first) base_pairs = base_pairs_of(object, spread);
    }
    return base_pairs;
}

// A constructor whose entries are all keyed by distinct plain names (a
// recursion's `{l: f(n - 1), r: f(n - 1)}`): the object is its entries in
// order, counted as a builder's would be.
EvalResult<Value> eval_named_entries(std::string_view text, const ObjectPlan& plan,
                                     const Value& payload, const Scope& scope) {
    ObjectMap map;
    map.reserve(plan.entries.size());
    for (const ObjectEntryPlan& step : plan.entries) {
        if (step.kind == ObjectEntryPlan::Kind::Skip) continue;
        LORVEX_TRY(Value value, eval_expression(step.value.in(text), payload, scope));
        map.append_unique(*step.literal_key, std::move(value));
    }
    LORVEX_CHECK(charge_built(scope.budget(), map.size() + 1));
    return Value::object(std::move(map));
}


}  // namespace

EvalResult<Value> eval_object_constructor(std::string_view text, const Value& payload,
                                          const Scope& scope) {
    std::string_view body = text.substr(1, text.size() - 2);
    if (scope.empty())
        if (auto built = eval_object_fast_path(body, payload)) {
            if (!*built) return std::move(*built);
            return counted(scope.budget(), std::move(**built));
        }
    std::optional<ObjectPlan> planned;
    const ObjectPlan* plan = object_entry_plan(text, scope.budget(), planned);
    if (!plan) return eval_object_body(body, payload, scope);
    if (plan->distinct_names) return eval_named_entries(text, *plan, payload, scope);
    ObjectBuilder object;
    LORVEX_TRY(std::size_t base_pairs, store_planned_entries(text, *plan, payload, scope, object));
    return counted_object(scope.budget(), object, base_pairs);
}

std::optional<std::string_view> object_constructor_text(std::string_view text) {
    // A text this long has its nesting checked first by the evaluator.
    if (text.size() >= 2 * static_cast<std::size_t>(kMaxEvalDepth)) return std::nullopt;
    std::string_view normal = strip_outer_parens(trim(text));
    if (normal.size() < 2 || normal.front() != '{' || normal.back() != '}') return std::nullopt;
    auto match = find_matching_bracket(normal, 0, '{', '}');
    if (!match || *match != normal.size() - 1) return std::nullopt;
    return normal;
}

EvalResult<std::optional<Value>> eval_object_constructor_into(std::string_view text,
                                                              const Value& payload,
                                                              const Scope& scope,
                                                              ObjectPairsBuilder& object) {
    // The steps and guards of an evaluation, as eval_expression takes them.
    EvalBudget& budget = scope.budget();
    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
    if (!within_cap(budget)) [[unlikely]]
        return fail(run_items_error(budget));
    StackGuard guard(budget, kMaxEvalDepth);
    if (!guard) return unsupported(std::string(kTooDeepMessage));
    DeepTextGuard deep_text(budget, text.size());
    if (!deep_text) return unsupported(std::string(kTooDeepMessage));
    std::optional<ObjectPlan> planned;
    const ObjectPlan* plan =
        scope.empty() ? nullptr : object_entry_plan(text, budget, planned);
    if (!plan) {
        LORVEX_TRY(Value built, eval_object_constructor(text, payload, scope));
        return std::optional<Value>(std::move(built));
    }
    object.clear();
    LORVEX_TRY(std::size_t base_pairs, store_planned_entries(text, *plan, payload, scope, object));
    LORVEX_CHECK(charge_constructed_object(budget, object.pair_count(), base_pairs, false));
    return std::optional<Value>();
}

namespace {

// The same entries read straight from the text, for a text the plan cannot
// describe and for the attribute list of a key.
EvalResult<Value> eval_object_body(std::string_view body, const Value& payload, const Scope& scope,
                                   bool attribute_list) {
    std::vector<std::string_view> entries = split_object_entries(body);
    ObjectBuilder object;
    std::size_t base_pairs = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string_view entry = trim(entries[i]);
        if (entry.empty()) {
            if (i + 1 < entries.size()) return parse_error_at("empty object entry", entry);
            continue;
        }
        if (auto conditional = split_conditional_entry(entry)) {
            LORVEX_TRY(Value condition, eval_expression(conditional->condition, payload, scope));
            if (!condition.truthy()) continue;
            entry = strip_outer_parens(conditional->entry);
        }
        if (auto colon = split_once_top_level_char(entry, ':')) {
            std::string_view value_text = trim(colon->after);
            if (value_text.empty())
                return parse_error_at("object entry missing value in " + std::string(entry),
                                      entry);
            std::string_view key_text = trim(colon->before);
            LORVEX_TRY(auto pair, eval_keyed_entry(key_text, split_key_attributes(key_text),
                                                   value_text, payload, scope, attribute_list));
            object.store(std::move(pair.first), std::move(pair.second));
            continue;
        }
        LORVEX_TRY(Value spread, eval_expression(entry, payload, scope));
        LORVEX_CHECK(store_spread(object, spread, entry, scope.budget()));
        if (i == 0) base_pairs = base_pairs_of(object, spread);
    }
    return counted_object(scope.budget(), object, base_pairs);
}

}  // namespace

}  // namespace lorvex
