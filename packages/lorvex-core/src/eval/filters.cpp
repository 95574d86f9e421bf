// The selectors written in brackets after a base: the filter "[?(condition)]"
// and the dynamic "[*(name)]" and "[&(name)]" forms.
#include "core/evaluator.hpp"
#include "eval/selectors.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// The trimmed inner text of "<mark>(inner)", or none.
std::optional<std::string_view> marked_group(std::string_view text, char mark) {
    // Accepts only text shaped as mark, "(", something, ")": "?( a>1 )" yields "a>1", while "?()"
    // or "?(  )" yield none because the trimmed inner text is empty.
    if (text.size() < 3 || text[0] != mark || text[1] != '(' || text.back() != ')')
        return std::nullopt;
    std::string_view inner = trim(text.substr(2, text.size() - 3));
    if (inner.empty()) return std::nullopt;
    return inner;
}

// Results that keep nothing come back as null rather than as an empty array or object, so callers
// see one "no match" value.
EvalResult<Value> filter_items(const Value& base, std::string_view condition, const Value& payload,
                               const Scope& scope) {
    if (base.is_null()) return Value::null();
    // When scalar_marker_face yields a face for the base, filtering runs on that face instead.
    if (auto face = scalar_marker_face(base)) return filter_items(*face, condition, payload, scope);
    if (base.is_array()) {
        Array kept;
        const Array& items = base.as_array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // For arrays the condition sees each element as "$" and its position as "$$"; kept
            // elements stay in their original order.
            LORVEX_TRY(bool keep,
                       eval_filter_condition(items[i], Value::integer(static_cast<std::int64_t>(i)),
                                             condition, payload, scope));
            if (keep) kept.push_back(items[i]);
        }
        return kept.empty() ? Value::null() : Value::array(std::move(kept));
    }
    if (base.is_object()) {
        ObjectPairsBuilder kept;
        for (auto [key, value] : ObjectPairsView(base, XmlLists::AsValues)) {
            // An XML list under a key is tested element by element on its simplified form. The
            // first passing element is stored under the key and the rest are skipped, so each key
            // keeps at most one value.
            if (const Array* items = read_xml_list(value)) {
                for (std::size_t i = 0; i < items->size(); ++i) {
                    Value simple = to_xml_simple_value((*items)[i]);
                    LORVEX_TRY(bool keep, eval_filter_condition(
                                              simple, Value::integer(static_cast<std::int64_t>(i)),
                                              condition, payload, scope));
                    if (keep) {
                        kept.store(std::string(key), std::move(simple));
                        break;
                    }
                }
                continue;
            }
            // Ordinary object entries get the key string as "$$" instead of a position.
            LORVEX_TRY(bool keep,
                       eval_filter_condition(value, Value::string(key), condition, payload, scope));
            if (keep) kept.store(std::string(key), value);
        }
        return kept.empty() ? Value::null() : std::move(kept).finish();
    }
    // Any other value is tested once as a lone item at index 0 and is returned unchanged or as
    // null.
    LORVEX_TRY(bool keep,
               eval_filter_condition(base, Value::integer(0), condition, payload, scope));
    return keep ? base : Value::null();
}

}  // namespace

// A child scope binds "$" and "$$" for this one test, so the caller's scope is left unchanged; the
// verdict is the expression's truthiness.
EvalResult<bool> eval_filter_condition(const Value& item, Value second, std::string_view condition,
                                       const Value& payload, const Scope& scope) {
    Scope bound = scope.bind_all({{"$", item}, {"$$", std::move(second)}});
    LORVEX_TRY(Value verdict, eval_expression(condition, payload, bound));
    return verdict.truthy();
}

// Returns none when the text is none of the three bracket forms. Evaluation errors come back
// inside the optional.
std::optional<EvalResult<Value>> eval_filter_selector(const Value& stored_base,
                                                      std::string_view text, const Value& payload,
                                                      const Scope& scope) {
    const Value& base = look_through_metadata(stored_base);
    text = trim(text);
    if (text.empty()) return std::nullopt;
    if (auto condition = marked_group(text, '?'))
        return filter_items(base, *condition, payload, scope);
    if (auto inner = marked_group(text, '*')) {
        // The name expression is evaluated in the caller's scope, with no "$" binding, and must
        // convert to text within bound.
        EvalResult<Value> name = eval_expression(*inner, payload, scope);
        if (!name) return name;
        EvalResult<std::string> key = to_text_within_bound(*name);
        if (!key) return EvalResult<Value>(std::unexpected(std::move(key).error()));
        return select_multi_values_or_null(base, *key);
    }
    if (auto inner = marked_group(text, '&')) {
        EvalResult<Value> name = eval_expression(*inner, payload, scope);
        if (!name) return name;
        EvalResult<std::string> key = to_text_within_bound(*name);
        if (!key) return EvalResult<Value>(std::unexpected(std::move(key).error()));
        KeyValueList pairs;
        if (EvalResult<void> walked = collect_key_value_pairs(base, *key, pairs); !walked)
            return EvalResult<Value>(std::unexpected(std::move(walked).error()));
        // An empty pair list gives null, like an empty filter result.
        if (pairs.empty()) return Value::null();
        return make_object_pairs(std::move(pairs));
    }
    return std::nullopt;
}

}  // namespace lorvex
