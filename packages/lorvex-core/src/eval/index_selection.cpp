#include "eval/index_selection.hpp"

#include <algorithm>

#include "core/evaluator.hpp"
#include "core/stack_guard.hpp"
#include "core/text_positions.hpp"
#include "eval/selectors.hpp"
#include "lorvex/markers.hpp"
#include "ops/operators.hpp"

namespace lorvex {

namespace {

// A position counted from the end when negative; none when outside 0..n-1.
std::optional<std::size_t> resolve_position(std::int64_t i, std::size_t n) {
    if (i < 0) i += static_cast<std::int64_t>(n);
    if (i < 0 || static_cast<std::uint64_t>(i) >= n) return std::nullopt;
    return static_cast<std::size_t>(i);
}

std::optional<std::int64_t> integer_index(const Value& index) {
    if (!index.is_number()) return std::nullopt;
    return number_to_i64(index.text());
}

// A long text is read once per run, not once per index, so indexing it in
// a loop stays linear.
EvalResult<Value> select_characters(const CharacterIndex& chars, const Value& stored_index) {
    const Value& index = script_face(stored_index);
    if (index.is_array()) {
        // An index nests as deep as the value that holds it.
        if (!stack_room_left()) return unsupported(std::string(kTooDeepMessage));
        std::string out;
        for (const Value& item : index.as_array()) {
            LORVEX_TRY(Value part, select_characters(chars, item));
            if (part.is_string()) out += part.text();
        }
        return Value::string(std::move(out));
    }
    auto i = integer_index(index);
    if (!i) return unsupported("non-integer string index " + to_diagnostic_text(index));
    auto position = resolve_position(*i, chars.size());
    if (!position) return Value::null();
    return Value::string(chars.at(*position));
}

// Characters lo..hi of a run of indexes, each resolved as an index is (a
// negative one from the end); a run from below -n wraps, as single indexes do.
Value select_character_run(const CharacterIndex& chars, std::int64_t lo, std::int64_t hi,
                           bool reverse) {
    const auto n = static_cast<std::int64_t>(chars.size());
    std::string_view text = chars.text();
    // The run falls into at most two stretches of positions, each contiguous:
    // its negative indexes and its others.
    struct Stretch {
        std::size_t from, to;  // characters, `to` excluded
    };
    Stretch stretches[2]{};
    std::size_t count = 0;
    if (lo < 0)
        stretches[count++] = {static_cast<std::size_t>(lo + n),
                              static_cast<std::size_t>(std::min<std::int64_t>(hi, -1) + n + 1)};
    if (hi >= 0)
        stretches[count++] = {static_cast<std::size_t>(std::max<std::int64_t>(lo, 0)),
                              static_cast<std::size_t>(hi + 1)};
    auto bytes = [&](const Stretch& s) {
        std::size_t begin = chars.offset(s.from);
        return text.substr(begin, chars.offset(s.to) - begin);
    };
    // One stretch read forward is a piece of the text as it lies.
    if (!reverse && count == 1) return Value::string(bytes(stretches[0]));
    std::string out;
    if (!reverse) {
        for (std::size_t i = 0; i < count; ++i) out.append(bytes(stretches[i]));
        return Value::string(std::move(out));
    }
    for (auto s = stretches + count; s != stretches;) {
        --s;
        std::size_t begin = chars.offset(s->from), end = chars.offset(s->to);
        // Each character is its lead byte and the continuation bytes after it.
        for (std::size_t at = end; at > begin;) {
            std::size_t lead = at - 1;
            while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
            out.append(text.substr(lead, at - lead));
            at = lead;
        }
    }
    return Value::string(std::move(out));
}

EvalResult<Value> select_from_array(const Value& base, const Value& stored_index) {
    const Value& index = script_face(stored_index);
    const Array& items = base.as_array();
    if (index.is_array()) {
        // An index nests as deep as the value that holds it.
        if (!stack_room_left()) return unsupported(std::string(kTooDeepMessage));
        Array out;
        out.reserve(index.as_array().size());
        for (const Value& item : index.as_array()) {
            LORVEX_TRY(Value part, select_from_array(base, item));
            out.push_back(std::move(part));
        }
        return Value::array(std::move(out));
    }
    auto i = integer_index(index);
    if (!i) return unsupported("non-integer array index " + to_diagnostic_text(index));
    auto position = resolve_position(*i, items.size());
    return position ? items[*position] : Value::null();
}

EvalResult<Value> select_from_object(const Value& base, const Value& stored_index) {
    const Value& index = script_face(stored_index);
    const ObjectPairsView pairs(base);
    if (index.is_string()) {
        // A key written in brackets finds what the same key after a dot finds.
        const Value* found = find_pair_by_name(pairs, index.text());
        return found ? *found : Value::null();
    }
    if (index.is_number()) {
        if (const Value* found = pairs.find(index.text())) return *found;
        auto i = integer_index(index);
        if (!i) return Value::null();
        auto position = resolve_position(*i, pairs.size());
        return position ? pairs[*position].value : Value::null();
    }
    return unsupported("unsupported object index " + to_diagnostic_text(index));
}

std::int64_t range_bound(double x, std::size_t n) {
    std::int64_t i = saturating_i64(x);
    return i < 0 ? i + static_cast<std::int64_t>(n) : i;
}

}  // namespace

EvalResult<Value> select_index(const Value& stored_base, const Value& index, EvalBudget* budget) {
    // A period or binary indexes as the String its text is, as a date does.
    std::optional<Value> face = scalar_marker_face(look_through_metadata(stored_base));
    const Value& base = face ? *face : script_face(stored_base);
    switch (base.kind()) {
        case ValueKind::String:
            return select_characters(CharacterIndex(base, budget), index);
        case ValueKind::Array:
            return select_from_array(base, index);
        case ValueKind::Object:
            // A function's or a non-finite number's parts are no entries, as
            // for the key selector.
            if (!is_script_object(base)) return Value::null();
            return select_from_object(base, index);
        default:
            return Value::null();
    }
}

const Value* index_in_place(const Value& base, const Value& stored_index) {
    static const Value kNull;
    const Value& index = script_face(stored_index);
    if (base.is_null()) return &kNull;
    if (base.is_array()) {
        // An Array is never a marker nor under metadata: select_from_array's road.
        auto i = integer_index(index);
        if (!i) return nullptr;
        auto position = resolve_position(*i, base.as_array().size());
        return position ? &base.as_array()[*position] : &kNull;
    }
    // An object that never held a reserved key is a plain object, as
    // select_index reads it: no marker, no metadata, its entries its pairs.
    if (!index.is_string() || !base.is_object() || base.as_object().may_hold_reserved_keys() ||
        base.as_object().may_hold_xml_lists() || base.as_object().holds_checked_pairs())
        return nullptr;
    const Value* found = find_entry_by_local_name(base.as_object(), index.text());
    return found ? found : &kNull;
}

EvalResult<Value> select_range(const Value& stored_base, const Value& from, const Value& to,
                               EvalBudget* budget) {
    LORVEX_TRY(double a, coerce_operand_to_f64(script_face(from)));
    LORVEX_TRY(double b, coerce_operand_to_f64(script_face(to)));
    return select_range_between(stored_base, a, b, budget);
}

EvalResult<Value> select_range_between(const Value& stored_base, double a, double b,
                                       EvalBudget* budget) {
    // A period or binary indexes as the String its text is, as a date does.
    std::optional<Value> face = scalar_marker_face(look_through_metadata(stored_base));
    const Value& base = face ? *face : script_face(stored_base);
    if (!base.is_string() && !base.is_array()) return Value::null();

    if (base.is_string()) {
        // Only run indexes from -n to n-1 select a character; the rest of the
        // run is skipped rather than walked.
        const CharacterIndex chars(base, budget);
        std::size_t n = chars.size();
        std::int64_t start = range_bound(a, n), end = range_bound(b, n);
        std::int64_t lo = std::max(std::min(start, end), -static_cast<std::int64_t>(n));
        std::int64_t hi = std::min(std::max(start, end), static_cast<std::int64_t>(n) - 1);
        if (lo > hi) return Value::string(std::string());
        return select_character_run(chars, lo, hi, end < start);
    }

    const Array& items = base.as_array();
    std::size_t n = items.size();
    std::int64_t start = range_bound(a, n), end = range_bound(b, n);
    // Every index of the run yields an item (null when it misses), so the
    // length of the run is the size of the result.
    Array out;
    LORVEX_CHECK(for_each_in_range(start, end, "range selection", [&](std::int64_t i) {
        auto position = resolve_position(i, n);
        out.push_back(position ? items[*position] : Value::null());
    }));
    return Value::array(std::move(out));
}

}  // namespace lorvex
