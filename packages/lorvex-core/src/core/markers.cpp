/*
 * Builds and reads the objects that carry special values under reserved keys: metadata wrappers,
 * date markers, repeated-key pair lists, XML repeated-element lists, binary byte arrays,
 * non-finite numbers and function values. Readers test an object's size and its
 * `may_hold_reserved_keys` flag before any lookup, so a plain object costs almost nothing.
 * Repeated keys are kept as one entry under `kObjectPairsKey`, an array of {key, value} items.
 * `ObjectPairsBuilder` fills a plain map until a key repeats and then switches to items.
 * `ObjectPairsView` reads plain maps, pair markers and spread XML lists as one sequence of pairs.
 * `refuse_function_values` walks a whole value looking for function markers.
 */
#include "lorvex/markers.hpp"

#include "core/marker_cache.hpp"
#include "core/periods.hpp"
#include "core/scope.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace lorvex {

// The wrapper holds exactly two entries: the inner value under `kMetadataValueKey` first, then the
// metadata. `metadata_inner` reads the inner value back by looking up that key.
Value wrap_with_metadata(Value inner, Value metadata) {
    ObjectMap map;
    map.append_unique(std::string(kMetadataValueKey), std::move(inner));
    map.append_unique(std::string(kMetadataKey), std::move(metadata));
    return Value::object(std::move(map));
}

// Made on the first call on each thread; every later call on that thread returns the same pair.
const TemporalMarkerKeys& temporal_marker_keys() {
    thread_local const TemporalMarkerKeys kKeys{Key(kTemporalKey), Key("value")};
    return kKeys;
}

std::optional<std::pair<const Value*, const Value*>> placed_temporal_entries(const ObjectMap& map) {
    // The size first: most maps asked are no date marker. The keys are
    // told by their texts, compared inline, not as the thread's shared keys,
    // whose every reach is a call: a map of two entries holding these keys
    // in this order reads the same whoever made it.
    static_assert(kTemporalKey == "__lorvex_temporal");
    if (map.size() != 2) return std::nullopt;
    std::span<const ObjectMap::Entry> e = map.entries();
    if (!key_spells(e[0].first, "__lorvex_temporal") || !key_spells(e[1].first, "value"))
        return std::nullopt;
    // Both pointers point into the map's own entries, kind first and text second. They stay valid
    // only while the map is neither changed nor freed.
    return std::pair{&e[0].second, &e[1].second};
}

namespace {

// The inner value of a metadata wrapper; an object that never held a
// reserved key, or a date marker, is none, with no lookup.
const Value* metadata_inner(const Value& v) {
    // Date markers and period markers laid out in place also hold reserved keys. Both are refused
    // before the lookup, so neither is ever read as a wrapper.
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return nullptr;
    if (placed_temporal_entries(v.as_object()) || is_placed_period_marker(v.as_object()))
        return nullptr;
    return v.get(kMetadataValueKey);
}

}  // namespace

// Removes one level of wrapping only and hands back the inner value as a `Value` of its own.
// `look_through_metadata_wrappers` removes every level.
std::optional<Value> unwrap_metadata(const Value& v) {
    if (const Value* inner = metadata_inner(v)) return *inner;
    return std::nullopt;
}

// Loops until the value is no wrapper, so a wrapper around a wrapper around 5 yields the 5. The
// returned reference points into `v` and lives only as long as `v`.
const Value& look_through_metadata_wrappers(const Value& v) {
    const Value* current = &v;
    while (const Value* inner = metadata_inner(*current)) current = inner;
    return *current;
}

// When `look_through_metadata` hands back this very object, no wrapper was found and the object
// counts as truthy. Otherwise the wrapped value decides.
bool Value::object_truthy() const {
    const Value& inner = look_through_metadata(*this);
    return &inner == this || inner.truthy();
}

// Reads a laid-out date marker through its fixed positions and any other object through key
// lookups. Only the kinds "date", "datetime" and "time" count, and the pointer returned is to the
// text value.
const Value* read_temporal_marker_text(const Value& v) {
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return nullptr;
    auto placed = placed_temporal_entries(v.as_object());
    // A period marker laid out in place holds neither the temporal key nor "value", so both
    // lookups are skipped.
    if (!placed && is_placed_period_marker(v.as_object())) return nullptr;
    const Value* kind = placed ? placed->first : v.get(kTemporalKey);
    const Value* text = placed ? placed->second : v.get("value");
    if (!kind || !kind->is_string() || !text || !text->is_string()) return nullptr;
    std::string_view k = kind->text();
    return k == "date" || k == "datetime" || k == "time" ? text : nullptr;
}

// What a script sees of a value: all wrappers are removed first, then a date, datetime or time
// marker shows as its text string. Anything else shows as the unwrapped value.
const Value& script_face_of_marked(const Value& v) {
    const Value& inner = look_through_metadata(v);
    if (const Value* text = read_temporal_marker_text(inner)) return *text;
    return inner;
}

namespace {

// Every item has "key" (a string) first and "value" second, the exact layout `is_made_pair_item`
// checks.
Value make_pair_item(Key key, Value value) {
    // The two keys are shared by every pair a thread makes.
    thread_local const Key kKey("key");
    thread_local const Key kValue("value");
    ObjectMap item;
    item.reserve(2);
    item.append_unique(kKey, Value::string(std::move(key)));
    item.append_unique(kValue, std::move(value));
    return Value::object(std::move(item));
}

// Looser than `is_made_pair_item`: the entries may come in any order and others may sit beside
// them, but the key must be a string.
bool is_pair_item(const Value& item) {
    const Value* key = item.get("key");
    return key && key->is_string() && item.has("value");
}

// The items of a marker that make_object_pairs wrote.
const Array& checked_pair_items(const Value& marker) { return marker.as_object()[0].second.as_array(); }

// The marker is given exactly one entry and is flagged with `mark_checked_pairs`. The view,
// `append_object_pairs` and `store_object` test that flag and then read items by position without
// checking each one.
Value object_pairs_of_items(Array items) {
    ObjectMap map;
    map.append_unique(std::string(kObjectPairsKey), Value::array(std::move(items)));
    map.mark_checked_pairs();
    return Value::object(std::move(map));
}

}  // namespace

// Always builds the marker form, even when no key repeats.
Value make_object_pairs(std::vector<ObjectPair> pairs) {
    Array items;
    items.reserve(pairs.size());
    for (auto& [key, value] : pairs) items.push_back(make_pair_item(std::move(key), std::move(value)));
    return object_pairs_of_items(std::move(items));
}

namespace {

// Whether a pair item has exactly the layout make_pair_item gives it.
bool is_made_pair_item(const Value& item) {
    const ObjectMap& entries = item.as_object();
    return entries.size() == 2 && entries[0].first == "key" && entries[1].first == "value";
}

}  // namespace

// Turns a pairs marker built elsewhere into this module's forms. Non-markers and checked markers
// come back as they are. Without repeated keys the pairs become a plain object in their order, so
// [a:1, b:2] gives {a:1, b:2]. With a repeat, a marker already in the made layout is only flagged;
// any other is rebuilt.
Value adopt_object_pairs(Value v) {
    ObjectPairsView pairs(v);
    if (!pairs.is_marker() || v.as_object().holds_checked_pairs()) return v;
    // The views point at the marker's own key texts and stay valid while `v` lives.
    std::unordered_set<std::string_view> seen;
    seen.reserve(pairs.size());
    bool repeats = false;
    for (auto pair : pairs)
        if (!seen.insert(pair.key).second) {
            repeats = true;
            break;
        }
    if (!repeats) {
        ObjectMap map;
        map.reserve(pairs.size());
        // `append_unique` is allowed here because the set has just shown that no key repeats.
        for (auto [key, value] : pairs) map.append_unique(Key(key), value);
        return Value::object(std::move(map));
    }
    // Pairs already laid out as make_object_pairs lays them out are taken as they are.
    const Value& list = v.as_object()[0].second;
    // A marker holding any entry beside its list, or any item in another layout, is rebuilt
    // instead of flagged.
    if (v.as_object().size() == 1 && std::ranges::all_of(list.as_array(), is_made_pair_item)) {
        v.mutable_object().mark_checked_pairs();
        return v;
    }
    // `store_object` reads this unchecked marker through the view and makes every item again. The
    // keys repeat, so `finish` returns a marker.
    ObjectPairsBuilder builder;
    builder.store_object(v);
    return std::move(builder).finish();
}

// Appends only onto a checked marker. Anything else returns false and leaves `marker` untouched.
// The object's pairs go after the existing ones, and repeats are kept.
bool append_object_pairs(Value& marker, const Value& object) {
    if (!marker.is_object() || !marker.as_object().holds_checked_pairs()) return false;
    if (object.is_object() && object.as_object().holds_checked_pairs()) {
        // Items laid out as this marker's own are shared, not made again;
        // copied first, as `object` may be the marker itself.
        Array items = checked_pair_items(object);
        ObjectMap& map = marker.mutable_object();
        for (Value& item : items) map.append_checked_pair(std::move(item));
        return true;
    }
    ObjectMap& map = marker.mutable_object();
    // A plain object, an unchecked marker or an object holding XML lists is read as pairs, and
    // each pair becomes a new item.
    for (auto [key, value] : ObjectPairsView(object)) map.append_checked_pair(make_pair_item(Key(key), value));
    return true;
}

// Finds the pairs key by lookup wherever it sits. One item lacking a string key or a value makes
// the whole result none, not a shorter list.
std::optional<std::vector<ObjectPair>> read_object_pairs(const Value& v) {
    const Value* list = v.get(kObjectPairsKey);
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<ObjectPair> pairs;
    pairs.reserve(list->as_array().size());
    for (const Value& item : list->as_array()) {
        const Value* key = item.get("key");
        const Value* value = item.get("value");
        if (!key || !key->is_string() || !value) return std::nullopt;
        pairs.emplace_back(key->text(), *value);
    }
    return pairs;
}

// Chooses one of three readings. A checked marker is read by position and keeps `checked_marker_`
// for indexed finds. An unchecked marker is used only if every item is a pair item. Anything else,
// including a marker with one bad item, is read as its plain entries, the reserved entry among
// them.
ObjectPairsView::ObjectPairsView(const Value& v, XmlLists lists) {
    if (!v.is_object()) return;
    const ObjectMap& map = v.as_object();
    if (map.holds_checked_pairs()) {
        items_ = &map[0].second.as_array();
        checked_marker_ = &map;
        return;
    }
    // An object that never held a reserved key is no marker: no lookup.
    const Value* list = map.may_hold_reserved_keys() ? map.find(kObjectPairsKey) : nullptr;
    if (list && list->is_array() && std::ranges::all_of(list->as_array(), is_pair_item)) {
        items_ = &list->as_array();
        return;
    }
    entries_ = &map;
    lists_ = lists;
    // Spreading is put off until `size` or indexing first asks. The map's `may_hold_xml_lists`
    // flag skips it for maps that never held a list.
    lists_pending_ = lists != XmlLists::AsValues && map.may_hold_xml_lists();
}

// Reads the map's entries as stored, with no check for the pairs key.
ObjectPairsView ObjectPairsView::stored_entries(const Value& v) {
    ObjectPairsView view;
    if (v.is_object()) view.entries_ = &v.as_object();
    return view;
}

// Runs once: the flag is cleared on first call. When any entry is an XML list, `spread_` gets one
// pair per list item under that entry's key and other entries as they are. For example, {a:
// list[1,2], b:3} gives (a,1), (a,2), (b,3). A non-empty `spread_` then replaces the entries.
bool ObjectPairsView::spread_lists() const {
    if (lists_pending_) {
        lists_pending_ = false;
        bool any = std::ranges::any_of(*entries_, [](const auto& entry) { return read_xml_list(entry.second); });
        if (any) {
            for (const auto& [key, value] : *entries_) {
                const Array* items = read_xml_list(value);
                if (!items) {
                    spread_.emplace_back(key.view(), value);
                    continue;
                }
                for (const Value& item : *items) spread_.emplace_back(key.view(), item);
            }
        }
    }
    return !spread_.empty();
}

// A view over a non-object has neither items nor entries and reports 0.
std::size_t ObjectPairsView::size() const {
    if (items_) return items_->size();
    if (!entries_) return 0;
    return spread_lists() ? spread_.size() : entries_->size();
}

// Does no bounds check: `i` must be below `size()`. Items are read by lookup of "key" and "value",
// which the constructor has checked are present.
ObjectPairsView::Pair ObjectPairsView::operator[](std::size_t i) const {
    if (items_) {
        const Value& item = (*items_)[i];
        return {item.get("key")->text(), *item.get("value")};
    }
    if (spread_lists()) return {spread_[i].first, spread_[i].second};
    const auto& [key, value] = (*entries_)[i];
    return {key, value};
}

// Finds the pair with this key, counting matches from 0. A checked marker answers the first match
// from the map's position index. Plain entries have unique keys, so only an XML list can give
// later matches, and under `AsValues` the list itself is the first match. Other views scan in
// order.
const Value* ObjectPairsView::find(std::string_view key, std::size_t occurrence) const {
    if (checked_marker_ && occurrence == 0) {
        auto position = checked_marker_->first_pair_position(key);
        return position ? (*items_)[*position].get("value") : nullptr;
    }
    if (entries_) {
        const Value* found = entries_->find(key);
        const Array* items = found && lists_ != XmlLists::AsValues ? read_xml_list(*found) : nullptr;
        if (items) return occurrence < items->size() ? &(*items)[occurrence] : nullptr;
        return occurrence == 0 ? found : nullptr;
    }
    for (auto pair : *this)
        if (pair.key == key && occurrence-- == 0) return &pair.value;
    return nullptr;
}

namespace {

// From this size on, an object's pairs are placed a batch at a time.
constexpr std::size_t kBatchedFrom = 64;
// Queued pairs are placed once 256 have gathered, each batch by one `append_absent` call.
constexpr std::size_t kBatchSize = 256;

}  // namespace

// While the map is below 64 entries and nothing is queued, each pair is stored at once. From the
// 64th entry on, pairs queue in `pending_`, so order is kept across both paths.
void ObjectPairsBuilder::store(Key key, Value value) {
    if (pending_.empty() && map_.size() < kBatchedFrom) {
        store_now(std::move(key), std::move(value));
        return;
    }
    pending_.emplace_back(std::move(key), std::move(value));
    if (pending_.size() >= kBatchSize) flush();
}

// `item`, when given, is an already made pair item, reused instead of built again. On the first
// repeated key the whole map becomes items in its order, the new pair follows, and the map is
// emptied. From then on every pair goes to `items_`.
void ObjectPairsBuilder::store_now(Key key, Value value, const Value* item) {
    if (repeated_) {
        items_.push_back(item ? *item : make_pair_item(std::move(key), std::move(value)));
        return;
    }
    // One lookup per new key: constructors store every entry through here.
    if (std::as_const(map_).find(key) == nullptr) {
        map_.append_unique(std::move(key), std::move(value));
        return;
    }
    items_.reserve(map_.size() + 1);
    for (const auto& [stored_key, stored_value] : map_) items_.push_back(make_pair_item(stored_key, stored_value));
    items_.push_back(item ? *item : make_pair_item(std::move(key), std::move(value)));
    repeated_ = true;
    map_.clear();
}

// `append_absent` reports how many of the queued pairs, from the front, it placed. The remainder,
// starting with the first whose key was already present, goes one by one through `store_now`,
// which switches to items on that repeat. Once in item mode, nothing is placed in bulk.
void ObjectPairsBuilder::flush() {
    std::size_t placed = repeated_ ? 0 : map_.append_absent(pending_);
    for (std::size_t i = placed; i < pending_.size(); ++i)
        store_now(std::move(pending_[i].first), std::move(pending_[i].second));
    pending_.clear();
}

void ObjectPairsBuilder::store_object(const Value& object) {
    if (object.is_object() && object.as_object().holds_checked_pairs()) {
        // A marker's items are laid out as this builder's own: keys and items shared.
        flush();
        for (const Value& item : checked_pair_items(object)) {
            const ObjectMap& pair = item.as_object();
            // In the checked layout the key sits at position 0 and the value at 1. The item itself
            // is passed on to be shared.
            store_now(pair[0].second.text_key(), pair[1].second, &item);
        }
        return;
    }
    const ObjectPairsView pairs(object);
    // Markers and objects whose XML lists spread go through the view. Plain entries are stored
    // with their own keys.
    if (!pairs.is_marker() && !pairs.spreads_lists()) {
        // Plain entries: their keys are shared, not copied.
        for (const auto& [key, value] : object.as_object()) store(key, value);
        return;
    }
    for (auto [key, value] : pairs) store(Key(key), value);
}

// Consumes the builder. After the final flush it returns a pairs marker if any key repeated, and
// otherwise a plain object.
Value ObjectPairsBuilder::finish() && {
    flush();
    if (repeated_) return object_pairs_of_items(std::move(items_));
    return Value::object(std::move(map_));
}

// As `finish()`, but a plain object is placed in `arena`. The marker form is built as usual.
Value ObjectPairsBuilder::finish(detail::NodeArena& arena) && {
    flush();
    if (repeated_) return object_pairs_of_items(std::move(items_));
    return Value::object(std::move(map_), arena);
}

// A list is an object with exactly one entry, under `kXmlListKey`, holding an array.
const Array* read_xml_list(const Value& v) {
    if (!v.is_object() || v.as_object().size() != 1) return nullptr;
    const auto& [key, items] = v.as_object()[0];
    if (key != kXmlListKey || !items.is_array()) return nullptr;
    return &items.as_array();
}

// Strips wrappers and takes the first item of each repeated-element list, in any order and to any
// depth; an empty list gives null. `unwrapped` owns the latest unwrapped copy, so `v` may point
// into it.
Value to_xml_simple_value(const Value& element) {
    // Under any number of wrappers and repeated-element lists, without recursion.
    const Value* v = &element;
    Value unwrapped;  // the latest value from under a wrapper
    while (true) {
        if (auto inner = unwrap_metadata(*v)) {
            unwrapped = std::move(*inner);
            v = &unwrapped;
            continue;
        }
        const Array* items = read_xml_list(*v);
        if (!items) break;
        if (items->empty()) return Value::null();
        v = &items->front();
    }
    // Read through the pairs view, so an element whose attribute repeats is one too.
    const ObjectPairsView pairs(*v, XmlLists::AsValues);
    const Value* text = pairs.find("#text");
    // An element whose only other keys are attributes ("@...") or metadata collapses to its text:
    // {"@id":"1","#text":"x"} gives "x". With any child key, the element stays as it is.
    if (!text) return *v;
    for (auto [key, value] : pairs)
        if (key != "#text" && !key.starts_with('@') && key != kMetadataKey) return *v;
    return *text;
}

// A name is returned only when the namespace key is present as well and the name is a string.
std::optional<std::string_view> read_xml_key_name(const Value& v) {
    const Value* name = v.has(kXmlKeyNamespace) ? v.get(kXmlKeyName) : nullptr;
    if (!name || !name->is_string()) return std::nullopt;
    return name->text();
}

// Drops a leading '@', then a "{...}" prefix, or else everything up to the last colon. For
// example, "@{ns}id" gives "id" and "a:b:c" gives "c".
std::string_view to_local_name(std::string_view key) {
    if (key.starts_with('@')) key.remove_prefix(1);
    if (key.starts_with('{')) {
        std::size_t close = key.find('}');
        if (close != std::string_view::npos) return key.substr(close + 1);
    }
    std::size_t colon = key.rfind(':');
    if (colon != std::string_view::npos) return key.substr(colon + 1);
    return key;
}

// Holds one integer from 0 to 255 per byte, in order, as the single entry under `kBinaryKey`.
Value make_binary_marker(std::span<const std::uint8_t> bytes) {
    Array items;
    items.reserve(bytes.size());
    for (std::uint8_t b : bytes) items.push_back(Value::integer(b));
    ObjectMap map;
    map.append_unique(std::string(kBinaryKey), Value::array(std::move(items)));
    return Value::object(std::move(map));
}

// Characters are read as unsigned bytes, so a byte 0xFF becomes 255, not -1.
Value make_binary_marker(std::string_view bytes) {
    return make_binary_marker(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// Each item is coerced to a double, then to an integer through `saturating_i64`. The first item
// outside 0 to 255, or one that does not coerce, fails the whole read.
EvalResult<std::string> read_binary_marker_bytes(const Value& list) {
    if (!list.is_array()) return invalid_json("invalid binary marker");
    std::string bytes;
    bytes.reserve(list.as_array().size());
    for (const Value& item : list.as_array()) {
        LORVEX_TRY(double d, coerce_to_f64(item));
        std::int64_t n = saturating_i64(d);
        if (n < 0 || n > 255) return invalid_json("invalid binary byte " + integer_text(n));
        bytes += static_cast<char>(static_cast<unsigned char>(n));
    }
    return bytes;
}

}  // namespace

// A value holding the binary key is read as its bytes; any other value is turned into text by
// `to_text_within_bound`.
EvalResult<std::string> to_binary_bytes(const Value& v) {
    if (const Value* list = v.get(kBinaryKey)) return read_binary_marker_bytes(*list);
    return to_text_within_bound(v);
}

bool is_empty_value(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Null:
            return true;
        case ValueKind::String:
            return v.text().empty();
        case ValueKind::Array:
            return v.as_array().empty();
        case ValueKind::Object:
            if (const Value* list = v.get(kBinaryKey)) {
                // A binary marker is empty only when its bytes read without error and there are
                // none. An unreadable one counts as not empty.
                auto bytes = read_binary_marker_bytes(*list);
                return bytes && bytes->empty();
            }
            // Any other object is empty when its pairs view holds no pairs. Numbers and booleans
            // fall to the default case and are never empty.
            return ObjectPairsView(v).empty();
        default:
            return false;
    }
}

// The word is returned as a view into `v` and lives as long as `v`.
std::optional<std::string_view> read_nonfinite(const Value& v) {
    if (!v.is_object() || v.as_object().size() != 1) return std::nullopt;
    const auto& [key, word] = v.as_object()[0];
    if (key != kNonFiniteKey || !word.is_string()) return std::nullopt;
    return std::string_view(word.text());
}

bool is_script_object(const Value& v) {
    if (!v.is_object()) return false;
    // Objects that never held a reserved key are script objects without further checks. A binary
    // marker is excluded only when the binary key is its sole entry.
    if (!v.as_object().may_hold_reserved_keys()) return true;
    bool binary = v.as_object().size() == 1 && v.has(kBinaryKey);
    // A function is carried as an object too, but is one value: its parts are
    // no entries a script may walk.
    return !binary && !read_nonfinite(v) && !read_period_value(v) && !is_function_value(v);
}


// Either reserved key anywhere in the map makes the value a function.
bool is_function_value(const Value& v) {
    if (!v.is_object() || !v.as_object().may_hold_reserved_keys()) return false;
    return v.has(kLambdaKey) || v.has(kFunctionRefKey);
}

// Walks the value depth-first with an explicit stack, so deep values cannot overflow the call
// stack. It checks for interrupts at each node and fails at the first function found, naming the
// root, an array, or the nearest key above. Reserved keys pass their parent's key down. It returns
// success when no function is found.
EvalResult<void> refuse_function_values(const Value& root) {
    // Each node carries the nearest key above it, which the message names.
    struct Pending {
        const Value* value;
        std::string_view key;
    };
    std::vector<Pending> pending;
    auto visit = [&](const Value& v, std::string_view key) {
        if (v.is_array() || v.is_object()) pending.push_back({&v, key});
    };
    // A value built by doubling would be walked once per copy: past a bound
    // of nodes, each shared node is looked at once. Below it no set is kept,
    // as nodes shared with the payload are common and cost nothing then.
    constexpr std::size_t kNodesBeforeDedup = std::size_t{1} << 20;
    std::size_t walked = 0;
    std::unordered_set<const void*> seen;
    visit(root, {});
    RunInterrupts interrupts;
    while (!pending.empty()) {
        if (!interrupts.keep_going()) return unsupported(std::string(kInterruptedMessage));
        const auto [v, key] = pending.back();
        pending.pop_back();
        // Only after 2^20 nodes, and only for shared nodes, is a node's identity remembered. A
        // second visit to the same identity is then skipped.
        if (++walked > kNodesBeforeDedup && v->node_is_shared() &&
            !seen.insert(v->node_identity()).second)
            continue;
        if (v->is_array()) {
            for (const Value& item : v->as_array()) visit(item, key);
            continue;
        }
        const ObjectMap& map = v->as_object();
        // A map that never held a reserved key cannot itself be a function or a pairs marker.
        if (!map.may_hold_reserved_keys()) {
            for (const auto& [name, value] : map) visit(value, name);
            continue;
        }
        if (is_function_value(*v)) {
            std::string message(kFunctionNotWritable);
            if (v == &root) message += ": the value is a function";
            else if (key.empty()) message += ": found in an array";
            else message += ": found under key \"" + std::string(key) + "\"";
            return unsupported(std::move(message));
        }
        // Repeated keys: name the pair's own key, not the marker's.
        if (const Value* items = map.find(kObjectPairsKey); items && items->is_array()) {
            // Each value is visited under its pair's own key when that key is a string, else under
            // the marker's key. The items themselves and their key strings are not walked.
            for (const Value& item : items->as_array()) {
                const Value* name = item.get("key");
                const Value* value = item.get("value");
                if (value) visit(*value, name && name->is_string() ? name->text() : key);
            }
            continue;
        }
        for (const auto& [name, value] : map)
            visit(value, ObjectMap::is_reserved_key(name) ? key : std::string_view(name));
    }
    return {};
}

// Made lazily as a shared object in the running budget and kept there for the rest of the run.
// With no budget, there is no cache.
MarkerCache* running_marker_cache() {
    EvalBudget* budget = running_budget;
    if (!budget) return nullptr;
    if (!budget->markers) budget->markers = std::make_shared<MarkerCache>();
    return budget->markers.get();
}

MarkerCache* running_marker_cache_if_made() {
    EvalBudget* budget = running_budget;
    return budget ? budget->markers.get() : nullptr;
}

}  // namespace lorvex
