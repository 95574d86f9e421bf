#include "collections/objects.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "builtins/calls.hpp"
#include "builtins/debug_text.hpp"
#include "collections/lambdas.hpp"
#include "core/entries.hpp"
#include "core/evaluator.hpp"
#include "core/literals.hpp"
#include "core/syntax.hpp"
#include "ops/operators.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

Value index_value(std::size_t i) {
    return Value::integer(static_cast<std::int64_t>(i));
}

// One entry lambda of a built-in call: parsed (and its predicate plan
// compiled) once, invoked per entry.
class EntryLambda {
  public:
    EntryLambda(std::string_view text, const Value& payload, const Scope& scope,
                const Value& subject, const ObjectPairsView& entries)
        : lambda_(parse_lambda_text(text)),
          plan_(compile_entry_predicate_plan(lambda_)),
          constructor_(object_constructor_text(lambda_.body)),
          plain_(!entries.is_marker() && !entries.spreads_lists() ? &subject.as_object() : nullptr),
          payload_(payload),
          scope_(scope) {}

    const LambdaText& text() const { return lambda_; }

    EvalResult<Value> operator()(const ObjectPairsView::Pair& entry, std::size_t index) const {
        return eval_expression(lambda_.body, payload_, bind(entry, index));
    }
    // A body that is one object constructor, whose entries a caller may take
    // without an object made of them (`entries_into`).
    bool builds_one_object() const { return constructor_.has_value(); }
    // The body's entries in `object`, or its value when evaluated as a whole.
    EvalResult<std::optional<Value>> entries_into(const ObjectPairsView::Pair& entry,
                                                  std::size_t index,
                                                  ObjectPairsBuilder& object) const {
        return eval_object_constructor_into(*constructor_, payload_, bind(entry, index), object);
    }
    EvalResult<bool> holds(const ObjectPairsView::Pair& entry, std::size_t index) const {
        return call_entry_predicate(lambda_, plan_ ? &*plan_ : nullptr, scope_, entry.value,
                                    entry.key, index_value(index), payload_);
    }

    // The entry's key as a String: a plain entry's key lends its node.
    Value key_value(const ObjectPairsView::Pair& entry, std::size_t index) const {
        return plain_ ? Value::string((*plain_)[index].first) : Value::string(entry.key);
    }

  private:
    Scope bind(const ObjectPairsView::Pair& entry, std::size_t index) const {
        return bind_entry_lambda_scope(scope_, entry.value, key_value(entry, index),
                                       index_value(index), lambda_);
    }

    LambdaText lambda_;
    std::optional<EntryPredicatePlan> plan_;
    std::optional<std::string_view> constructor_;
    // The subject's own entries when the pairs are those entries.
    const ObjectMap* plain_;
    const Value& payload_;
    const Scope& scope_;
};

// A mapObject body that builds one entry, keyed by the entry's key or index,
// whose value compiles to a plan; optionally behind a guard path
// ("if (guard) {K: V} else {}").
struct MapObjectPlan {
    std::optional<LambdaPath> guard;
    MapObjectKey key = MapObjectKey::Neither;
    LambdaPlan value;
};

std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r'))
        ++i;
    return text.substr(i);
}

// The entry text of "if (guard) {...} else {}" and its guard text; brackets
// inside literals count for nothing.
std::optional<std::pair<std::string_view, std::string_view>> split_guarded_entry(
    std::string_view body) {
    std::string_view rest = skip_blanks(body.substr(2));
    if (!rest.starts_with('(')) return std::nullopt;
    auto close = find_matching_bracket(rest, 0, '(', ')');
    if (!close) return std::nullopt;
    std::string_view guard = trim(rest.substr(1, *close - 1));
    rest = skip_blanks(rest.substr(*close + 1));
    if (!rest.starts_with('{')) return std::nullopt;
    auto end = find_matching_bracket(rest, 0, '{', '}');
    if (!end) return std::nullopt;
    if (trim(rest.substr(*end + 1)) != "else {}") return std::nullopt;
    return std::pair{guard, rest.substr(0, *end + 1)};
}

// A plan path read as "$$" names the key here, which plans do not bind.
bool plan_reads_key(const LambdaPlan& plan, std::string_view index_name) {
    auto reads_key = [&](const LambdaPath& path) {
        return path.index_argument && path.text != index_name;
    };
    return std::visit(
        [&](const auto& form) -> bool {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, PlanObjectLiteral>) {
                for (const PlanEntry& entry : form.entries)
                    if (plan_reads_key(entry.plan, index_name)) return true;
                return false;
            } else if constexpr (std::is_same_v<Form, PlanSumOfMap> ||
                                 std::is_same_v<Form, PlanFilterMap>) {
                return reads_key(form.source);
            } else if constexpr (std::is_same_v<Form, PlanNotCompilable>) {
                return false;
            } else {
                return reads_key(form.path);
            }
        },
        plan.form);
}

// The names an entry lambda binds its value, key and index to.
struct EntryNames {
    std::string_view value;
    std::string_view key;
    std::string_view index;
};

// None when names are bound over one another or the key's name is read as
// something else: such lambdas are left to the evaluator.
std::optional<EntryNames> plan_entry_names(const LambdaText& lambda) {
    auto name = [&](std::size_t i, std::string_view implicit) {
        return lambda.params.size() > i ? lambda.params[i].name : implicit;
    };
    EntryNames names{name(0, "$"), name(1, "$$"), name(2, "$$$")};
    if (names.value == names.key || names.value == names.index || names.key == names.index ||
        names.value == "$$" || names.value == "$$$" || names.key == "$" || names.key == "$$$" ||
        names.index == "$" || names.index == "$$" || !is_plan_name(names.key))
        return std::nullopt;
    return names;
}

std::optional<MapObjectPlan> compile_map_object_plan(const LambdaText& lambda,
                                                     const Scope& scope) {
    std::optional<EntryNames> names = plan_entry_names(lambda);
    if (!names) return std::nullopt;
    std::string_view value_name = names->value;
    std::string_view key_name = names->key;
    std::string_view index_name = names->index;
    MapObjectPlan plan;
    std::string_view entry = strip_outer_parens(trim(lambda.body));
    if (entry.starts_with("if")) {
        auto guarded = split_guarded_entry(entry);
        if (!guarded) return std::nullopt;
        plan.guard = parse_lambda_path(guarded->first, value_name, index_name);
        if (!plan.guard || !is_plan_name(value_name) || !is_plan_name(index_name))
            return std::nullopt;
        entry = guarded->second;
    }
    auto split = split_single_entry_body(entry);
    if (!split) return std::nullopt;
    // Only a parenthesised key is computed: the constructor reads a bare name
    // as a literal key and refuses a bare "$$" or "$$$".
    std::string_view key = trim(split->before);
    if (!key.starts_with('(') || !key.ends_with(')') || split_key_attributes(key))
        return std::nullopt;
    plan.key = classify_map_object_key(entry, key_name, index_name);
    if (plan.key == MapObjectKey::Neither) return std::nullopt;
    plan.value = compile_lambda_plan(trim(split->after), value_name, index_name, scope);
    if (!plan.value.compiled() || plan_reads_key(plan.value, index_name)) return std::nullopt;
    return plan;
}

// What the plan makes of one entry: a pair, nothing (a false guard), or
// unknown, and the entry is evaluated.
struct PlannedEntry {
    enum class Kind { Pair, Skipped, Unknown };
    Kind kind = Kind::Unknown;
    std::string key;
    Value value;
};

EvalResult<PlannedEntry> run_map_object_plan(const MapObjectPlan& plan, std::string_view key,
                                             const Value& value, std::size_t i,
                                             EvalBudget& budget) {
    using Kind = PlannedEntry::Kind;
    // A reserved key would make the built entry a marker of some kind.
    if (key.starts_with("__")) return PlannedEntry{};
    Value index = index_value(i);
    if (plan.guard) {
        const Value* guard = read_lambda_path(*plan.guard, value, index);
        if (!guard) return PlannedEntry{};
        if (!guard->truthy()) {
            // The mapper's frame and the empty object of its `else`.
            budget.items_built += 2;
            return PlannedEntry{Kind::Skipped, {}, {}};
        }
    }
    // Counted as evaluation counts the mapper: its frame (counted by the
    // plan), then the object its constructor makes of the one entry.
    std::optional<EvalResult<Value>> result = run_lambda_plan(plan.value, value, index, budget);
    if (!result) return PlannedEntry{};
    if (!*result) return fail(std::move(*result).error());
    budget.items_built += 2;
    std::string out_key =
        plan.key == MapObjectKey::Key ? std::string(key) : integer_text(static_cast<std::int64_t>(i));
    return PlannedEntry{Kind::Pair, std::move(out_key), std::move(**result)};
}

// A mapObject body that is one object constructor whose every entry is
// "(K): V": K the entry's key or index, a string literal or a name the
// enclosing scope binds to a String or Number, joined by "++", and V a plan
// path. Each entry is worked out as evaluating the body works it out (the
// same "++" from the left, the same texts of keys) and counted as evaluating
// it counts: the lambda's frame, each "++", the object and its pairs.
struct EntriesPlan {
    struct Part {
        MapObjectKey kind = MapObjectKey::Neither;  // Neither: `constant`
        Value constant;
    };
    struct Entry {
        std::vector<Part> parts;  // joined from the left by "++"
        LambdaPath value;
    };
    std::vector<Entry> entries;
    std::size_t joins = 0;
};

std::optional<EntriesPlan::Part> plan_key_part(std::string_view text, const EntryNames& names,
                                               const Scope& scope) {
    using Part = EntriesPlan::Part;
    text = trim(text);
    if (text == names.key || text == "$$") return Part{MapObjectKey::Key, {}};
    if (text == names.index || text == "$$$") return Part{MapObjectKey::Index, {}};
    if (text == names.value || text == "$") return std::nullopt;
    if (is_plan_name(text)) {
        // Bound outside the lambda, so the same for every entry; a String
        // or Number is read as it is.
        const Value* bound = scope.find(text);
        if (!bound || !(bound->is_string() || bound->is_number())) return std::nullopt;
        return Part{MapObjectKey::Neither, *bound};
    }
    // A plain string, nothing to interpolate, is the same text every time.
    if (!is_whole_string_literal(text) || text.find('$') != std::string_view::npos)
        return std::nullopt;
    auto parsed = parse_string_literal(text);
    if (!parsed || !*parsed) return std::nullopt;
    return Part{MapObjectKey::Neither, Value::string(std::move(**parsed))};
}

std::optional<EntriesPlan> compile_entries_plan(const LambdaText& lambda, const Scope& scope) {
    std::optional<EntryNames> names = plan_entry_names(lambda);
    if (!names || !is_plan_name(names->value) || !is_plan_name(names->index)) return std::nullopt;
    std::optional<std::string_view> constructor = object_constructor_text(lambda.body);
    if (!constructor) return std::nullopt;
    EntriesPlan plan;
    std::vector<std::string_view> pieces =
        split_object_entries(constructor->substr(1, constructor->size() - 2));
    for (std::string_view piece : pieces) {
        std::string_view entry = trim(piece);
        if (entry.empty() || split_conditional_entry(entry)) return std::nullopt;
        auto colon = split_once_top_level_char(entry, ':');
        if (!colon) return std::nullopt;
        std::string_view key = trim(colon->before);
        if (key.size() < 2 || key.front() != '(' || key.back() != ')' || split_key_attributes(key))
            return std::nullopt;
        EntriesPlan::Entry planned;
        // Cut at every "++": a literal holding one is cut too, and refused,
        // as no piece of it is a whole literal or a name.
        std::string_view rest = key.substr(1, key.size() - 2);
        for (std::size_t join = rest.find("++");; join = rest.find("++")) {
            auto part = plan_key_part(rest.substr(0, join), *names, scope);
            if (!part) return std::nullopt;
            planned.parts.push_back(std::move(*part));
            if (join == std::string_view::npos) break;
            rest.remove_prefix(join + 2);
        }
        // A key of constants alone is the constructor's own business.
        if (std::ranges::all_of(planned.parts, [](const auto& part) {
                return part.kind == MapObjectKey::Neither;
            }))
            return std::nullopt;
        plan.joins += planned.parts.size() - 1;
        auto value = parse_lambda_path(trim(colon->after), names->value, names->index);
        // A path read as "$$" names the key here, which paths do not bind.
        if (!value || (value->index_argument && value->text != names->index && value->text != "$$$"))
            return std::nullopt;
        planned.value = std::move(*value);
        plan.entries.push_back(std::move(planned));
    }
    if (plan.entries.empty()) return std::nullopt;
    return plan;
}

// The pairs the plan makes of one entry, in `pairs`; false when evaluation
// must make them (a value a path cannot read so, a key that would be reserved).
EvalResult<bool> run_entries_plan(const EntriesPlan& plan, const Value& value, const Value& key,
                                  std::size_t i, EvalBudget& budget,
                                  std::vector<ObjectMap::Entry>& pairs) {
    Value index = index_value(i);
    auto part_value = [&](const EntriesPlan::Part& part) -> const Value& {
        return part.kind == MapObjectKey::Key     ? key
               : part.kind == MapObjectKey::Index ? index
                                                  : part.constant;
    };
    pairs.clear();
    for (const EntriesPlan::Entry& entry : plan.entries) {
        const Value* read = read_lambda_path(entry.value, value, index);
        if (!read || read_xml_list(*read)) return false;
        // A joined key begins as its texts do (a joined date and time begins
        // with a digit): one that would be reserved is evaluation's.
        std::string head;
        for (const EntriesPlan::Part& part : entry.parts) {
            head += part_value(part).text().substr(0, 2);
            if (head.size() >= 2) break;
        }
        if (ObjectMap::is_reserved_key(std::string_view(head))) return false;
        pairs.emplace_back(Key(), *read);
    }
    // Evaluation counts these without a check: the lambda's frame, each "++".
    budget.items_built += 1 + plan.joins;
    for (std::size_t j = 0; j < plan.entries.size(); ++j) {
        const std::vector<EntriesPlan::Part>& parts = plan.entries[j].parts;
        if (parts.size() == 1) {
            pairs[j].first = part_value(parts[0]).text_key();
            continue;
        }
        LORVEX_TRY(Value joined,
                   apply_additive_operator(part_value(parts[0]), "++", part_value(parts[1]), &budget));
        for (std::size_t p = 2; p < parts.size(); ++p) {
            LORVEX_TRY(Value longer, apply_additive_operator(joined, "++", part_value(parts[p]), &budget));
            joined = std::move(longer);
        }
        if (joined.is_string() || joined.is_number()) {
            pairs[j].first = joined.text_key();
        } else {
            LORVEX_TRY(std::string text, to_text_within_bound(joined));
            pairs[j].first = Key(text);
        }
    }
    // The object the constructor would have made.
    LORVEX_CHECK(charge_built(budget, pairs.size() + 1));
    return true;
}

// Entry i through the entries plan, the run's interrupt asked first.
EvalResult<bool> run_planned_entry(const EntriesPlan& plan, const EntryLambda& lambda,
                                   const ObjectPairsView& entries, std::size_t i,
                                   EvalBudget& budget, std::vector<ObjectMap::Entry>& pairs) {
    if (!keep_running(budget)) return unsupported(std::string(kInterruptedMessage));
    return run_entries_plan(plan, entries[i].value, lambda.key_value(entries[i], i), i, budget,
                            pairs);
}

constexpr std::size_t kInsertBatch = 256;

EvalResult<Value> builtin_map_object(const Value& subject, std::string_view text,
                                     const Value& payload, const Scope& scope) {
    if (!is_script_object(subject)) return Value::null();
    const ObjectPairsView entries(subject);
    EntryLambda lambda(text, payload, scope, subject, entries);
    std::optional<MapObjectPlan> plan = compile_map_object_plan(lambda.text(), scope);
    std::optional<EntriesPlan> entries_plan;
    if (!plan) entries_plan = compile_entries_plan(lambda.text(), scope);
    // Each entry is visited and gives at least one value, counted before the
    // walk, so an object that doubles per call stops before the call that
    // would pass the cap.
    LORVEX_CHECK(charge_built(scope.budget(), entries.size()));
    ObjectMap out;
    // A plan gives one pair per entry; a mapper as many as its first entry
    // gave (up to a few), sized once that is known.
    if (plan) out.reserve_for_inserts(entries.size());
    // Pairs reach the result a batch at a time (ObjectMap::insert_each); the
    // result is read by nothing before it is whole.
    std::vector<ObjectMap::Entry> batch;
    batch.reserve(kInsertBatch);
    // The entries of a mapper that is one object constructor, made per entry
    // into the same room.
    ObjectPairsBuilder scratch;
    std::vector<ObjectMap::Entry> planned_pairs;
    auto add = [&](Key key, Value value) {
        batch.emplace_back(std::move(key), std::move(value));
        if (batch.size() < kInsertBatch) return;
        out.insert_each(batch);
        batch.clear();
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 1 && !plan)
            out.reserve_for_inserts(entries.size() * std::clamp<std::size_t>(batch.size(), 1, 4));
        if (plan) {
            if (!keep_running(scope.budget())) return unsupported(std::string(kInterruptedMessage));
            LORVEX_TRY(PlannedEntry planned, run_map_object_plan(*plan, entries[i].key,
                                                                 entries[i].value, i, scope.budget()));
            if (planned.kind == PlannedEntry::Kind::Pair) {
                add(Key(planned.key), std::move(planned.value));
                LORVEX_CHECK(charge_built(scope.budget(), 1));
            }
            if (planned.kind != PlannedEntry::Kind::Unknown) continue;
        }
        if (entries_plan) {
            LORVEX_TRY(bool planned, run_planned_entry(*entries_plan, lambda, entries, i,
                                                       scope.budget(), planned_pairs));
            if (planned) {
                for (auto& [pair_key, value] : planned_pairs) add(std::move(pair_key), std::move(value));
                LORVEX_CHECK(charge_built(scope.budget(), planned_pairs.size()));
                continue;
            }
        }
        Value result;
        if (lambda.builds_one_object()) {
            LORVEX_TRY(std::optional<Value> built, lambda.entries_into(entries[i], i, scratch));
            if (!built && scratch.holds_plain_entries()) {
                // The entries the object would have held, as its view reads them.
                for (const auto& [key, value] : scratch.entries()) add(key, value);
                LORVEX_CHECK(charge_built(scope.budget(), scratch.entries().size()));
                continue;
            }
            result = built ? std::move(*built) : std::move(scratch).finish();
        } else {
            LORVEX_TRY(result, lambda(entries[i], i));
        }
        // A period, binary or non-finite number is refused as a String is.
        if (const Value& face = script_face(result); &face != &result) result = Value(face);
        if (result.is_null()) continue;
        if (!is_script_object(result))
            return unsupported("mapObject mapper returned " + to_debug_text(result));
        const ObjectPairsView pairs(result);
        if (!pairs.is_marker() && !pairs.spreads_lists()) {
            // Plain entries: their keys are shared, not copied.
            for (const auto& [key, value] : result.as_object()) add(key, value);
        } else {
            for (auto [key, value] : pairs) add(Key(key), value);
        }
        // Counted as they come, so a result that grows past the cap stops
        // where it passes it rather than once it is whole.
        LORVEX_CHECK(charge_built(scope.budget(), pairs.size()));
    }
    out.insert_each(batch);
    LORVEX_CHECK(charge_built(scope.budget(), 1));
    return Value::object(std::move(out));
}

EvalResult<Value> builtin_filter_object(const Value& subject, std::string_view text,
                                        const Value& payload, const Scope& scope) {
    if (!is_script_object(subject)) return Value::null();
    const ObjectPairsView entries(subject);
    EntryLambda lambda(text, payload, scope, subject, entries);
    ObjectPairsBuilder out;
    // The keys of plain entries are shared, not copied.
    const bool plain = !entries.is_marker() && !entries.spreads_lists();
    // A plain subject whose every entry is kept is its own result, shared:
    // its entries are stored only from the first one dropped on.
    const bool may_share = plain && !subject.as_object().may_hold_reserved_keys();
    std::size_t kept = 0;
    auto store = [&](std::size_t i) {
        out.store(plain ? subject.as_object()[i].first : Key(entries[i].key), entries[i].value);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        LORVEX_TRY(bool keep, lambda.holds(entries[i], i));
        if (may_share && kept == i) {
            if (keep) {
                ++kept;
                continue;
            }
            for (std::size_t j = 0; j < kept; ++j) store(j);
        }
        if (keep) store(i);
    }
    if (may_share && kept == entries.size()) {
        LORVEX_CHECK(charge_built(scope.budget(), kept + 1));
        return subject;
    }
    LORVEX_CHECK(charge_built(scope.budget(), out.pair_count() + 1));
    return std::move(out).finish();
}

EvalResult<Value> builtin_pluck(const Value& subject, std::string_view text, const Value& payload,
                                const Scope& scope) {
    if (!is_script_object(subject)) return Value::null();
    const ObjectPairsView entries(subject);
    EntryLambda lambda(text, payload, scope, subject, entries);
    // A body of joined keys and paths: its object made without evaluation,
    // by the builder the constructor uses.
    std::optional<EntriesPlan> plan = compile_entries_plan(lambda.text(), scope);
    std::vector<ObjectMap::Entry> planned_pairs;
    // The planned objects are small and many, and mostly die together once
    // read (spread into a constructor): their nodes are carved from blocks.
    detail::NodeArena arena;
    Array out;
    out.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (plan) {
            LORVEX_TRY(bool planned,
                       run_planned_entry(*plan, lambda, entries, i, scope.budget(), planned_pairs));
            if (planned) {
                ObjectPairsBuilder object;
                for (auto& [key, value] : planned_pairs) object.store(std::move(key), std::move(value));
                out.push_back(std::move(object).finish(arena));
                continue;
            }
        }
        LORVEX_TRY(Value result, lambda(entries[i], i));
        out.push_back(std::move(result));
    }
    return counted(scope.budget(), Value::array(std::move(out)));
}

EvalResult<Value> builtin_some_entry(const Value& subject, std::string_view text,
                                     const Value& payload, const Scope& scope) {
    if (!is_script_object(subject)) return Value::boolean(false);
    const ObjectPairsView entries(subject);
    EntryLambda lambda(text, payload, scope, subject, entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(entries[i], i));
        if (holds) return Value::boolean(true);
    }
    return Value::boolean(false);
}

EvalResult<Value> builtin_every_entry(const Value& subject, std::string_view text,
                                      const Value& payload, const Scope& scope) {
    if (!is_script_object(subject)) return Value::boolean(true);
    const ObjectPairsView entries(subject);
    EntryLambda lambda(text, payload, scope, subject, entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        LORVEX_TRY(bool holds, lambda.holds(entries[i], i));
        if (!holds) return Value::boolean(false);
    }
    return Value::boolean(true);
}

EvalResult<Value> builtin_key_set(CallContext& call) {
    return call_key_set(call.arg(0));
}
EvalResult<Value> builtin_value_set(CallContext& call) {
    return call_value_set(call.arg(0));
}
// entriesOf and entrySet: one entry record per entry.
EvalResult<Value> builtin_entries_of(CallContext& call) {
    const Value& v = call.arg(0);
    if (v.is_null()) return Value::null();
    if (!is_script_object(v)) return unsupported("entriesOf(" + to_debug_text(v) + ")");
    const ObjectPairsView entries(v);
    Array records;
    records.reserve(entries.size());
    for (auto [key, value] : entries) records.push_back(make_entries_of_item(key, value));
    return Value::array(std::move(records));
}

// Both forms of each: `name(object, lambda)` and `object name lambda`.
struct Row {
    std::string_view name;
    LambdaBuiltin infix;
    BuiltinHandler call;
};

constexpr Row kRows[] = {
    {"mapObject", builtin_map_object, call_lambda_form<builtin_map_object>},
    {"filterObject", builtin_filter_object, call_lambda_form<builtin_filter_object>},
    {"pluck", builtin_pluck, call_lambda_form<builtin_pluck>},
    {"someEntry", builtin_some_entry, call_lambda_form<builtin_some_entry>},
    {"everyEntry", builtin_every_entry, call_lambda_form<builtin_every_entry>},
};

}  // namespace

// ---- Keys, values and entries -------------------------------------------------------

std::optional<Array> unwrap_xml_list_items(const Value& value) {
    if (!value.is_object() || value.as_object().size() != 1) return std::nullopt;
    const auto& [entry_key, element] = value.as_object()[0];
    std::string_view key = entry_key;
    if (!key.starts_with('{')) return std::nullopt;
    std::size_t close = key.find('}', 1);
    if (close == std::string::npos) return std::nullopt;
    const Array* items = read_xml_list(element);
    if (!items) return std::nullopt;
    Value namespace_uri = Value::string(key.substr(1, close - 1));
    Array markers;
    markers.reserve(items->size());
    for (const Value& item : *items) {
        ObjectMap attributes;
        if (item.is_object())
            for (const auto& [name, attribute] : item.as_object())
                if (name.starts_with('@')) attributes.insert(name.substr(1), attribute);
        ObjectMap marker;
        marker.append_unique(std::string(kXmlKeyNamespace), namespace_uri);
        marker.append_unique(std::string(kXmlKeyAttributes), Value::object(std::move(attributes)));
        marker.append_unique(std::string(kXmlKeyName), Value::string(entry_key));
        markers.push_back(Value::object(std::move(marker)));
    }
    return markers;
}

EvalResult<Value> call_key_set(const Value& value) {
    if (value.is_null()) return Value::null();
    if (!is_script_object(value)) return unsupported("keysOf(" + to_debug_text(value) + ")");
    if (auto markers = unwrap_xml_list_items(value)) return Value::array(std::move(*markers));
    const ObjectPairsView entries(value);
    Array keys;
    keys.reserve(entries.size());
    for (auto entry : entries) keys.push_back(Value::string(entry.key));
    return Value::array(std::move(keys));
}

EvalResult<Value> call_value_set(const Value& value) {
    if (value.is_null()) return Value::null();
    if (!is_script_object(value)) return unsupported("valueSet(" + to_debug_text(value) + ")");
    Array values;
    for (auto entry : ObjectPairsView(value)) {
        if (const Array* items = read_xml_list(entry.value)) {
            for (const Value& item : *items) values.push_back(to_xml_simple_value(item));
            continue;
        }
        values.push_back(to_xml_simple_value(entry.value));
    }
    return Value::array(std::move(values));
}

std::pair<Value, ObjectMap> split_attribute_keys(const Value& value) {
    if (!value.is_object()) return {value, ObjectMap()};
    // A repeated attribute answers with its first pair, as ".@name" does.
    ObjectMap attributes;
    ObjectPairsBuilder rest;
    for (auto [key, entry] : ObjectPairsView(value)) {
        if (!key.starts_with('@'))
            rest.store(Key(key), entry);
        else if (!attributes.contains(key.substr(1)))
            attributes.append_unique(key.substr(1), to_xml_simple_value(entry));
    }
    if (attributes.empty()) return {value, std::move(attributes)};
    return {std::move(rest).finish(), std::move(attributes)};
}

Value make_entries_of_item(std::string_view key, const Value& value) {
    auto [plain, attributes] = split_attribute_keys(value);
    ObjectMap record;
    record.append_unique("key", Value::string(key));
    record.append_unique("value", std::move(plain));
    record.append_unique("attributes", Value::object(std::move(attributes)));
    return Value::object(std::move(record));
}

void register_object_builtins(BuiltinTable& table) {
    for (const Row& r : kRows) table.add(r.name, {2}, r.call, SourceArgs{1});
    table.add("keySet", {1}, builtin_key_set);
    table.add("valueSet", {1}, builtin_value_set);
    table.add("entriesOf", {1}, builtin_entries_of);
    table.add("entrySet", {1}, builtin_entries_of);
}

void register_object_builtins(LambdaBuiltinTable& table) {
    for (const Row& r : kRows) table.add(r.name, r.infix, LambdaSubject::AsCollection);
}

}  // namespace lorvex
