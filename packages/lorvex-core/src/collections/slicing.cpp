/*
 * Cuts arrays by count or position and divides arrays and objects into chunks of a fixed size.
 * Each count passes first through position_arg or chunk_size_arg, which turn any Number into a
 * non-negative size, and array_range then copies the chosen stretch into a new array. For a
 * subject that is not an array, take, drop, slice and splitAt give null. divideBy gives an empty
 * array for a size of 0 or a null subject, and refuses any other value that is neither an array
 * nor an object. The first four built-ins are registered as call rows; divideBy is reached through
 * the binary table.
 */
#include "collections/slicing.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "builtins/library.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

namespace {

// A count or position: truncated, saturating, never below 0.
EvalResult<std::size_t> position_arg(const Value& v) {
    // A bad argument fails here, before the subject's kind matters to the caller. For example, 2.9
    // gives 2, and -1 gives 0.
    LORVEX_TRY(double x, coerce_to_f64(v));
    std::int64_t n = saturating_i64(x);
    return n <= 0 ? std::size_t{0} : static_cast<std::size_t>(n);
}

// divideBy's chunk size: truncated into 0 .. 2^64-1, NaN and negatives giving 0.
EvalResult<std::uint64_t> chunk_size_arg(const Value& v) {
    LORVEX_TRY(double x, coerce_to_f64(v));
    // NaN fails every comparison, so it is tested explicitly; `x <= 0` alone would let it reach
    // the cast below.
    if (std::isnan(x) || x <= 0) return std::uint64_t{0};
    // 2^64 and beyond would overflow the conversion, so they saturate. Below it the cast truncates
    // toward zero, so 3.9 gives 3.
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

// The caller must keep from <= to <= items.size(); every caller clamps with std::min first.
Value array_range(const Array& items, std::size_t from, std::size_t to) {
    return Value::array(Array(items.begin() + static_cast<std::ptrdiff_t>(from),
                              items.begin() + static_cast<std::ptrdiff_t>(to)));
}

EvalResult<Value> call_take(const Value& array, const Value& n) {
    if (!array.is_array()) return Value::null();
    LORVEX_TRY(std::size_t count, position_arg(n));
    const Array& items = array.as_array();
    // The count is clamped to the length, so take([1,2], 5) gives [1,2].
    return array_range(items, 0, std::min(count, items.size()));
}

EvalResult<Value> call_drop(const Value& array, const Value& n) {
    if (!array.is_array()) return Value::null();
    LORVEX_TRY(std::size_t count, position_arg(n));
    const Array& items = array.as_array();
    // The start is clamped, so drop([1,2], 5) gives [] instead of an iterator past the end.
    return array_range(items, std::min(count, items.size()), items.size());
}

EvalResult<Value> call_slice(const Value& array, const Value& from, const Value& until) {
    if (!array.is_array()) return Value::null();
    LORVEX_TRY(std::size_t start, position_arg(from));
    LORVEX_TRY(std::size_t stop, position_arg(until));
    const Array& items = array.as_array();
    // A start past the clamped end gives [] before array_range could see a reversed range;
    // slice([1,2,3], 2, 1) gives [].
    std::size_t end = std::min(stop, items.size());
    if (start >= end) return Value::array();
    return array_range(items, start, end);
}

// The remaining count is compared against the size instead of adding start + size, so a size of
// UINT64_MAX cannot wrap. With total 5, start 4 and size 2, one item remains, which is <= 2, so
// the end is 5.
std::size_t chunk_end(std::size_t start, std::uint64_t size, std::size_t total) {
    return total - start <= size ? total : start + static_cast<std::size_t>(size);
}

Value divide_values_into_chunks(const Array& items, std::uint64_t size) {
    Array chunks;
    // Each pass takes one chunk, and only the last can be shorter: 5 items in chunks of 2 give
    // [[1,2],[3,4],[5]].
    for (std::size_t start = 0; start < items.size();) {
        std::size_t end = chunk_end(start, size, items.size());
        chunks.push_back(array_range(items, start, end));
        start = end;
    }
    return Value::array(std::move(chunks));
}

Value make_object_from_entries(std::span<const ObjectPair> entries) {
    ObjectMap map;
    map.reserve(entries.size());
    // append_unique is correct here only because callers pass chunks with no repeated key: plain
    // object entries, or chunks found free of repeats.
    for (const auto& [key, value] : entries) map.append_unique(key, value);
    return Value::object(std::move(map));
}

// Chunks of (key, value) pairs; a chunk in which a key repeats keeps every
// pair as an object-pairs marker.
Value divide_object_entries(std::span<const ObjectPair> pairs, std::uint64_t size) {
    Array chunks;
    for (std::size_t start = 0; start < pairs.size();) {
        std::size_t end = chunk_end(start, size, pairs.size());
        std::span<const ObjectPair> chunk = pairs.subspan(start, end - start);
        // The set holds views into the pairs' keys and lives for one chunk only, so the same key
        // in two different chunks is not a repeat.
        std::unordered_set<std::string_view> keys;
        bool repeats = false;
        // `|=` keeps inserting after the first repeat; only the flag matters.
        for (const auto& pair : chunk) repeats |= !keys.insert(pair.first).second;
        chunks.push_back(
            repeats ? make_object_pairs(std::vector<ObjectPair>(chunk.begin(), chunk.end()))
                    : make_object_from_entries(chunk));
        start = end;
    }
    return Value::array(std::move(chunks));
}

// The size is read first, so an unreadable size fails even when the subject is null.
EvalResult<Value> call_divide_by(const Value& v, const Value& n) {
    LORVEX_TRY(std::uint64_t size, chunk_size_arg(n));
    if (size == 0 || v.is_null()) return Value::array();
    if (v.is_array()) return divide_values_into_chunks(v.as_array(), size);
    // A period, binary or non-finite number is refused as a String is.
    if (is_script_object(v)) {
        // Repeated keys, and a repeated XML element's items, are pairs of their own.
        const ObjectPairsView view(v);
        // A marker with repeated keys, or an object whose repeated XML element spreads into items,
        // is flattened to one pair per item, and those pairs may then repeat a key.
        if (view.is_marker() || view.spreads_lists()) {
            std::vector<ObjectPair> pairs;
            pairs.reserve(view.size());
            // Each key is copied into a Key, so the pairs no longer depend on the view.
            for (auto [key, value] : view) pairs.emplace_back(Key(key), value);
            return divide_object_entries(pairs, size);
        }
        // Plain entries never repeat a key, so every chunk is a plain object.
        const std::span<const ObjectPair> entries = v.as_object().entries();
        Array chunks;
        for (std::size_t start = 0; start < entries.size();) {
            std::size_t end = chunk_end(start, size, entries.size());
            chunks.push_back(make_object_from_entries(
                entries.subspan(start, end - start)));
            start = end;
        }
        return Value::array(std::move(chunks));
    }
    // The refusal names both arguments as given.
    return unsupported("divideBy(" + to_diagnostic_text(v) + ", " + to_diagnostic_text(n) + ")");
}

EvalResult<Value> builtin_take(CallContext& call) {
    return call_take(call.arg(0), call.arg(1));
}

EvalResult<Value> builtin_drop(CallContext& call) {
    return call_drop(call.arg(0), call.arg(1));
}

EvalResult<Value> builtin_slice(CallContext& call) {
    return call_slice(call.arg(0), call.arg(1), call.arg(2));
}

EvalResult<Value> builtin_split_at(CallContext& call) {
    return call_split_at(call.arg(0), call.arg(1));
}

}  // namespace

// Gives {l, r} split at the clamped index. splitAt([1,2,3], 1) gives {l: [1], r: [2,3]}, and an
// index of 9 gives {l: [1,2,3], r: []}.
EvalResult<Value> call_split_at(const Value& array, const Value& index) {
    if (!array.is_array()) return Value::null();
    LORVEX_TRY(std::size_t cut, position_arg(index));
    const Array& items = array.as_array();
    std::size_t at = std::min(cut, items.size());
    ObjectMap pair;
    pair.append_unique("l", array_range(items, 0, at));
    pair.append_unique("r", array_range(items, at, items.size()));
    return Value::object(std::move(pair));
}

// divideBy's call row goes through builtin_binary_call, and the binary table below maps that name
// to call_divide_by.
void register_slicing_builtins(BuiltinTable& table) {
    table.add("take", {2}, builtin_take);
    table.add("drop", {2}, builtin_drop);
    table.add("slice", {3}, builtin_slice);
    table.add("splitAt", {2}, builtin_split_at);
    table.add("divideBy", {2}, builtin_binary_call);
}

void register_slicing_builtins(BinaryBuiltinTable& table) {
    table.add("divideBy", call_divide_by);
}

}  // namespace lorvex
