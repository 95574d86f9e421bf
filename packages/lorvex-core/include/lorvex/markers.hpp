// Marker objects: DataWeave kinds that JSON cannot hold, carried as objects
// with a reserved key. Readers never fail: a value without the shape is
// simply not that marker.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

inline constexpr std::string_view kMetadataValueKey = "__lorvex_metadata_value";
inline constexpr std::string_view kMetadataKey = "__lorvex_metadata";
inline constexpr std::string_view kObjectPairsKey = "__lorvex_object_pairs";
inline constexpr std::string_view kXmlListKey = "__lorvex_xml_list";
inline constexpr std::string_view kBinaryKey = "__lorvex_binary";
inline constexpr std::string_view kNonFiniteKey = "__lorvex_nonfinite";
inline constexpr std::string_view kTemporalKey = "__lorvex_temporal";
inline constexpr std::string_view kPeriodKey = "__lorvex_period";
inline constexpr std::string_view kLambdaKey = "__lambda";
inline constexpr std::string_view kFunctionRefKey = "__function_ref";
inline constexpr std::string_view kXmlKeyNamespace = "__lorvex_xml_key_namespace";
inline constexpr std::string_view kXmlKeyAttributes = "__lorvex_xml_key_attributes";
inline constexpr std::string_view kXmlKeyName = "__lorvex_xml_key_name";

using ObjectPair = ObjectMap::Entry;

Value wrap_with_metadata(Value inner, Value metadata);
// One layer: the inner value of a metadata wrapper, or none.
std::optional<Value> unwrap_metadata(const Value& v);
// The innermost value under any number of metadata wrappers (the value itself otherwise).
// Only an object that once held a reserved key can be a wrapper: every other
// value is answered inline, as most values met are.
const Value& look_through_metadata_wrappers(const Value& v);
inline const Value& look_through_metadata(const Value& v) {
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return v;
    return look_through_metadata_wrappers(v);
}

// The keys of a date, time or date-time marker ({"__lorvex_temporal": kind,
// "value": text}), shared by every marker a thread makes so that readers find
// both entries by their places, with no lookup.
struct TemporalMarkerKeys {
    Key kind;
    Key value;
};
const TemporalMarkerKeys& temporal_marker_keys();
// Whether `key` is the text `text` (a literal), compared inline a word at
// a time: markers are told by their keys per operation.
template <std::size_t N>
inline bool key_spells(const Key& key, const char (&text)[N]) {
    constexpr std::size_t n = N - 1;
    static_assert(n >= 4, "compares words of at least four bytes");
    if (key.size() != n) return false;
    const char* chars = key.data();
    auto same = [&]<class Word>(std::size_t at) {
        Word a, b;
        std::memcpy(&a, chars + at, sizeof(Word));
        std::memcpy(&b, text + at, sizeof(Word));
        return a == b;
    };
    if constexpr (n >= 8) {
        for (std::size_t at = 0; at + 8 <= n; at += 8)
            if (!same.template operator()<std::uint64_t>(at)) return false;
        return same.template operator()<std::uint64_t>(n - 8);
    } else {
        return same.template operator()<std::uint32_t>(0) && same.template operator()<std::uint32_t>(n - 4);
    }
}

// The kind and text entries of a map holding a marker's two keys, in their
// places, and no other; none for any other map.
std::optional<std::pair<const Value*, const Value*>> placed_temporal_entries(const ObjectMap& map);

// The ISO text (a String) of a date, time or date-time marker, read in place,
// or nullptr.
const Value* read_temporal_marker_text(const Value& v);
// What operators, comparisons, keys and texts see of a value: the value under
// its metadata wrappers, and a date, time or date-time marker as the String
// its literal is.
const Value& script_face_of_marked(const Value& v);
inline const Value& script_face(const Value& v) {
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return v;
    return script_face_of_marked(v);
}

// A date, time, period, binary or non-finite number: a scalar to a script,
// though carried as an object. Selectors, filters and `update` never walk
// into one.
bool is_scalar_marker(const Value& v);
// What selectors, filters and `update` see of a date, time, period or binary:
// the String its text is, as its literal would be; none for any other value.
std::optional<Value> scalar_marker_face(const Value& v);

Value make_object_pairs(std::vector<ObjectPair> pairs);
std::optional<std::vector<ObjectPair>> read_object_pairs(const Value& v);
// A repeated-keys marker made elsewhere (a payload's DWObject) as one made
// here: an ordinary object when no key repeats, else a marker whose pairs are
// checked once. Any other value is returned as it is.
Value adopt_object_pairs(Value v);
// Appends every pair of `object` (ObjectPairsView) to a repeated-keys marker
// that make_object_pairs built, in place when the marker is held alone; false,
// with nothing done, for any other value.
bool append_object_pairs(Value& marker, const Value& object);

// How a pairs view shows an entry holding an XML list (the values of a
// repeated XML element): as one pair per item, the object with the repeated
// key that it stands for, each item the value of its element alone; or as
// the list value itself, for the selectors, whose rules read the list.
enum class XmlLists : std::uint8_t { Items, AsValues };

// The (key, value) pairs of an object as a script sees them, read in place:
// an ObjectPairsMarker gives its pairs in order, repeated keys included; any
// other object its own entries; any other value no pairs. Whatever walks the
// entries of an object for a user goes through this view, so the marker's
// reserved key never shows.
class ObjectPairsView {
  public:
    struct Pair {
        std::string_view key;
        const Value& value;
    };
    class iterator {
      public:
        iterator(const ObjectPairsView& view, std::size_t i) : view_(&view), i_(i) {}
        Pair operator*() const { return (*view_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const iterator& other) const { return i_ == other.i_; }

      private:
        const ObjectPairsView* view_;
        std::size_t i_;
    };

    explicit ObjectPairsView(const Value& v, XmlLists lists = XmlLists::Items);
    // The entries an object stores, a marker's reserved key included: for
    // code that shows values as they are built.
    static ObjectPairsView stored_entries(const Value& v);
    // Whether the pairs come from an ObjectPairsMarker (keys may repeat).
    bool is_marker() const { return items_ != nullptr; }
    // Whether an entry holding an XML list was spread into one pair per item.
    bool spreads_lists() const { return entries_ && spread_lists(); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Pair operator[](std::size_t i) const;
    // The value of the nth pair (from 0) with exactly this key, or nullptr;
    // the first pair of a key is found without walking the pairs.
    const Value* find(std::string_view key, std::size_t occurrence = 0) const;
    // Whether a pair's key may answer to a local name other than itself
    // (ObjectMap::may_hold_qualified_keys); false says a name `find` misses
    // is missing.
    bool may_hold_qualified_keys() const {
        if (checked_marker_) return checked_marker_->pairs_may_hold_qualified_keys();
        if (entries_) return entries_->may_hold_qualified_keys();
        return items_ != nullptr;
    }
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, size()); }

  private:
    ObjectPairsView() = default;
    // Lists are spread into pairs when the pairs are first walked, so a
    // view made for one lookup costs no walk.
    bool spread_lists() const;

    const ObjectMap* entries_ = nullptr;
    const Array* items_ = nullptr;
    const ObjectMap* checked_marker_ = nullptr;
    XmlLists lists_ = XmlLists::AsValues;
    mutable bool lists_pending_ = false;
    mutable std::vector<std::pair<std::string_view, Value>> spread_;
};

// Builds an object pair by pair: an ordinary object while no key repeats, an
// ObjectPairsMarker holding every pair in order once one does.
class ObjectPairsBuilder {
  public:
    void store(Key key, Value value);
    // Every pair of an object (ObjectPairsView), in order.
    void store_object(const Value& object);
    bool empty() const { return !repeated_ && map_.empty() && pending_.empty(); }
    Value finish() &&;
    // As `finish`, a plain object's node carved from `arena`.
    Value finish(detail::NodeArena& arena) &&;

    // The pairs stored, a repeated key's each: what `finish` makes counts
    // as that many values built, whichever shape it takes.
    std::size_t pair_count() {
        flush();
        return repeated_ ? items_.size() : map_.size();
    }
    // Whether `finish` would make a plain object that the pairs view reads
    // as stored: no key repeated, none reserved, no XML list among the values.
    bool holds_plain_entries() {
        flush();
        return !repeated_ && !map_.may_hold_reserved_keys() && !map_.may_hold_xml_lists();
    }
    // The entries stored, each key once, while no key repeats.
    const ObjectMap& entries() {
        flush();
        return map_;
    }
    // Empties the builder for the next object, keeping its room.
    void clear() {
        map_.clear();
        pending_.clear();
        items_.clear();
        repeated_ = false;
    }

  private:
    // `item`, when given, is the pair item of a checked marker holding this
    // pair, shared rather than made again once keys repeat.
    void store_now(Key key, Value value, const Value* item = nullptr);
    // Places the pairs a large object holds back (ObjectMap::append_absent).
    void flush();

    ObjectMap map_;
    // Pairs of a large object not yet placed, in order.
    std::vector<ObjectPair> pending_;
    // The pairs as the marker's items (make_object_pairs), kept only once a
    // key repeats; until then the map's entries are the pairs, and from then
    // on the map is no longer kept.
    Array items_;
    bool repeated_ = false;
};

// The items of an XML list marker, read in place, or nullptr.
const Array* read_xml_list(const Value& v);
Value to_xml_simple_value(const Value& v);
// The key an XML key marker (a key of a repeated namespaced element, with its
// namespace and attributes) stands for, which is what callers see of it; none
// for any other value.
std::optional<std::string_view> read_xml_key_name(const Value& v);
std::string_view to_local_name(std::string_view key);

Value make_binary_marker(std::span<const std::uint8_t> bytes);
Value make_binary_marker(std::string_view bytes);
// The bytes of a value for binary built-ins and writers (as a byte string).
EvalResult<std::string> to_binary_bytes(const Value& v);
bool is_empty_value(const Value& v);

// The non-finite marker word ("nan", "inf" or "-inf") of a one-entry marker, or none.
std::optional<std::string_view> read_nonfinite(const Value& v);

// A lambda or a function reference: a value a script calls or passes on,
// with no data form a writer or the host could show.
bool is_function_value(const Value& v);
inline constexpr std::string_view kFunctionNotWritable = "a function value cannot be written";
// Fails (kFunctionNotWritable, then where) when a function value lies
// anywhere in `v`: every road that hands a value out (writers, the JSON fast
// path, the host's conversion) asks this first.
EvalResult<void> refuse_function_values(const Value& v);

// Whether a value is an object to a script: a period, binary, non-finite
// number or function is carried as an object but has no entries a script may
// walk.
bool is_script_object(const Value& v);

}  // namespace lorvex
