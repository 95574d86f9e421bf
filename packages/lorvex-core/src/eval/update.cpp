#include "eval/update.hpp"

#include <string>

#include "core/evaluator.hpp"
#include "core/stack_guard.hpp"
#include "core/syntax.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// The cases of a block: each from "case " to the next case or the end. A
// comma may stand before the next "case ", as between match cases; it
// separates the cases and is no part of the body before it.
std::vector<std::string_view> split_update_cases(std::string_view inner) {
    std::vector<std::string_view> cases;
    std::optional<std::size_t> start;
    auto end_case = [&](std::size_t at) {
        if (!start) return;
        std::string_view text = trim(inner.substr(*start, at - *start));
        while (text.ends_with(',')) text = trim(text.substr(0, text.size() - 1));
        if (!text.empty()) cases.push_back(text);
    };
    // A literal, a "|" of a union type or a regex included, is no case's end.
    for (TopLevelScanner scan(inner); !scan.done(); scan.advance()) {
        std::size_t here = scan.position();
        if (scan.current() != 'c' || !scan.at_top_level() || !scan.continues_with("case ")) continue;
        if (here > 0 && inner[here - 1] != ',' && trim_end(inner.substr(0, here)).size() == here)
            continue;
        end_case(here);
        start = here;
    }
    end_case(inner.size());
    return cases;
}

std::string invalid_case(std::string_view text) {
    return "invalid update case " + std::string(text);
}

// The guard after the first top-level " if" that has text after it.
std::optional<TextSplit> split_update_guard(std::string_view head) {
    for (std::size_t at = head.find(" if"); at != std::string_view::npos;
         at = head.find(" if", at + 1)) {
        if (!is_top_level(head, at)) continue;
        std::string_view guard = trim(head.substr(at + 3));
        if (guard.empty()) continue;
        return TextSplit{trim(head.substr(0, at)), guard};
    }
    return std::nullopt;
}

EvalResult<std::string> substitute_scope_names(std::string selector, const Scope& scope) {
    if (selector.find("$(") == std::string::npos) return selector;
    const Value& bindings = scope.as_value();
    if (!bindings.is_object()) return selector;
    for (const auto& [name, value] : bindings.as_object()) {
        std::string marker = "$(" + std::string(name) + ")";
        if (selector.find(marker) == std::string::npos) continue;
        LORVEX_TRY(std::string text, to_text_within_bound(value));
        std::string out;
        std::size_t copied = 0;
        for (std::size_t at = selector.find(marker); at != std::string::npos;
             at = selector.find(marker, copied)) {
            out.append(selector, copied, at - copied);
            out += text;
            copied = at + marker.size();
        }
        out.append(selector, copied);
        selector = std::move(out);
    }
    return selector;
}

// The key a case's step to `name` reaches: the exact key, else the first
// whose local name it is, as the key selectors find it; else `name` itself.
std::string key_answering(const Value& value, std::string_view name) {
    const ObjectPairsView pairs(value, XmlLists::AsValues);
    if (pairs.find(name) || !pairs.may_hold_qualified_keys()) return std::string(name);
    for (auto pair : pairs)
        if (to_local_name(pair.key) == name) return std::string(pair.key);
    return std::string(name);
}

// A value under metadata is changed where it is wrapped: `change` makes the
// value it wraps anew, and the metadata is kept around it. None for any
// other value.
template <class Change>
std::optional<EvalResult<Value>> change_under_metadata(const Value& value, Change change) {
    std::optional<Value> inner = unwrap_metadata(value);
    if (!inner) return std::nullopt;
    EvalResult<Value> changed = change(std::move(*inner));
    if (!changed) return changed;
    const Value* metadata = value.get(kMetadataKey);
    if (metadata) return EvalResult<Value>(wrap_with_metadata(std::move(*changed), *metadata));
    return changed;
}

Value value_at_segments(const Value& root, std::span<const SelectorSegment> segments) {
    Value current = root;
    for (const SelectorSegment& segment : segments) {
        if (const Value& inner = look_through_metadata(current); &inner != &current)
            current = Value(inner);
        if (segment.kind == SelectorSegment::Kind::Key && current.is_object() &&
            !is_scalar_marker(current)) {
            const Value* entry =
                ObjectPairsView(current).find(key_answering(current, segment.name));
            if (!entry) return Value::null();
            current = *entry;
        } else if (segment.kind == SelectorSegment::Kind::Index && current.is_array()) {
            const Array& items = current.as_array();
            std::int64_t size = static_cast<std::int64_t>(items.size());
            std::int64_t i = segment.index < 0 ? segment.index + size : segment.index;
            if (i < 0 || i >= size) return Value::null();
            current = items[static_cast<std::size_t>(i)];
        } else {
            return Value::null();
        }
    }
    return current;
}

// A case's parts as written; its selector is read by the caller.
struct CaseParts {
    std::string_view name;
    std::string_view selector;
    std::optional<std::string_view> guard;
    std::string_view body;
};

EvalResult<CaseParts> split_update_case(std::string_view case_text) {
    auto arrow = split_lambda_arrow(case_text);
    if (!arrow) return parse_error_at(invalid_case(case_text), case_text);
    CaseParts parts;
    std::string_view head = trim(arrow->before);
    parts.body = trim(arrow->after);
    if (!head.starts_with("case ")) return parse_error_at(invalid_case(case_text), case_text);
    head = trim(head.substr(5));
    if (auto guarded = split_update_guard(head)) {
        head = guarded->before;
        parts.guard = guarded->after;
    }
    if (auto at = split_once_top_level_keyword(head, "at")) {
        parts.name = trim(at->before);
        parts.selector = trim(at->after);
    } else if (trim_start(head).starts_with('.')) {
        parts.name = "$";
        parts.selector = head;
    } else {
        return parse_error_at("update case missing at in " + std::string(case_text), head);
    }
    if (parts.name != "$" && !is_identifier(parts.name))
        return parse_error_at("invalid update binding " + std::string(parts.name), parts.name);
    return parts;
}

EvalResult<Value> apply_update_case(Value result, std::string_view case_text, const Value& payload,
                                    const Scope& scope) {
    LORVEX_TRY(CaseParts parts, split_update_case(case_text));
    const std::string_view name = parts.name;
    const std::string_view selector = parts.selector;
    const std::optional<std::string_view> guard = parts.guard;
    const std::string_view body = parts.body;
    // A selector read where it is written keeps its parse errors' places;
    // one with names filled in is a copy, whose errors lie at the case.
    std::vector<SelectorSegment> segments;
    if (selector.find("$(") == std::string_view::npos) {
        LORVEX_TRY(segments, parse_selector_path(selector));
    } else {
        LORVEX_TRY(std::string path, substitute_scope_names(std::string(selector), scope));
        LORVEX_TRY(segments, parse_selector_path(path));
    }
    // None when the guard refuses the case.
    EvalResult<std::optional<Value>> replacement = [&]() -> EvalResult<std::optional<Value>> {
        Scope case_scope = scope.bind(std::string(name), value_at_segments(result, segments));
        if (guard) {
            LORVEX_TRY(Value pass, eval_expression(*guard, payload, case_scope));
            if (!(pass.is_bool() && pass.as_bool())) return std::optional<Value>();
        }
        LORVEX_TRY(Value value, eval_expression(body, payload, case_scope));
        return std::optional<Value>(std::move(value));
    }();
    if (!replacement) return fail(std::move(replacement).error());
    if (!*replacement) return result;
    // The case's scope is gone, so a result nobody else holds changes in place.
    return set_at_selector_path(std::move(result), segments, **replacement);
}

// Repeated keys: the first pair of the key changes, the one `.key` selects;
// the object keeps every pair. Unchanged when no pair has the key.
template <class Change>
EvalResult<Value> update_first_pair(const ObjectPairsView& pairs, std::string_view name,
                                    Change change) {
    std::vector<ObjectPair> out;
    bool done = false;
    for (auto [key, entry] : pairs) {
        if (!done && key == name) {
            LORVEX_TRY(Value changed, change(entry));
            out.emplace_back(key, std::move(changed));
            done = true;
        } else {
            out.emplace_back(key, entry);
        }
    }
    return make_object_pairs(std::move(out));
}

// Whether a step to `name` must walk the pairs: the object keeps repeated
// keys, or `name` holds a repeated XML element. Asking only about `name`
// keeps each case of a long update from looking at every entry.
bool steps_through_pairs(const Value& value, std::string_view name) {
    if (ObjectPairsView(value, XmlLists::AsValues).is_marker()) return true;
    const Value* entry = value.is_object() ? value.as_object().find(name) : nullptr;
    return entry && read_xml_list(*entry);
}

std::optional<std::uint64_t> unsigned_index(const Value& number) {
    if (!number.is_number()) return std::nullopt;
    return number_to_u64(number.number_text());
}

constexpr std::string_view kWithWord = "with";

// The walks below recurse by the depth of the value or of the path.
EvalResult<void> check_stack_room() {
    if (!stack_room_left()) return unsupported(std::string(kTooDeepMessage));
    return {};
}

}  // namespace

EvalResult<UpdateStep> resolve_update_selector(const Value& selector) {
    LORVEX_CHECK(check_stack_room());
    UpdateStep step;
    if (selector.is_string()) {
        step.key = selector.as_string();
        return step;
    }
    if (selector.is_number()) {
        auto index = unsigned_index(selector);
        if (!index) return unsupported("update index " + std::string(selector.number_text()));
        step.kind = UpdateStep::Kind::Index;
        step.index = *index;
        return step;
    }
    if (selector.is_array()) {
        step.kind = UpdateStep::Kind::Path;
        for (const Value& item : selector.as_array()) {
            LORVEX_TRY(UpdateStep nested, resolve_update_selector(item));
            step.path.push_back(std::move(nested));
        }
        return step;
    }
    if (selector.is_object()) {
        const Value* kind = selector.get("kind");
        const Value* inner = selector.get("selector");
        if (kind && inner && kind->is_string()) {
            if (kind->as_string() == "Object") {
                LORVEX_TRY(step.key, to_text_within_bound(*inner));
                return step;
            }
            if (kind->as_string() == "Array") {
                if (auto index = unsigned_index(*inner)) {
                    step.kind = UpdateStep::Kind::Index;
                    step.index = *index;
                    return step;
                }
            }
        }
    }
    return unsupported("update selector " + to_diagnostic_text(selector));
}

EvalResult<Value> apply_update_step(const Value& value, const UpdateStep& step,
                                    const Value& replacement) {
    if (step.kind == UpdateStep::Kind::Path)
        return update_along_path(value, step.path, replacement);
    LORVEX_CHECK(check_stack_room());
    if (value.is_object() && !is_scalar_marker(value)) {
        // The key a name reaches here, by its local name where no key is
        // exactly it, as a case's step reaches it.
        const std::string key_hit =
            step.kind == UpdateStep::Kind::Key ? key_answering(value, step.key) : std::string();
        ObjectPairsBuilder out;
        for (auto [key, entry] : ObjectPairsView(value)) {
            if (step.kind == UpdateStep::Kind::Key && key == key_hit) {
                out.store(std::string(key), replacement);
                continue;
            }
            LORVEX_TRY(Value updated, apply_update_step(entry, step, replacement));
            out.store(std::string(key), std::move(updated));
        }
        return std::move(out).finish();
    }
    if (value.is_array()) {
        const Array& items = value.as_array();
        Array out;
        out.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (step.kind == UpdateStep::Kind::Index && i == step.index) {
                out.push_back(replacement);
                continue;
            }
            LORVEX_TRY(Value updated, apply_update_step(items[i], step, replacement));
            out.push_back(std::move(updated));
        }
        return Value::array(std::move(out));
    }
    return value;
}

EvalResult<Value> update_along_path(const Value& value, std::span<const UpdateStep> steps,
                                    const Value& replacement) {
    if (steps.empty()) return replacement;
    LORVEX_CHECK(check_stack_room());
    const UpdateStep& first = steps.front();
    // A nested list continues the walk with its own steps; any items after it
    // are not applied.
    if (first.kind == UpdateStep::Kind::Path)
        return update_along_path(value, first.path, replacement);
    if (auto changed = change_under_metadata(
            value, [&](Value inner) { return update_along_path(inner, steps, replacement); }))
        return std::move(*changed);
    if (first.kind == UpdateStep::Kind::Key) {
        if (!value.is_object() || is_scalar_marker(value)) return value;
        const std::string name = key_answering(value, first.key);
        if (steps_through_pairs(value, name)) {
            return update_first_pair(ObjectPairsView(value), name, [&](const Value& entry) {
                return update_along_path(entry, steps.subspan(1), replacement);
            });
        }
        if (!value.has(name)) return value;
        ObjectMap out;
        out.reserve(value.as_object().size());
        for (const auto& [key, entry] : value.as_object()) {
            if (key != name) {
                out.append_unique(key, entry);
                continue;
            }
            LORVEX_TRY(Value updated, update_along_path(entry, steps.subspan(1), replacement));
            out.append_unique(key, std::move(updated));
        }
        return Value::object(std::move(out));
    }
    if (!value.is_array() || value.as_array().size() <= first.index) return value;
    Array out = value.as_array();
    LORVEX_TRY(out[first.index],
               update_along_path(out[first.index], steps.subspan(1), replacement));
    return Value::array(std::move(out));
}

EvalResult<Value> set_at_selector_path(Value value, std::span<const SelectorSegment> segments,
                                       const Value& replacement) {
    if (segments.empty()) return replacement;
    LORVEX_CHECK(check_stack_room());
    if (auto changed = change_under_metadata(value, [&](Value inner) {
            return set_at_selector_path(std::move(inner), segments, replacement);
        }))
        return std::move(*changed);
    const SelectorSegment& first = segments.front();
    if (first.kind == SelectorSegment::Kind::Key) {
        // A date, period or binary is a scalar: no case reaches inside it.
        if (!value.is_object() || is_scalar_marker(value)) return value;
        bool last = segments.size() == 1;
        const std::string name = key_answering(value, first.name);
        if (steps_through_pairs(value, name)) {
            ObjectPairsView pairs(value);
            if (!pairs.find(name) && last && first.assert) {
                std::vector<ObjectPair> grown;
                for (auto [key, entry] : pairs) grown.emplace_back(key, entry);
                grown.emplace_back(first.name, replacement);
                return make_object_pairs(std::move(grown));
            }
            return update_first_pair(pairs, name, [&](const Value& entry) -> EvalResult<Value> {
                if (last) return replacement;
                return set_at_selector_path(entry, segments.subspan(1), replacement);
            });
        }
        const Value* entry = value.get(name);
        if (!entry && !(last && first.assert)) return value;
        bool present = entry != nullptr;
        ObjectMap& map = value.mutable_object();
        if (!present) {
            map.append_unique(first.name, replacement);
        } else {
            Value* slot = map.find(name);
            // Taken out of the map first, the entry too may change in place.
            if (last) {
                *slot = replacement;
            } else {
                LORVEX_TRY(*slot, set_at_selector_path(std::move(*slot), segments.subspan(1),
                                                       replacement));
            }
        }
        return value;
    }
    if (first.kind == SelectorSegment::Kind::Index) {
        if (!value.is_array()) return value;
        std::int64_t size = static_cast<std::int64_t>(value.as_array().size());
        std::int64_t i = first.index < 0 ? first.index + size : first.index;
        if (i < 0 || i >= size) return value;
        Array& items = value.mutable_array();
        std::size_t at = static_cast<std::size_t>(i);
        LORVEX_TRY(items[at],
                   set_at_selector_path(std::move(items[at]), segments.subspan(1), replacement));
        return value;
    }
    return value;
}

Value update_target(Value target) {
    // Metadata (an XML document's DOCTYPE) is no part of what a case selects.
    if (const Value& inner = look_through_metadata(target); &inner != &target) target = Value(inner);
    return target;
}

Value update_case_value(const Value& value, std::span<const SelectorSegment> segments) {
    return value_at_segments(value, segments);
}

std::optional<std::vector<UpdateCase>> read_update_cases(std::string_view right) {
    std::string_view r = trim(right);
    if (!r.starts_with('{')) return std::nullopt;
    auto close = find_matching_bracket(r, 0, '{', '}');
    if (!close || *close != r.size() - 1) return std::nullopt;
    std::vector<UpdateCase> cases;
    for (std::string_view case_text : split_update_cases(r.substr(1, r.size() - 2))) {
        EvalResult<CaseParts> parts = split_update_case(case_text);
        if (!parts || parts->selector.find("$(") != std::string_view::npos) return std::nullopt;
        EvalResult<std::vector<SelectorSegment>> segments = parse_selector_path(parts->selector);
        if (!segments) return std::nullopt;
        cases.push_back(UpdateCase{parts->name, std::move(*segments), parts->guard, parts->body});
    }
    return cases;
}

EvalResult<Value> eval_update_expression(Value target, std::string_view right, const Value& payload,
                                         const Scope& scope) {
    target = update_target(std::move(target));
    std::string_view r = trim(right);
    if (r.starts_with('{')) {
        auto close = find_matching_bracket(r, 0, '{', '}');
        if (close && *close == r.size() - 1) {
            Value result = std::move(target);
            for (std::string_view case_text : split_update_cases(r.substr(1, r.size() - 2))) {
                LORVEX_TRY(Value next,
                           apply_update_case(std::move(result), case_text, payload, scope));
                result = std::move(next);
            }
            return result;
        }
    }
    auto with = split_last_top_level_word_operator(
        r, std::span<const std::string_view>(&kWithWord, 1), true);
    if (!with) return parse_error_at("update expression missing with in " + std::string(r), r);
    LORVEX_TRY(Value selector, eval_expression(with->left, payload, scope));
    LORVEX_TRY(Value replacement, eval_expression(with->right, payload, scope));
    LORVEX_TRY(UpdateStep step, resolve_update_selector(selector));
    // A key or index at any depth rebuilds the whole value, every copy of a
    // shared node apart.
    if (step.kind != UpdateStep::Kind::Path) LORVEX_CHECK(charge_walk(scope.budget(), target));
    return apply_update_step(target, step, replacement);
}

}  // namespace lorvex
