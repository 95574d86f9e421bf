// The runtime value: a JSON value whose arrays, objects and texts are immutable,
// reference-counted nodes. Copying a Value shares its node; a builder mutates a
// node only when it holds the sole reference, so sharing is indistinguishable
// from a deep copy.
#pragma once

#include <cstddef>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>
#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvex/interrupt.hpp"
#include "lorvex/result.hpp"
#include "lorvex/small_blocks.hpp"

namespace lorvex {

enum class ValueKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

class Value;
class ObjectMap;
class Key;
bool free_left_values() noexcept;

// The items of an Array: contiguous, as a vector's, with spare room kept at
// both ends, so that items put in front cost amortised constant time, as
// items put at the end do.
class Array {
  public:
    using value_type = Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Value&;
    using const_reference = const Value&;
    using pointer = Value*;
    using const_pointer = const Value*;
    using iterator = Value*;
    using const_iterator = const Value*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    Array() noexcept = default;
    inline Array(std::initializer_list<Value> items);
    inline explicit Array(size_type n);
    inline Array(size_type n, const Value& value);
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    Array(It first, It last);
    inline Array(const Array& other);
    Array(Array&& other) noexcept
        : store_(std::exchange(other.store_, nullptr)), begin_(std::exchange(other.begin_, nullptr)),
          end_(std::exchange(other.end_, nullptr)), cap_(std::exchange(other.cap_, nullptr)) {}
    inline Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept {
        Array moved(std::move(other));
        swap(moved);
        return *this;
    }
    inline ~Array();
    void swap(Array& other) noexcept {
        std::swap(store_, other.store_);
        std::swap(begin_, other.begin_);
        std::swap(end_, other.end_);
        std::swap(cap_, other.cap_);
    }

    inline size_type size() const;
    bool empty() const { return begin_ == end_; }
    inline size_type capacity() const;
    Value* data() { return begin_; }
    const Value* data() const { return begin_; }
    iterator begin() { return begin_; }
    iterator end() { return end_; }
    const_iterator begin() const { return begin_; }
    const_iterator end() const { return end_; }
    const_iterator cbegin() const { return begin_; }
    const_iterator cend() const { return end_; }
    inline reverse_iterator rbegin();
    inline reverse_iterator rend();
    inline const_reverse_iterator rbegin() const;
    inline const_reverse_iterator rend() const;
    inline Value& operator[](size_type i);
    inline const Value& operator[](size_type i) const;
    Value& front() { return *begin_; }
    const Value& front() const { return *begin_; }
    inline Value& back();
    inline const Value& back() const;

    // Room for n items from the front of the items (as a vector's reserve).
    inline void reserve(size_type n);
    void shrink_to_fit() {}
    inline void clear() noexcept;
    inline void resize(size_type n);
    inline void resize(size_type n, const Value& value);
    inline void push_back(const Value& value);
    inline void push_back(Value&& value);
    template <class... Args>
    Value& emplace_back(Args&&... args);
    inline void pop_back();
    template <class... Args>
    iterator emplace(const_iterator pos, Args&&... args);
    inline iterator insert(const_iterator pos, const Value& value);
    inline iterator insert(const_iterator pos, Value&& value);
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    iterator insert(const_iterator pos, It first, It last);
    inline iterator erase(const_iterator pos);
    inline iterator erase(const_iterator first, const_iterator last);
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    void assign(It first, It last) {
        Array made(first, last);
        swap(made);
    }

  private:
    // Makes room for n more items at the back, or at the front, keeping the
    // room at the other end.
    inline void room_back(size_type n);
    inline void room_front(size_type n);
    inline void move_to(size_type front, size_type back);
    inline void free_store() noexcept;

    Value* store_ = nullptr;
    Value* begin_ = nullptr;
    Value* end_ = nullptr;
    Value* cap_ = nullptr;
};

namespace detail {

// Reference counts are not atomic: a run's values never leave the thread that
// holds the interpreter lock, and nothing is kept between calls.
struct NodeBase {
    std::uint32_t refs = 1;
    // The distance back to the NodeBlock the node was carved from; 0 for a
    // node allocated on its own.
    std::uint32_t block_offset = 0;
};

struct NodeBlock;

// A text kept after its header in one allocation: the node of a String, a
// Number and an object key alike, so a key read as a value shares its node.
// A large text built elsewhere (a rendered output) is adopted instead of
// copied: its node holds the std::string and is marked by its block offset.
struct TextNode : NodeBase {
    static constexpr std::uint32_t kAdopted = 0xFFFFFFFF;
    std::size_t size;
    inline const char* chars() const;
    char* chars() { return const_cast<char*>(static_cast<const TextNode*>(this)->chars()); }
    std::string_view view() const { return {chars(), size}; }
};

// Its text lies `front` bytes into `text`: the room before it takes
// prepends, as the string's own spare room takes appends.
struct AdoptedTextNode : TextNode {
    std::string text;
    std::size_t front = 0;
    // What readers learnt of the text; still true of it while it only grows
    // at its end (a prepend drops it).
    mutable std::shared_ptr<void> memo;
};

inline const char* TextNode::chars() const {
    if (block_offset == kAdopted) [[unlikely]] {
        auto* adopted = static_cast<const AdoptedTextNode*>(this);
        return adopted->text.data() + adopted->front;
    }
    return reinterpret_cast<const char*>(this + 1);
}

// A new text node holding `text` (and a trailing NUL); refs start at 1.
TextNode* new_text_node(std::string_view text);
// Takes `text` over when it is large, else copies it.
TextNode* new_text_node(std::string&& text);
// The bytes a text node of `text_size` asks an arena for.
std::size_t text_node_bytes(std::size_t text_size);
void release_text_node(TextNode* node) noexcept;

// Carves the nodes of one document out of shared blocks, so that a reader
// making many small nodes pays one allocation per block instead of one per
// node. A block is freed when its last node is (and the arena has moved on);
// a node lives exactly as long as its references, like any other.
class NodeArena {
public:
    NodeArena() = default;
    // For one document of `document_bytes` (0: unknown). The nodes of a
    // short one are not carved, since they would keep a block alive that is
    // mostly unused (a `read` per item keeps only what it read).
    explicit NodeArena(std::size_t document_bytes);
    // For a few nodes made together and let go of together (the texts of
    // one regex match): their block holds `node_bytes` (the sum of their
    // `room_for`s) and no more, one allocation for all of them.
    struct Exact {
        std::size_t node_bytes;
    };
    explicit NodeArena(Exact exact) : first_block_bytes_(kBlockHeaderBytes + exact.node_bytes) {}
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    ~NodeArena();

    // Room for a node of `size` bytes, and its `block_offset`.
    void* allocate(std::size_t size, std::uint32_t& block_offset);
    // What a node of `size` bytes takes of a block.
    static constexpr std::size_t room_for(std::size_t size) {
        return (size + kNodeAlignment - 1) & ~(kNodeAlignment - 1);
    }
    static constexpr std::size_t kNodeAlignment = 8;
    static constexpr std::size_t kBlockHeaderBytes = 8;

private:
    NodeBlock* block_ = nullptr;
    std::size_t first_block_bytes_ = 0;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    bool carve_ = true;
};

// The entries of an object that are produced only when first read: a scope
// captured by a lambda is held as its chain of bindings until someone looks
// at it as an object.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;
    virtual ObjectMap materialize() const = 0;
    // Hands over one value the source holds, false once none is left, so that
    // teardown stays iterative and never allocates.
    virtual bool take_value(Value& out) noexcept = 0;
};

}  // namespace detail

// An object key: a shared, immutable text. Copying shares the node, so the
// records of one document hold their keys once; `Value::string(key)` shares
// it too.
class Key {
public:
    Key() : node_(detail::new_text_node(std::string_view())) {}
    Key(std::string_view text) : node_(detail::new_text_node(text)) {}
    Key(const std::string& text) : Key(std::string_view(text)) {}
    Key(const char* text) : Key(std::string_view(text)) {}
    Key(const Key& other) noexcept : node_(other.node_) { ++node_->refs; }
    Key(Key&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    Key& operator=(const Key& other) noexcept {
        Key copy(other);
        std::swap(node_, copy.node_);
        return *this;
    }
    Key& operator=(Key&& other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~Key() {
        if (node_ && --node_->refs == 0) detail::release_text_node(node_);
    }

    std::string_view view() const { return node_->view(); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return node_->chars(); }
    std::size_t size() const { return node_->size; }
    bool empty() const { return node_->size == 0; }
    bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
    bool starts_with(char c) const { return view().starts_with(c); }
    std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
        return view().substr(pos, n);
    }

    // Equal sizes are compared by memcmp itself: the library's three-way
    // compare is not inlined, and costs more than the bytes of a short key.
    static bool same_text(std::string_view a, std::string_view b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
    friend bool operator==(const Key& a, const Key& b) {
        return a.node_ == b.node_ || same_text(a.view(), b.view());
    }
    friend bool operator==(const Key& a, std::string_view b) {
        // Asked per key of every lookup, and keys are mostly short: the
        // sizes first, then the bytes here rather than in a call.
        if (a.node_->size != b.size()) return false;
        const char* chars = a.node_->chars();
        if (b.size() > 16) return std::memcmp(chars, b.data(), b.size()) == 0;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (chars[i] != b[i]) return false;
        return true;
    }
    friend bool operator==(const Key& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const Key& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const Key& a, const Key& b) { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const Key& a, std::string_view b) { return a.view() <=> b; }

private:
    friend class Value;
    // A map marks an entry taken out without moving the others by the key
    // moved out of it.
    friend class ObjectMap;
    struct Shared {};
    Key(detail::TextNode* node, Shared) noexcept : node_(node) { ++node_->refs; }
    detail::TextNode* node_;
};


class Value {
public:
    Value() noexcept : kind_(ValueKind::Null), flag_(0), borrowed_(false), size_(0), node_(nullptr) {}
    Value(const Value& other) noexcept
        : kind_(other.kind_), flag_(other.flag_), borrowed_(other.borrowed_), size_(other.size_),
          node_(other.node_) {
        if (holds_node()) ++node_->refs;
    }
    Value(Value&& other) noexcept
        : kind_(other.kind_), flag_(other.flag_), borrowed_(other.borrowed_), size_(other.size_),
          node_(other.node_) {
        other.kind_ = ValueKind::Null;
        other.borrowed_ = false;
        other.node_ = nullptr;
    }
    Value& operator=(const Value& other) noexcept {
        Value copy(other);
        swap(copy);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        Value moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Value() {
        if (holds_node() && --node_->refs == 0) destroy();
    }
    void swap(Value& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(flag_, other.flag_);
        std::swap(borrowed_, other.borrowed_);
        std::swap(size_, other.size_);
        std::swap(node_, other.node_);
    }

    static Value null() { return Value(); }
    static Value boolean(bool b) {
        Value v;
        v.kind_ = ValueKind::Boolean;
        v.flag_ = b ? 1 : 0;
        return v;
    }
    // A Number is its decimal text, kept exactly as given.
    static Value number(std::string_view text);
    static Value number(const std::string& text) { return number(std::string_view(text)); }
    static Value number(const char* text) { return number(std::string_view(text)); }
    static Value number(std::string&& text);
    static Value integer(std::int64_t n);
    // The Number of the table of small integers spelled `text`, as the
    // table spells it (no sign on zero, no leading zero, no point), if any:
    // it holds no node.
    static std::optional<Value> table_integer(std::string_view text);
    static Value string(std::string_view text);
    static Value string(std::string&& text);
    static Value string(const std::string& text) { return string(std::string_view(text)); }
    static Value string(const char* text) { return string(std::string_view(text)); }
    // A String sharing the node of `key`.
    static Value string(const Key& key);
    // A String of two texts one after the other, made in one allocation.
    static Value joined_string(std::string_view first, std::string_view second);
    // The text of a String or Number as a Key, sharing its node when it has one.
    Key text_key() const;
    // The text of a String or Number as a value of `kind` (String or
    // Number), sharing its node or the text it borrows; none of the marks.
    Value text_as(ValueKind kind) const;
    // A String or Number whose text stays where it lies, in a text that the
    // caller keeps alive, unchanged, for as long as any copy of the value
    // lives: the payload text or the packed number texts of one call, or a
    // static table. Never a text a run owns, as values outlive their run.
    // Texts past 4 GiB are copied.
    static Value borrowed_text(ValueKind kind, std::string_view text);
    // A borrowed text that is exactly the text of an object the host handed
    // in and holds for the call (a str's own characters, an int's or a
    // float's text): the host may hand that object back out instead of
    // making another. Copies keep the mark; a value made anew from the text
    // lacks it. Texts past 4 GiB are copied, unmarked.
    static Value host_text(ValueKind kind, std::string_view text);
    bool is_host_text() const { return borrowed_ && (flag_ & kHostTextMark) != 0; }
    static Value array(Array items = {});
    static Value object(ObjectMap map);
    static Value object();
    // An Object whose entries `source` produces on first read; indistinguishable
    // from the materialized object to every reader.
    static Value deferred_object(std::unique_ptr<detail::ObjectSource> source);
    // The same values with their nodes carved from `arena`.
    static Value number(std::string_view text, detail::NodeArena& arena);
    static Value integer(std::int64_t n, detail::NodeArena& arena);
    static Value string(std::string_view text, detail::NodeArena& arena);
    static Value array(Array items, detail::NodeArena& arena);
    static Value object(ObjectMap map, detail::NodeArena& arena);
    // An empty Object carved from `arena`, to be filled in place.
    static Value object(detail::NodeArena& arena);

    ValueKind kind() const { return kind_; }
    bool is_null() const { return kind_ == ValueKind::Null; }
    bool is_bool() const { return kind_ == ValueKind::Boolean; }
    bool is_number() const { return kind_ == ValueKind::Number; }
    bool is_string() const { return kind_ == ValueKind::String; }
    bool is_array() const { return kind_ == ValueKind::Array; }
    bool is_object() const { return kind_ == ValueKind::Object; }

    bool as_bool() const { return flag_ != 0; }
    // A String that is a date value carried as its text (a date literal such
    // as `|2024-03-15|`, a `>>` result), not a text: a format does not read
    // it. Copies keep the mark; texts built anew lack it.
    Value&& as_date_value() && {
        if (kind_ == ValueKind::String) flag_ |= kDateValueMark;
        return std::move(*this);
    }
    bool is_date_value() const { return kind_ == ValueKind::String && (flag_ & kDateValueMark) != 0; }
    // A date value that a clock, a computation or a pattern's reading made,
    // where a literal or a text was not: no text type test accepts it.
    Value&& as_computed_date() && {
        if (kind_ == ValueKind::String) flag_ |= kDateValueMark | kComputedDateMark;
        return std::move(*this);
    }
    bool is_computed_date() const {
        return kind_ == ValueKind::String && (flag_ & kComputedDateMark) != 0;
    }
    // The text of a Number or a String; it lives as long as the value's node.
    inline std::string_view text() const;
    std::string_view number_text() const { return text(); }
    std::string_view as_string() const { return text(); }
    inline const Array& as_array() const;
    inline const ObjectMap& as_object() const;

    // Appends `tail` to a String whose node this value holds alone, in place:
    // the node keeps spare room, so a text grown step by step costs time
    // linear in its length. False, with nothing changed, for any other value.
    bool append_text_in_place(std::string_view tail);
    // Puts `head` before the text of a String held alone, in place: the node
    // keeps room at its front too, so a text built by prepends costs time
    // linear in its length. False, with nothing changed, for any other value.
    bool prepend_text_in_place(std::string_view head);
    // Whether this is a String, Array or Object whose node nothing else
    // holds: an operation may then build its result in that node.
    bool held_alone() const { return holds_node() && node_->refs == 1; }
    // How many values hold this node (0 for values that hold none).
    std::uint32_t holders() const { return holds_node() ? node_->refs : 0; }
    // For a String whose node owns a growable text (one grown in place or
    // adopted), where a reader may keep what it learnt of the text: the
    // text only ever grows at its end, so what was true of a prefix stays
    // true. Null for any other value.
    std::shared_ptr<void>* text_memo() const;

    // Copy-on-write access for builders.
    Array& mutable_array();
    ObjectMap& mutable_object();

    // The entry `key` of an object; nullptr for a missing key or a non-object.
    inline const Value* get(std::string_view key) const;
    // Whether this is an object holding `key`.
    bool has(std::string_view key) const { return get(key) != nullptr; }

    // Truthiness: null and false are false, everything else true; a value
    // under metadata is as true as the value it wraps.
    bool truthy() const {
        if (is_object()) [[unlikely]]
            return object_truthy();
        return !(is_null() || (is_bool() && !flag_));
    }

    // The source of a deferred object (kept after materialization), or nullptr.
    const detail::ObjectSource* object_source() const;
    // Whether a deferred object has not produced its entries yet.
    bool is_deferred_pending() const;

    // Whether two values share one node (a cheap identity test, never equality).
    bool same_node(const Value& other) const {
        return holds_node() && other.holds_node() && node_ == other.node_;
    }
    // The identity of the shared node (null for null, booleans and borrowed
    // texts), so that a walk can visit a node shared many times once.
    const void* node_identity() const { return holds_node() ? node_ : nullptr; }
    // Whether another value holds this node too: a walk may then reach it
    // more than once.
    bool node_is_shared() const { return holds_node() && node_->refs > 1; }

private:
    friend bool free_left_values() noexcept;
    void destroy() noexcept;
    // Frees a container whose last reference is gone, going on from slot
    // `next` with the way back `up` (null at the top).
    static void tear_down(detail::NodeBase* node, ValueKind kind, std::size_t next,
                          Value up) noexcept;
    bool holds_node() const { return node_ && !borrowed_; }
    bool object_truthy() const;

    ValueKind kind_;
    // A Boolean's value; a String's date marks; a host text's mark.
    std::uint8_t flag_;
    static constexpr std::uint8_t kDateValueMark = 1;
    static constexpr std::uint8_t kComputedDateMark = 2;
    static constexpr std::uint8_t kHostTextMark = 4;
    // A String or Number whose text is `size_` bytes at `chars_`, not a node.
    bool borrowed_;
    std::uint32_t size_;
    union {
        detail::NodeBase* node_;
        const char* chars_;
    };
};

namespace detail {

// The hash index of a large object: a bare array, so that the many small
// objects that never build one stay small. A slot holds position + 1 (0 when
// empty) and, above it, the high half of the key's hash: a probe passes a
// slot of another key without reading that key, which in a large object
// lies far off in memory.
class SlotIndex {
public:
    SlotIndex() = default;
    SlotIndex(SlotIndex&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    SlotIndex& operator=(SlotIndex&& other) noexcept {
        if (this != &other) {
            clear();
            slots_ = std::exchange(other.slots_, nullptr);
        }
        return *this;
    }
    SlotIndex(const SlotIndex&) = delete;
    SlotIndex& operator=(const SlotIndex&) = delete;
    ~SlotIndex() { clear(); }

    std::size_t size() const { return slots_ ? static_cast<std::size_t>(slots_[0]) : 0; }
    bool empty() const { return !slots_; }
    void clear() {
        if (slots_) release(slots_);
        slots_ = nullptr;
    }
    // n empty slots.
    void assign_empty(std::size_t n) {
        clear();
        slots_ = allocate(n);
    }
    std::uint64_t& operator[](std::size_t i) const { return slots_[i + 1]; }
    // The same slots as `other`.
    void assign_copy(const SlotIndex& other) {
        clear();
        if (other.empty()) return;
        slots_ = allocate(other.size());
        std::copy(other.slots_ + 1, other.slots_ + 1 + other.size(), slots_ + 1);
    }

    // Where a key's probe starts: from the same high half the slot keeps, so
    // that a larger index is built from the slots alone.
    static std::size_t home(std::uint64_t hash, std::size_t mask) {
        return static_cast<std::size_t>(hash >> 32) & mask;
    }
    static std::uint64_t slot(std::size_t position, std::uint64_t hash) {
        return (hash & ~std::uint64_t{0xFFFFFFFF}) | static_cast<std::uint32_t>(position + 1);
    }
    static std::size_t position(std::uint64_t slot) {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(slot)) - 1;
    }
    static bool may_hold(std::uint64_t slot, std::uint64_t hash) {
        return (slot ^ hash) >> 32 == 0;
    }

private:
    // Zeroed room for the count and n slots; a large index lies on large
    // pages, so its random probes miss the TLB and fault far less often.
    static std::uint64_t* allocate(std::size_t n);
    static void release(std::uint64_t* slots) noexcept;

    // The slot count first, then the slots.
    std::uint64_t* slots_ = nullptr;
};

}  // namespace detail

// Insertion-ordered map with unique byte-compared keys. A hash index is built
// only once an object is large enough for linear search to lose.
class ObjectMap {
public:
    using Entry = std::pair<Key, Value>;
    using Entries = std::vector<Entry, detail::PooledAllocator<Entry>>;
    using const_iterator = Entries::const_iterator;

    ObjectMap() = default;
    ObjectMap(const ObjectMap& other)
        : entries_(other.begin(), other.end()), flags_(other.flags_) {}
    ObjectMap(ObjectMap&& other) noexcept
        : entries_(std::move(other.entries_)), index_(std::move(other.index_)),
          holes_(std::move(other.holes_)), flags_(other.flags_),
          head_(std::exchange(other.head_, 0)) {}
    ObjectMap& operator=(const ObjectMap& other) {
        if (this != &other) {
            entries_.assign(other.begin(), other.end());
            flags_ = other.flags_;
            head_ = 0;
            index_.clear();
            holes_.reset();
        }
        return *this;
    }
    ObjectMap& operator=(ObjectMap&& other) noexcept {
        if (this != &other) {
            entries_ = std::move(other.entries_);
            other.entries_.clear();
            index_ = std::move(other.index_);
            holes_ = std::move(other.holes_);
            flags_ = other.flags_;
            head_ = std::exchange(other.head_, 0);
        }
        return *this;
    }
    ObjectMap(std::initializer_list<Entry> entries);
    // A copy that keeps the key index, for a copy about to be looked up in.
    ObjectMap copy_with_index() const {
        ObjectMap copy(*this);
        // The copy keeps no room in front, so its entries lie where they are
        // counted from.
        if (!(flags_ & kCheckedPairs) && head_ == 0) copy.index_.assign_copy(index_);
        return copy;
    }
    // Takes entries whose keys the caller knows to be unique.
    static ObjectMap from_unique_entries(Entries entries) {
        ObjectMap map;
        map.entries_ = std::move(entries);
        for (const Entry& entry : map.entries_) map.note_entry(entry.first, entry.second);
        return map;
    }

    // Marker objects carry keys beginning "__"; a map that never held one
    // is no marker, so readers of markers can pass it by at once.
    // Spelled out: the library's starts_with is a compare call where it is
    // not inlined, and this is asked of every entry added.
    static bool is_reserved_key(std::string_view key) {
        return key.size() >= 2 && key[0] == '_' && key[1] == '_';
    }
    static bool is_reserved_key(const Key& key) { return is_reserved_key(key.view()); }
    bool may_hold_reserved_keys() const { return flags_ & kReservedKeys; }
    // Whether a value ever added may be an XML list (an object of one
    // reserved key): the pairs view looks for them only then.
    bool may_hold_xml_lists() const { return flags_ & kXmlListValues; }
    // A selector's name finds a key by its local name too (`@a`, `x:a`,
    // `{u}a` answer to "a"); a map none of whose keys might answer so (one
    // beginning "@" or "{", or holding ":") has a missing name answered by
    // its index alone. Found by one walk over the keys at the first miss
    // that asks, and kept while no such key is added, so building a map
    // pays nothing for it.
    static bool may_have_other_local_name(std::string_view key) {
        return !key.empty() &&
               (key[0] == '@' || key[0] == '{' || key.find(':') != std::string_view::npos);
    }
    bool may_hold_qualified_keys() const;
    // The same of the pairs' keys, for a checked repeated-keys marker.
    bool pairs_may_hold_qualified_keys() const;

    // A repeated-keys marker whose pairs `make_object_pairs` wrote: readers
    // take them unchecked, and the index, which a one-entry map never needs,
    // holds the position of each key's first pair. Any other change to the map
    // drops the mark.
    bool holds_checked_pairs() const { return flags_ & kCheckedPairs; }
    void mark_checked_pairs();
    // The position of the first pair with `key` in a checked marker.
    std::optional<std::size_t> first_pair_position(std::string_view key) const;
    // Appends a pair item (as `make_object_pairs` writes one) to a checked
    // marker, in place when its list is held alone.
    void append_checked_pair(Value item);

    // A key taken out of a large map leaves a hole where its entry lay, so
    // the others stay where the index has them; the holes are closed, in one
    // pass, once they pass half the entries or a reader walks the entries.
    // Readers see the live entries only, in order: a walk closes the holes
    // first, which costs what the walk costs, and a read by position closes
    // them only when holes lie on both sides of the entry it reads.
    std::size_t size() const { return entries_.size() - head_ - hole_count(); }
    bool empty() const { return size() == 0; }
    const_iterator begin() const {
        close_holes();
        return entries_.begin() + head_;
    }
    const_iterator end() const {
        close_holes();
        return entries_.end();
    }
    const Entry& operator[](std::size_t i) const {
        return entries_[hole_count() == 0 ? head_ + i : place_of(i)];
    }
    std::span<const Entry> entries() const {
        close_holes();
        return {entries_.data() + head_, size()};
    }

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Appends an absent key; replaces the value of a present one in place.
    void insert(Key key, Value value);
    // `insert`, handing back the value it replaced, if any.
    std::optional<Value> exchange(Key key, Value value);
    // Inserts each entry in order, as `insert` does, moving from `batch`. A
    // large map places a batch at a time: the index slots of the next keys
    // are fetched while earlier ones are placed, so no key waits on memory.
    void insert_each(std::span<Entry> batch);
    // Appends the entries of `batch` in order, moving from it, while their
    // keys are absent; returns how many it appended, stopping before the
    // first whose key is present (placed in batches as `insert_each`).
    std::size_t append_absent(std::span<Entry> batch);
    // Appends without looking for the key; the caller knows it is absent.
    void append_unique(Key key, Value value);
    // Puts the entries of `batch` in front, in their order, moving from it;
    // the caller knows their keys absent and distinct. Room is kept in front
    // as at the end, so entries put in front cost amortised constant time,
    // and the index stays valid.
    void prepend_unique(std::span<Entry> batch);
    // Removes `key`; returns whether it was present. The index stays valid,
    // and a large map takes the key out in amortised constant time.
    bool erase(std::string_view key);
    // `erase`, handing back the entry taken out, if any.
    std::optional<Entry> take(std::string_view key);
    // Where the entry the last `erase` took out lay among the entries, for a
    // reader of the map as it was; valid until the map next changes (closing
    // holes is no change). Costs a walk of the entries before it.
    std::size_t erased_position() const;
    // Removes `key`, its place taking the last entry (the order `mergeWith`
    // leaves); returns whether it was present. The index stays valid.
    bool erase_moving_last(std::string_view key);
    // `erase_moving_last(key)` then `append_unique(key, value)`, the two
    // entries' index slots swapped rather than taken out and made again;
    // hands back the value the key had, if any.
    std::optional<Value> put_last(Key key, Value value);
    void reserve(std::size_t n) { entries_.reserve(head_ + n); }
    // Empties the map for reuse, keeping the room its entries had.
    void clear() {
        entries_.clear();
        head_ = 0;
        index_.clear();
        holes_.reset();
        flags_ = 0;
    }
    // Reserves for n entries added by `insert` to an empty map, its key index
    // included: a large map built by lookups needs the index anyway, and
    // regrowing it costs a random write per entry each time.
    void reserve_for_inserts(std::size_t n);

    // Value equality: same keys with equal values, order ignored.
    friend bool operator==(const ObjectMap& a, const ObjectMap& b);

private:
    enum Flag : std::uint8_t {
        kReservedKeys = 1,
        kXmlListValues = 2,
        kCheckedPairs = 4,
        // No key, or no pair's key of a checked marker, answers to another
        // local name: known once asked, dropped when one is added.
        kPlainKeysKnown = 8,
        kPlainPairKeysKnown = 16,
    };
    void note_entry(const Key& key, const Value& value) {
        if (is_reserved_key(key)) flags_ |= kReservedKeys;
        if (value.is_object()) note_object_value(value);
    }
    // Whether the object `value` is an XML list.
    void note_object_value(const Value& value);
    void forget_checked_pairs() {
        if (!(flags_ & kCheckedPairs)) return;
        flags_ &= ~kCheckedPairs;
        index_.clear();
    }
    void note_new_key(std::string_view key) {
        if ((flags_ & kPlainKeysKnown) && may_have_other_local_name(key)) flags_ &= ~kPlainKeysKnown;
    }
    void note_pair_key(std::string_view key) {
        if ((flags_ & kPlainPairKeysKnown) && may_have_other_local_name(key))
            flags_ &= ~kPlainPairKeysKnown;
    }
    // Where a key's entry lies in `entries_`, room in front included: the
    // index holds these places, so entries put in front move none.
    std::optional<std::size_t> position_of(std::string_view key) const;
    // `position_of`, and the index slot that holds it when the index is in
    // use (else SIZE_MAX), for a change that moves the entry.
    std::optional<std::size_t> position_of(std::string_view key, std::size_t& slot) const;
    // Room for at least `n` entries in front, the others moved behind it.
    void make_front_room(std::size_t n);
    void build_index() const;
    void index_entry(std::size_t position) const;
    // The index's slot for the entry at `position`.
    std::size_t slot_of(std::size_t position) const;
    // Empties the slot of the entry at `position`, closing the probe gap.
    void unindex(std::size_t position);
    // `unindex` of the entry whose slot a lookup found (SIZE_MAX: not found
    // by the index).
    void unindex(std::size_t position, std::size_t slot);
    // insert_each, or append_absent when `stop_at_present`.
    std::size_t place_each(std::span<Entry> batch, bool stop_at_present);
    // Makes room in the index for `n` entries, building it if need be.
    void grow_index_for(std::size_t n) const;
    // Places a slot taken from a smaller index.
    void place_slot(std::uint64_t slot) const;
    const Array& checked_pairs() const;
    void build_pair_index() const;
    void index_pair(std::size_t position) const;

    // Entries taken out without moving the others, and where the last
    // taken out lay, as places in `entries_`.
    struct Holes {
        std::uint32_t count = 0;
        // No hole lies before `first` or after `last`.
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::uint32_t erased = 0;
    };
    std::size_t hole_count() const { return holes_ ? holes_->count : 0; }
    bool is_hole(std::size_t position) const { return entries_[position].first.node_ == nullptr; }
    // Where the entry at `i` lies in `entries_` while holes remain.
    std::size_t place_of(std::size_t i) const;
    void close_holes() const {
        if (hole_count() != 0) [[unlikely]]
            const_cast<ObjectMap*>(this)->squeeze_holes();
    }
    // Moves the entries down over the holes, keeping their order, and
    // allocates nothing (a teardown may close them): the index is kept, its
    // slots moved with their entries, where the moved span is short enough
    // to note on the stack, and is dropped otherwise, to be built again by
    // the next lookup.
    void squeeze_holes() noexcept;

    Entries entries_;
    // Open addressing over the slots of a SlotIndex.
    mutable detail::SlotIndex index_;
    // Made at the first key taken out; the map's holes.
    std::unique_ptr<Holes> holes_;
    // Flags, never cleared by a removal, except the checked-pairs mark and
    // what it says of the pairs; the plain-keys marks are set by a lookup.
    mutable std::uint8_t flags_ = 0;
    // Unused entries at the front of `entries_`: the room for entries put
    // in front.
    std::uint32_t head_ = 0;
};

namespace detail {

struct ArrayNode : NodeBase {
    explicit ArrayNode(Array a) : items(std::move(a)) {}
    static void* operator new(std::size_t bytes) { return allocate_block(bytes); }
    static void operator delete(void* node, std::size_t bytes) { free_block(node, bytes); }
    Array items;
};

struct ObjectNode : NodeBase {
    // The block offset of a deferred object's node, which is never carved
    // from an arena; it keeps the many plain objects free of the source.
    static constexpr std::uint32_t kDeferred = 0xFFFFFFFF;
    ObjectNode() = default;
    explicit ObjectNode(ObjectMap&& m) : map(std::move(m)) {}
    explicit ObjectNode(const ObjectMap& m) : map(m) {}
    static void* operator new(std::size_t bytes) { return allocate_block(bytes); }
    static void operator delete(void* node, std::size_t bytes) { free_block(node, bytes); }
    bool is_deferred() const { return block_offset == kDeferred; }
    inline const ObjectMap& entries() const;
    void materialize() const;

    mutable ObjectMap map;
};

struct DeferredObjectNode : ObjectNode {
    explicit DeferredObjectNode(std::unique_ptr<ObjectSource> s) : source(std::move(s)) {
        block_offset = kDeferred;
    }
    std::unique_ptr<ObjectSource> source;
    mutable bool pending = true;
    // Where teardown keeps its way back while it empties the source.
    Value teardown_link;
};

inline const ObjectMap& ObjectNode::entries() const {
    if (is_deferred() && static_cast<const DeferredObjectNode*>(this)->pending) [[unlikely]]
        materialize();
    return map;
}

extern const Array kEmptyArray;
extern const ObjectMap kEmptyObject;

}  // namespace detail

// The accessors are inline: every reader and writer of values calls them per node.
inline std::string_view Value::text() const {
    if (kind_ == ValueKind::Number || kind_ == ValueKind::String) {
        if (borrowed_) return {chars_, size_};
        return static_cast<const detail::TextNode*>(node_)->view();
    }
    return {};
}

inline const Array& Value::as_array() const {
    if (kind_ == ValueKind::Array) return static_cast<const detail::ArrayNode*>(node_)->items;
    return detail::kEmptyArray;
}

inline const ObjectMap& Value::as_object() const {
    if (kind_ == ValueKind::Object) return static_cast<const detail::ObjectNode*>(node_)->entries();
    return detail::kEmptyObject;
}

inline const Value* Value::get(std::string_view key) const {
    if (kind_ != ValueKind::Object) return nullptr;
    return static_cast<const detail::ObjectNode*>(node_)->entries().find(key);
}

// Scope lookups ask these of every frame they pass.
inline const detail::ObjectSource* Value::object_source() const {
    if (kind_ != ValueKind::Object) return nullptr;
    auto* node = static_cast<const detail::ObjectNode*>(node_);
    if (!node->is_deferred()) return nullptr;
    return static_cast<const detail::DeferredObjectNode*>(node)->source.get();
}

inline bool Value::is_deferred_pending() const {
    if (kind_ != ValueKind::Object) return false;
    auto* node = static_cast<const detail::ObjectNode*>(node_);
    return node->is_deferred() && static_cast<const detail::DeferredObjectNode*>(node)->pending;
}

// Ctrl-C while a large value is freed (a document of millions of nodes takes
// a good part of a second). Within a TeardownInterrupts, a teardown asks the
// check every few thousand nodes; once it says stop, the scope stays stopped,
// and that teardown, and every later one on this thread that outlasts a few
// thousand nodes, leaves the rest of its value for `free_left_values`, so
// the caller gets control back at once. Nothing else holds what is left.
class TeardownInterrupts {
public:
    explicit TeardownInterrupts(InterruptCheck check);
    TeardownInterrupts(const TeardownInterrupts&) = delete;
    TeardownInterrupts& operator=(const TeardownInterrupts&) = delete;
    ~TeardownInterrupts();

    bool stopped() const { return stopped_; }
    // Asks the check, until it once says stop.
    bool should_stop() noexcept;

private:
    InterruptCheck check_;
    bool stopped_ = false;
    TeardownInterrupts* previous_;
};

// Frees a large buffer that holds no values (a reader's table of lines) as
// a teardown would: at once, or, once the TeardownInterrupts in force has
// stopped, with what teardowns leave (handing memory back to the system
// takes time in proportion to its size).
void free_buffer(void* buffer, void (*release)(void*) noexcept) noexcept;

// Frees what stopped teardowns left on this thread (the host calls it before
// its next run; the end of the thread frees the rest). False when the
// TeardownInterrupts in force stops it first, with the rest still left.
bool free_left_values() noexcept;

// Frees what a reader has gathered so far (its rows, a half-read element's
// children) as one value, so that Ctrl-C stops it as it stops the teardown
// of a whole document, where a list's own destructor frees each value alone;
// the container is left empty.
void free_as_one(Array& items) noexcept;
void free_as_one(ObjectMap& map) noexcept;

// Frees `container` as one value when the scope ends with it still full (a
// reader's early return); a container moved on is empty and costs nothing.
template <class Container>
class FreedAsOne {
public:
    explicit FreedAsOne(Container& container) : container_(container) {}
    FreedAsOne(const FreedAsOne&) = delete;
    FreedAsOne& operator=(const FreedAsOne&) = delete;
    ~FreedAsOne() { free_as_one(container_); }

private:
    Container& container_;
};

// Value equality: same kind; numbers by exact text; objects ignoring order.
bool operator==(const Value& a, const Value& b);

// ---- Array -------------------------------------------------------------------

inline Array::size_type Array::size() const { return static_cast<size_type>(end_ - begin_); }
inline Array::size_type Array::capacity() const { return static_cast<size_type>(cap_ - begin_); }
inline Array::reverse_iterator Array::rbegin() { return reverse_iterator(end_); }
inline Array::reverse_iterator Array::rend() { return reverse_iterator(begin_); }
inline Array::const_reverse_iterator Array::rbegin() const { return const_reverse_iterator(end_); }
inline Array::const_reverse_iterator Array::rend() const { return const_reverse_iterator(begin_); }
inline Value& Array::operator[](size_type i) { return begin_[i]; }
inline const Value& Array::operator[](size_type i) const { return begin_[i]; }
inline Value& Array::back() { return end_[-1]; }
inline const Value& Array::back() const { return end_[-1]; }

inline void Array::move_to(size_type front, size_type back) {
    const size_type n = size();
    auto* store = static_cast<Value*>(detail::allocate_block((front + n + back) * sizeof(Value)));
    Value* begin = store + front;
    for (size_type i = 0; i < n; ++i) {
        new (begin + i) Value(std::move(begin_[i]));
        begin_[i].~Value();
    }
    free_store();
    store_ = store;
    begin_ = begin;
    end_ = begin + n;
    cap_ = end_ + back;
}

inline void Array::room_back(size_type n) {
    if (static_cast<size_type>(cap_ - end_) >= n) return;
    move_to(static_cast<size_type>(begin_ - store_), std::max<size_type>(size() + n, 4));
}

inline void Array::room_front(size_type n) {
    if (static_cast<size_type>(begin_ - store_) >= n) return;
    move_to(std::max<size_type>(size() + n, 4), static_cast<size_type>(cap_ - end_));
}

inline Array::Array(std::initializer_list<Value> items) : Array(items.begin(), items.end()) {}

inline Array::Array(size_type n) {
    reserve(n);
    for (; n > 0; --n) new (end_++) Value();
}

inline Array::Array(size_type n, const Value& value) {
    reserve(n);
    for (; n > 0; --n) new (end_++) Value(value);
}

template <class It, class>
Array::Array(It first, It last) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) reserve(static_cast<size_type>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
}

inline Array::Array(const Array& other) : Array(other.begin(), other.end()) {}

inline Array& Array::operator=(const Array& other) {
    if (this != &other) {
        Array copy(other);
        swap(copy);
    }
    return *this;
}

inline Array::~Array() {
    clear();
    free_store();
}

inline void Array::free_store() noexcept {
    if (store_) detail::free_block(store_, static_cast<size_type>(cap_ - store_) * sizeof(Value));
}

inline void Array::reserve(size_type n) {
    if (capacity() >= n) return;
    move_to(static_cast<size_type>(begin_ - store_), n - size());
}

inline void Array::clear() noexcept {
    while (end_ != begin_) (--end_)->~Value();
}

inline void Array::resize(size_type n) {
    while (size() > n) pop_back();
    if (size() < n) room_back(n - size());
    while (size() < n) new (end_++) Value();
}

inline void Array::resize(size_type n, const Value& value) {
    while (size() > n) pop_back();
    if (size() < n) {
        Value copy(value);
        room_back(n - size());
        while (size() < n) new (end_++) Value(copy);
    }
}

template <class... Args>
Value& Array::emplace_back(Args&&... args) {
    if (end_ == cap_) {
        // The value may be one of the items, which the move would leave.
        Value made(std::forward<Args>(args)...);
        room_back(std::max<size_type>(size(), 1));
        return *new (end_++) Value(std::move(made));
    }
    return *new (end_++) Value(std::forward<Args>(args)...);
}

inline void Array::push_back(const Value& value) { emplace_back(value); }
inline void Array::push_back(Value&& value) { emplace_back(std::move(value)); }
inline void Array::pop_back() { (--end_)->~Value(); }

template <class... Args>
Array::iterator Array::emplace(const_iterator pos, Args&&... args) {
    const size_type at = static_cast<size_type>(pos - begin_);
    Value made(std::forward<Args>(args)...);
    if (at == 0 && !empty()) {
        room_front(std::max<size_type>(size(), 1));
        new (--begin_) Value(std::move(made));
        return begin_;
    }
    emplace_back(std::move(made));
    std::rotate(begin_ + at, end_ - 1, end_);
    return begin_ + at;
}

inline Array::iterator Array::insert(const_iterator pos, const Value& value) {
    return emplace(pos, value);
}
inline Array::iterator Array::insert(const_iterator pos, Value&& value) {
    return emplace(pos, std::move(value));
}

template <class It, class>
Array::iterator Array::insert(const_iterator pos, It first, It last) {
    const size_type at = static_cast<size_type>(pos - begin_);
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, typename std::iterator_traits<It>::iterator_category>) {
        const auto n = static_cast<size_type>(std::distance(first, last));
        if (at == 0 && n > 0 && !empty()) {
            // Put in front: into the room there, in order.
            room_front(std::max(size(), n));
            Value* start = begin_ - n;
            Value* placed = start;
            for (; first != last; ++first) new (placed++) Value(*first);
            begin_ = start;
            return begin_;
        }
        room_back(n);
    }
    const size_type before = size();
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(begin_ + at, begin_ + before, end_);
    return begin_ + at;
}

inline Array::iterator Array::erase(const_iterator first, const_iterator last) {
    Value* from = begin_ + (first - begin_);
    Value* to = begin_ + (last - begin_);
    if (from == to) return from;
    if (from == begin_) {
        // From the front: the room grows there.
        for (Value* p = from; p != to; ++p) p->~Value();
        begin_ = to;
        return begin_;
    }
    Value* kept = std::move(to, end_, from);
    while (end_ != kept) (--end_)->~Value();
    return from;
}

inline Array::iterator Array::erase(const_iterator pos) { return erase(pos, pos + 1); }

inline bool operator==(const Array& a, const Array& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// ---- Number text ----------------------------------------------------------

std::string integer_text(std::int64_t n);
// The shortest decimal digits that read back to |x| (finite), and where the
// point goes: |x| = 0.d1d2... x 10^point.
struct ShortestDigits {
    std::string digits;
    int point;
};
ShortestDigits shortest_digits(double x);
// `digits` written out with the point `point` digits in, with no exponent:
// zeros fill in before the first digit or after the last ("0.005", "1200");
// no point is written when it falls after the last digit.
void append_plain_digits(std::string& out, std::string_view digits, int point);
// Optional sign and digits only, within the signed 64-bit range.
std::optional<std::int64_t> number_to_i64(std::string_view text);
// Optional "+" and digits only, within 0 .. 2^64-1.
std::optional<std::uint64_t> number_to_u64(std::string_view text);
// Decimal floating-point text, correctly rounded; none unless finite.
std::optional<double> number_to_f64(std::string_view text);
// The standard decimal reader: also the words inf, infinity and nan in any
// case, and magnitudes outside the double range (no finiteness test).
std::optional<double> parse_float_text(std::string_view text);
// Truncation toward zero into int64 with saturation; NaN gives 0.
std::int64_t saturating_i64(double x);

// ---- Value routines ---------------------------------------------------------

EvalResult<Value> make_number_from_f64(double x);
std::optional<Value> make_float_number(double x);
Value make_number_or_nonfinite(double x);
EvalResult<double> coerce_to_f64(const Value& v);

std::string to_text(const Value& v);
// "NaN", "Infinity" or "-Infinity" for the word a non-finite marker holds.
std::string nonfinite_number_text(std::string_view word);
std::string to_group_key_text(const Value& v);
// The same texts, refused once the JSON text of an array or object would pass
// kMaxValueTextBytes, before the memory for it is taken.
inline constexpr std::size_t kMaxValueTextBytes = std::size_t(1) << 28;
EvalResult<std::string> to_text_within_bound(const Value& v);
// The text to_text_within_bound gives, read in place when the value is a
// String or Number (which must outlive it), so a text built-in that only
// reads its argument copies nothing.
class TextWithinBound {
  public:
    // A String's or Number's text is read in place, inline: most texts a
    // built-in reads are such.
    static EvalResult<TextWithinBound> of(const Value& v) {
        if (v.is_string() || v.is_number()) return TextWithinBound(v.text());
        return of_other(v);
    }
    std::string_view view() const { return owns_ ? std::string_view(owned_) : borrowed_; }

  private:
    TextWithinBound() = default;
    explicit TextWithinBound(std::string_view text) : borrowed_(text) {}
    static EvalResult<TextWithinBound> of_other(const Value& v);

    std::string_view borrowed_;
    std::string owned_;
    bool owns_ = false;
};
EvalResult<std::string> to_group_key_text_within_bound(const Value& v);
// A lower bound of the length of to_compact_json(v), cheap for values that
// share nodes; it stops counting once past `limit`.
std::size_t compact_json_size_floor(const Value& v, std::size_t limit);
std::string to_canonical_text(const Value& v);
EvalResult<std::string> to_canonical_text_within_bound(const Value& v);
std::string to_diagnostic_text(const Value& v);
std::string to_compact_json(const Value& v);
void append_compact_json(std::string& out, const Value& v);
// A JSON string literal (quotes included), with the compact writer's escapes.
void append_json_string(std::string& out, std::string_view text);

enum class Ordering { Less, Equal, Greater };

}  // namespace lorvex
