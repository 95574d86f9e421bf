#include "lorvex/value.hpp"

#include "core/temporal_equality.hpp"
#include "lorvex/markers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <deque>
#include <new>
#include <random>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "core/periods.hpp"
#include "core/scope.hpp"
#include "core/utf8.hpp"
#include "lorvex/markers.hpp"

namespace lorvex {

using detail::ArrayNode;
using detail::ObjectNode;
using detail::TextNode;

namespace detail {

const Array kEmptyArray;
const ObjectMap kEmptyObject;

void ObjectNode::materialize() const {
    auto* deferred = static_cast<const DeferredObjectNode*>(this);
    map = deferred->source->materialize();
    deferred->pending = false;
}

struct NodeBlock {
    // Nodes alive in the block, plus one while an arena still carves from it.
    std::uint32_t live;
};

namespace {

// Blocks start small, for the many small documents, and double up to a cap.
constexpr std::size_t kFirstBlockBytes = 1024;
constexpr std::size_t kMaxBlockBytes = 256 * 1024;
constexpr std::size_t kNodeAlignment = NodeArena::kNodeAlignment;
constexpr std::size_t kBlockHeaderBytes = NodeArena::kBlockHeaderBytes;
static_assert(alignof(TextNode) <= kNodeAlignment && alignof(ArrayNode) <= kNodeAlignment &&
              alignof(ObjectNode) <= kNodeAlignment && sizeof(NodeBlock) <= kBlockHeaderBytes);

}  // namespace

void release_block(NodeBlock* block) {
    if (--block->live == 0) ::operator delete(block);
}

NodeArena::NodeArena(std::size_t document_bytes) {
    // A short document's few nodes are allocated each on its own: a block
    // would outlive the read with most of it unused.
    constexpr std::size_t kCarveFrom = kFirstBlockBytes / 4;
    carve_ = document_bytes == 0 || document_bytes >= kCarveFrom;
}

NodeArena::~NodeArena() {
    if (block_) release_block(block_);
}

void* NodeArena::allocate(std::size_t size, std::uint32_t& block_offset) {
    if (!carve_) {
        // Freed as a node made on its own is, by its size.
        block_offset = 0;
        return allocate_block(size);
    }
    size = room_for(size);
    if (!block_ || used_ + size > capacity_) {
        std::size_t first = first_block_bytes_ ? first_block_bytes_ : kFirstBlockBytes;
        std::size_t bytes = block_ ? std::min(capacity_ * 2, kMaxBlockBytes) : first;
        bytes = std::max(bytes, kBlockHeaderBytes + size);
        auto* block = static_cast<NodeBlock*>(::operator new(bytes));
        block->live = 1;
        if (block_) release_block(block_);
        block_ = block;
        used_ = kBlockHeaderBytes;
        capacity_ = bytes;
    }
    void* room = reinterpret_cast<char*>(block_) + used_;
    block_offset = static_cast<std::uint32_t>(used_);
    used_ += size;
    ++block_->live;
    return room;
}

std::size_t text_node_bytes(std::size_t size) { return sizeof(TextNode) + size + 1; }

namespace {

TextNode* place_text_node(void* room, std::string_view text) {
    auto* node = new (room) TextNode{};
    node->size = text.size();
    if (!text.empty()) std::memcpy(node->chars(), text.data(), text.size());
    node->chars()[text.size()] = '\0';
    return node;
}

}  // namespace

TextNode* new_text_node(std::string_view text) {
    return place_text_node(allocate_block(text_node_bytes(text.size())), text);
}

TextNode* new_text_node(std::string_view text, NodeArena& arena) {
    std::uint32_t offset = 0;
    void* room = arena.allocate(text_node_bytes(text.size()), offset);
    TextNode* node = place_text_node(room, text);
    node->block_offset = offset;
    return node;
}

TextNode* new_text_node(std::string&& text) {
    // Below this, a copy into one allocation is smaller than the string's own.
    constexpr std::size_t kAdoptFrom = 4096;
    if (text.size() < kAdoptFrom) return new_text_node(std::string_view(text));
    auto* node = new AdoptedTextNode{};
    node->block_offset = TextNode::kAdopted;
    node->size = text.size();
    node->text = std::move(text);
    return node;
}

void release_text_node(TextNode* node) noexcept {
    std::uint32_t offset = node->block_offset;
    if (offset == TextNode::kAdopted) {
        delete static_cast<AdoptedTextNode*>(node);
        return;
    }
    if (offset == 0) {
        free_block(node, text_node_bytes(node->size));
        return;
    }
    auto* block = reinterpret_cast<NodeBlock*>(reinterpret_cast<char*>(node) - offset);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(node, text_node_bytes(node->size));
#endif
    release_block(block);
}

}  // namespace detail

namespace {

template <class Node, class... Args>
Node* make_node(detail::NodeArena& arena, Args&&... args) {
    std::uint32_t offset = 0;
    void* room = arena.allocate(sizeof(Node), offset);
    Node* node = ::new (room) Node(std::forward<Args>(args)...);
    node->block_offset = offset;
    return node;
}

template <class Node>
void free_node(Node* node) {
    std::uint32_t offset = node->block_offset;
    if (offset == 0) {
        delete node;
        return;
    }
    auto* block = reinterpret_cast<detail::NodeBlock*>(reinterpret_cast<char*>(node) - offset);
    node->~Node();
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(node, sizeof(Node));
#endif
    detail::release_block(block);
}

}  // namespace

// ---- Value ------------------------------------------------------------------

namespace {

// The integers scripts count and index with most: their texts are laid out
// once, and such a number borrows its text instead of allocating a node.
constexpr std::int64_t kSmallIntegerMin = -1024;
constexpr std::int64_t kSmallIntegerMax = 4095;
constexpr std::size_t kSmallIntegerWidth = 6;

struct SmallIntegerTexts {
    char chars[kSmallIntegerMax - kSmallIntegerMin + 1][kSmallIntegerWidth] = {};
    std::uint8_t sizes[kSmallIntegerMax - kSmallIntegerMin + 1] = {};
};

constexpr SmallIntegerTexts make_small_integer_texts() {
    SmallIntegerTexts table;
    for (std::int64_t n = kSmallIntegerMin; n <= kSmallIntegerMax; ++n) {
        char digits[kSmallIntegerWidth] = {};
        std::size_t count = 0;
        std::int64_t rest = n < 0 ? -n : n;
        do {
            digits[count++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        auto slot = static_cast<std::size_t>(n - kSmallIntegerMin);
        std::size_t at = 0;
        if (n < 0) table.chars[slot][at++] = '-';
        while (count > 0) table.chars[slot][at++] = digits[--count];
        table.sizes[slot] = static_cast<std::uint8_t>(at);
    }
    return table;
}

constexpr SmallIntegerTexts kSmallIntegerTexts = make_small_integer_texts();

std::optional<Value> small_integer(std::int64_t n) {
    if (n < kSmallIntegerMin || n > kSmallIntegerMax) return std::nullopt;
    auto slot = static_cast<std::size_t>(n - kSmallIntegerMin);
    return Value::borrowed_text(
        ValueKind::Number, std::string_view(kSmallIntegerTexts.chars[slot], kSmallIntegerTexts.sizes[slot]));
}

// The small integer a number text spells exactly as its table entry does
// (no sign on zero, no leading zero, no point), if any.
std::optional<Value> small_integer_text(std::string_view text) {
    if (text.empty() || text.size() >= kSmallIntegerWidth) return std::nullopt;
    bool negative = text.front() == '-';
    std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || negative)))
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return small_integer(negative ? -n : n);
}

}  // namespace

std::optional<Value> Value::table_integer(std::string_view text) { return small_integer_text(text); }

Value Value::number(std::string_view text) {
    if (auto small = small_integer_text(text)) return std::move(*small);
    Value v;
    v.node_ = detail::new_text_node(text);
    v.kind_ = ValueKind::Number;
    return v;
}

Value Value::number(std::string&& text) {
    if (auto small = small_integer_text(text)) return std::move(*small);
    Value v;
    v.node_ = detail::new_text_node(std::move(text));
    v.kind_ = ValueKind::Number;
    return v;
}

Value Value::string(std::string&& text) {
    Value v;
    v.node_ = detail::new_text_node(std::move(text));
    v.kind_ = ValueKind::String;
    return v;
}

Value Value::borrowed_text(ValueKind kind, std::string_view text) {
    if (text.size() > UINT32_MAX) return kind == ValueKind::Number ? number(text) : string(text);
    Value v;
    v.kind_ = kind;
    v.borrowed_ = true;
    v.size_ = static_cast<std::uint32_t>(text.size());
    v.chars_ = text.data();
    return v;
}

Value Value::host_text(ValueKind kind, std::string_view text) {
    Value v = borrowed_text(kind, text);
    if (v.borrowed_) v.flag_ = kHostTextMark;
    return v;
}

Value Value::integer(std::int64_t n) {
    if (auto small = small_integer(n)) return std::move(*small);
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec;
    Value v;
    v.node_ = detail::new_text_node(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    v.kind_ = ValueKind::Number;
    return v;
}

Value Value::integer(std::int64_t n, detail::NodeArena& arena) {
    if (auto small = small_integer(n)) return std::move(*small);
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec;
    return number(std::string_view(buffer, end), arena);
}

Value Value::string(std::string_view text) {
    Value v;
    v.node_ = detail::new_text_node(text);
    v.kind_ = ValueKind::String;
    return v;
}

Value Value::string(const Key& key) {
    Value v;
    v.node_ = key.node_;
    ++v.node_->refs;
    v.kind_ = ValueKind::String;
    return v;
}

Value Value::joined_string(std::string_view first, std::string_view second) {
    const std::size_t size = first.size() + second.size();
    auto* node = new (detail::allocate_block(detail::text_node_bytes(size))) detail::TextNode{};
    node->size = size;
    if (!first.empty()) std::memcpy(node->chars(), first.data(), first.size());
    if (!second.empty()) std::memcpy(node->chars() + first.size(), second.data(), second.size());
    node->chars()[size] = '\0';
    Value v;
    v.node_ = node;
    v.kind_ = ValueKind::String;
    return v;
}

bool Value::append_text_in_place(std::string_view tail) {
    if (kind_ != ValueKind::String || !holds_node() || node_->refs != 1) return false;
    auto* node = static_cast<detail::TextNode*>(node_);
    if (node->block_offset == detail::TextNode::kAdopted) {
        auto* grown = static_cast<detail::AdoptedTextNode*>(node);
        grown->text.append(tail);
        grown->size = grown->text.size() - grown->front;
        return true;
    }
    // Moved into a node that owns a growable string, with room to spare.
    auto* grown = new detail::AdoptedTextNode{};
    grown->block_offset = detail::TextNode::kAdopted;
    grown->text.reserve(std::max<std::size_t>(2 * (node->size + tail.size()), 64));
    grown->text.append(node->view());
    grown->text.append(tail);
    grown->size = grown->text.size();
    detail::release_text_node(node);
    node_ = grown;
    return true;
}

bool Value::prepend_text_in_place(std::string_view head) {
    if (kind_ != ValueKind::String || !holds_node() || node_->refs != 1) return false;
    if (head.empty()) return true;
    auto* node = static_cast<detail::TextNode*>(node_);
    if (node->block_offset == detail::TextNode::kAdopted) {
        auto* grown = static_cast<detail::AdoptedTextNode*>(node);
        if (grown->front >= head.size()) {
            grown->front -= head.size();
            if (!head.empty()) std::memcpy(grown->text.data() + grown->front, head.data(), head.size());
            grown->size += head.size();
            grown->memo.reset();
            return true;
        }
    }
    // A new string with as much room in front as the text it will hold, so
    // the room doubles as prepends use it up; the old node's back room is
    // kept as room too.
    const std::size_t size = node->size + head.size();
    const std::size_t front = std::max<std::size_t>(size, 32);
    std::string text;
    text.reserve(front + size + std::max<std::size_t>(size / 2, 32));
    text.resize(front);
    text.append(head);
    text.append(node->view());
    if (node->block_offset == detail::TextNode::kAdopted) {
        auto* grown = static_cast<detail::AdoptedTextNode*>(node);
        grown->text = std::move(text);
        grown->front = front;
        grown->size = size;
        grown->memo.reset();
        return true;
    }
    auto* grown = new detail::AdoptedTextNode{};
    grown->block_offset = detail::TextNode::kAdopted;
    grown->text = std::move(text);
    grown->front = front;
    grown->size = size;
    detail::release_text_node(node);
    node_ = grown;
    return true;
}

std::shared_ptr<void>* Value::text_memo() const {
    if (kind_ != ValueKind::String || !holds_node()) return nullptr;
    auto* node = static_cast<detail::TextNode*>(node_);
    if (node->block_offset != detail::TextNode::kAdopted) return nullptr;
    return &static_cast<detail::AdoptedTextNode*>(node)->memo;
}

Key Value::text_key() const {
    if ((kind_ == ValueKind::String || kind_ == ValueKind::Number) && holds_node())
        return Key(static_cast<detail::TextNode*>(node_), Key::Shared{});
    return Key(text());
}

Value Value::text_as(ValueKind kind) const {
    if (borrowed_) return borrowed_text(kind, text());
    Value v(*this);
    v.kind_ = kind;
    v.flag_ = 0;
    return v;
}

Value Value::array(Array items) {
    Value v;
    v.node_ = new ArrayNode(std::move(items));
    v.kind_ = ValueKind::Array;
    return v;
}

Value Value::object(ObjectMap map) {
    Value v;
    v.node_ = new ObjectNode(std::move(map));
    v.kind_ = ValueKind::Object;
    return v;
}

Value Value::object() {
    Value v;
    v.node_ = new ObjectNode();
    v.kind_ = ValueKind::Object;
    return v;
}

Value Value::number(std::string_view text, detail::NodeArena& arena) {
    Value v;
    v.node_ = detail::new_text_node(text, arena);
    v.kind_ = ValueKind::Number;
    return v;
}

Value Value::string(std::string_view text, detail::NodeArena& arena) {
    Value v;
    v.node_ = detail::new_text_node(text, arena);
    v.kind_ = ValueKind::String;
    return v;
}

Value Value::array(Array items, detail::NodeArena& arena) {
    Value v;
    v.node_ = make_node<ArrayNode>(arena, std::move(items));
    v.kind_ = ValueKind::Array;
    return v;
}

Value Value::object(ObjectMap map, detail::NodeArena& arena) {
    Value v;
    v.node_ = make_node<ObjectNode>(arena, std::move(map));
    v.kind_ = ValueKind::Object;
    return v;
}

Value Value::object(detail::NodeArena& arena) {
    Value v;
    v.node_ = make_node<ObjectNode>(arena);
    v.kind_ = ValueKind::Object;
    return v;
}

Value Value::deferred_object(std::unique_ptr<detail::ObjectSource> source) {
    Value v;
    v.node_ = new detail::DeferredObjectNode(std::move(source));
    v.kind_ = ValueKind::Object;
    return v;
}

Array& Value::mutable_array() {
    if (kind_ != ValueKind::Array) *this = array();
    auto* node = static_cast<ArrayNode*>(node_);
    if (node->refs > 1) {
        auto* copy = new ArrayNode(node->items);
        --node->refs;
        node_ = copy;
        node = copy;
    }
    return node->items;
}

ObjectMap& Value::mutable_object() {
    if (kind_ != ValueKind::Object) *this = object();
    auto* node = static_cast<ObjectNode*>(node_);
    if (node->refs > 1) {
        auto* copy = new ObjectNode(node->entries());
        --node->refs;
        node_ = copy;
        node = copy;
    }
    node->entries();
    // Once changed in place the entries no longer follow the source.
    if (node->is_deferred()) static_cast<detail::DeferredObjectNode*>(node)->source.reset();
    return node->map;
}

namespace {

[[gnu::always_inline]] inline void delete_node(detail::NodeBase* node, ValueKind kind) noexcept {
    switch (kind) {
        case ValueKind::Number:
        case ValueKind::String:
            detail::release_text_node(static_cast<TextNode*>(node));
            break;
        case ValueKind::Array:
            free_node(static_cast<ArrayNode*>(node));
            break;
        case ValueKind::Object:
            if (static_cast<ObjectNode*>(node)->is_deferred())
                delete static_cast<detail::DeferredObjectNode*>(node);
            else
                free_node(static_cast<ObjectNode*>(node));
            break;
        default:
            break;
    }
}

// A deferred object whose source still holds values, or nullptr.
detail::DeferredObjectNode* deferred_with_source(detail::NodeBase* node, ValueKind kind) {
    if (kind != ValueKind::Object || !static_cast<ObjectNode*>(node)->is_deferred()) return nullptr;
    auto* deferred = static_cast<detail::DeferredObjectNode*>(node);
    return deferred->source ? deferred : nullptr;
}

// The entries of an object node as stored: teardown never materializes.
std::span<ObjectMap::Entry> stored_entries(detail::NodeBase* node) {
    std::span<const ObjectMap::Entry> entries = static_cast<ObjectNode*>(node)->map.entries();
    return {const_cast<ObjectMap::Entry*>(entries.data()), entries.size()};
}

}  // namespace

namespace {

// Teardowns on this thread ask it whether to stop (TeardownInterrupts).
thread_local TeardownInterrupts* teardown_interrupts = nullptr;

// How many slots a teardown empties between two questions: a fraction of a
// millisecond even when every node is far off in memory.
constexpr std::size_t kTeardownStepsBetweenChecks = 4096;

// Where a stopped teardown goes on from.
struct LeftTeardown {
    detail::NodeBase* node;
    ValueKind kind;
    std::size_t next;
    Value up;
};

struct LeftBuffer {
    void* buffer;
    void (*release)(void*) noexcept;
};

struct LeftTeardowns {
    std::vector<LeftTeardown> items;
    std::vector<LeftBuffer> buffers;
    ~LeftTeardowns() {
        teardown_interrupts = nullptr;
        free_left_values();
    }
};

thread_local LeftTeardowns left_teardowns;

// Keeps a stopped teardown's place; false when there is no room for it, and
// the teardown then goes on.
bool leave_teardown(detail::NodeBase* node, ValueKind kind, std::size_t next,
                    const Value& up) noexcept {
    try {
        left_teardowns.items.push_back(LeftTeardown{node, kind, next, up});
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

TeardownInterrupts::TeardownInterrupts(InterruptCheck check)
    : check_(check), previous_(teardown_interrupts) {
    teardown_interrupts = this;
}

TeardownInterrupts::~TeardownInterrupts() { teardown_interrupts = previous_; }

bool TeardownInterrupts::should_stop() noexcept {
    if (!stopped_ && check_.should_stop && check_.should_stop(check_.context)) stopped_ = true;
    return stopped_;
}

void free_buffer(void* buffer, void (*release)(void*) noexcept) noexcept {
    if (teardown_interrupts && teardown_interrupts->stopped()) {
        try {
            left_teardowns.buffers.push_back(LeftBuffer{buffer, release});
            return;
        } catch (...) {
        }
    }
    release(buffer);
}

bool free_left_values() noexcept {
    std::vector<LeftBuffer>& buffers = left_teardowns.buffers;
    while (!buffers.empty() && !(teardown_interrupts && teardown_interrupts->stopped())) {
        LeftBuffer left = buffers.back();
        buffers.pop_back();
        left.release(left.buffer);
        // Each is one large block: a question between two is enough.
        if (teardown_interrupts) teardown_interrupts->should_stop();
    }
    if (!buffers.empty()) return false;
    std::vector<LeftBuffer>().swap(buffers);
    std::vector<LeftTeardown>& items = left_teardowns.items;
    while (!items.empty() && !(teardown_interrupts && teardown_interrupts->stopped())) {
        LeftTeardown left = items.back();
        items.pop_back();
        Value::tear_down(left.node, left.kind, left.next, left.up);
    }
    if (!items.empty()) return false;
    // The list of a stopped run keeps no memory once it is done.
    std::vector<LeftTeardown>().swap(items);
    return true;
}

void free_as_one(Array& items) noexcept {
    if (items.empty()) return;
    try {
        Value whole = Value::array(std::move(items));
    } catch (const std::bad_alloc&) {
        // Freed one by one, as its own destructor would.
    }
    items.clear();
}

void free_as_one(ObjectMap& map) noexcept {
    if (map.empty()) return;
    try {
        Value whole = Value::object(std::move(map));
    } catch (const std::bad_alloc&) {
    }
    map.clear();
}

void Value::destroy() noexcept {
    detail::NodeBase* node = node_;
    ValueKind kind = kind_;
    node_ = nullptr;
    kind_ = ValueKind::Null;
    if (kind != ValueKind::Array && kind != ValueKind::Object) {
        delete_node(node, kind);
        return;
    }
    tear_down(node, kind, 0, Value());
}

// Deep trees are torn down without recursion and without allocating, so that
// a value nested far deeper than the C++ stack allows frees cleanly, even when
// memory has run out. On entering a container whose last reference this was,
// the way back (the parent's own way back) is kept in the slot the container
// leaves empty, or in a deferred object while its source is emptied; the way
// back names the node and the slot to go on from. So the node, the slot and
// the way back are the whole state of a teardown, and one that is told to
// stop keeps just them (`leave_teardown`).
void Value::tear_down(detail::NodeBase* node, ValueKind kind, std::size_t next, Value up) noexcept {
    // Lets go of one child and empties its slot: a leaf or a shared node is
    // released on the spot; true when this was the last reference to a
    // container, which `opened` and `opened_kind` then name.
    detail::NodeBase* opened = nullptr;
    ValueKind opened_kind = ValueKind::Null;
    auto release = [&opened, &opened_kind](Value& child) {
        if (!child.holds_node()) return false;
        detail::NodeBase* held = child.node_;
        ValueKind held_kind = child.kind_;
        child.node_ = nullptr;
        child.kind_ = ValueKind::Null;
        if (--held->refs != 0) return false;
        if (held_kind != ValueKind::Array && held_kind != ValueKind::Object) {
            delete_node(held, held_kind);
            return false;
        }
        opened = held;
        opened_kind = held_kind;
        return true;
    };
    // Not a reference: copying and dropping it do nothing. Containers hold
    // far fewer than 2^32 children, so the slot fits the size field.
    auto way_back = [](detail::NodeBase* parent, ValueKind parent_kind, std::size_t slot) {
        Value link;
        link.kind_ = parent_kind;
        link.borrowed_ = true;
        link.size_ = static_cast<std::uint32_t>(slot);
        link.node_ = parent;
        return link;
    };
    // Links and emptied slots hold no reference, so one is put over another
    // field by field, without the counting an assignment does.
    auto put_link = [](Value& slot, const Value& link) {
        slot.kind_ = link.kind_;
        slot.flag_ = link.flag_;
        slot.borrowed_ = link.borrowed_;
        slot.size_ = link.size_;
        slot.node_ = link.node_;
    };
    // Asked before each slot: whether to stop here, the place kept.
    std::size_t steps_left = kTeardownStepsBetweenChecks;
    auto stopped_here = [&] {
        if (--steps_left != 0) [[likely]]
            return false;
        steps_left = kTeardownStepsBetweenChecks;
        return teardown_interrupts && teardown_interrupts->should_stop() &&
               leave_teardown(node, kind, next, up);
    };
    // The nodes of a large container lie anywhere in memory: each is asked
    // for a few slots before it is released, so its count and header arrive
    // while earlier ones are freed.
    constexpr std::size_t kFetchAhead = 8;
    auto fetch = [](const Value& child) {
        if (child.holds_node()) __builtin_prefetch(child.node_, 1);
    };
    for (;;) {
        opened = nullptr;
        if (kind == ValueKind::Array) {
            Array& items = static_cast<ArrayNode*>(node)->items;
            for (; next < items.size(); ++next) {
                if (stopped_here()) return;
                if (next + kFetchAhead < items.size()) fetch(items[next + kFetchAhead]);
                if (release(items[next])) {
                    put_link(items[next], up);
                    break;
                }
            }
        } else if (detail::DeferredObjectNode* deferred = deferred_with_source(node, kind)) {
            Value taken;
            for (;;) {
                if (stopped_here()) return;
                if (!deferred->source->take_value(taken) || release(taken)) break;
            }
            if (!opened) {
                deferred->source.reset();  // its stored entries are emptied next
                next = 0;
                continue;
            }
            deferred->teardown_link = up;
        } else {
            std::span<ObjectMap::Entry> entries = stored_entries(node);
            for (; next < entries.size(); ++next) {
                if (stopped_here()) return;
                if (next + kFetchAhead < entries.size()) fetch(entries[next + kFetchAhead].second);
                if (release(entries[next].second)) {
                    put_link(entries[next].second, up);
                    break;
                }
            }
        }
        if (opened) {
            put_link(up, way_back(node, kind, next));
            node = opened;
            kind = opened_kind;
            next = 0;
            continue;
        }
        delete_node(node, kind);
        if (up.is_null()) return;
        node = up.node_;
        kind = up.kind_;
        std::size_t slot = up.size_;
        if (detail::DeferredObjectNode* parent = deferred_with_source(node, kind)) {
            up = parent->teardown_link;
            continue;
        }
        Value& held = kind == ValueKind::Array ? static_cast<ArrayNode*>(node)->items[slot]
                                               : stored_entries(node)[slot].second;
        put_link(up, held);
        put_link(held, Value());
        next = slot + 1;
    }
}

// ---- ObjectMap --------------------------------------------------------------

namespace detail {

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define LORVEX_LARGE_PAGE_INDEX 1

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t slot_bytes(std::size_t n) { return (n + 1) * sizeof(std::uint64_t); }

}  // namespace
#endif

std::uint64_t* SlotIndex::allocate(std::size_t n) {
#ifdef LORVEX_LARGE_PAGE_INDEX
    if (std::size_t bytes = slot_bytes(n); bytes >= kLargePage) {
        // Mapped with a large page of slack, then trimmed to a large-page
        // boundary; fresh pages read as zero.
        std::size_t length = (bytes + kLargePage - 1) & ~(kLargePage - 1);
        void* base = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        auto begin = reinterpret_cast<std::uintptr_t>(base);
        std::uintptr_t aligned = (begin + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
        if (aligned > begin) munmap(base, aligned - begin);
        std::uintptr_t end = begin + length + kLargePage;
        if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        auto* slots = reinterpret_cast<std::uint64_t*>(aligned);
        slots[0] = n;
        return slots;
    }
#endif
    auto* slots = new std::uint64_t[n + 1]();
    slots[0] = n;
    return slots;
}

void SlotIndex::release(std::uint64_t* slots) noexcept {
#ifdef LORVEX_LARGE_PAGE_INDEX
    std::size_t bytes = slot_bytes(static_cast<std::size_t>(slots[0]));
    if (bytes >= kLargePage) {
        munmap(slots, (bytes + kLargePage - 1) & ~(kLargePage - 1));
        return;
    }
#endif
    delete[] slots;
}

}  // namespace detail

namespace {

constexpr std::size_t kIndexThreshold = 12;

// Slots for n keys: at most half of them taken, so every probe meets an
// empty slot soon, and no more, as a large index is read at random.
std::size_t index_capacity(std::size_t n) { return std::bit_ceil(std::max<std::size_t>(n * 2, 16)); }

std::uint64_t process_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }();
    return seed;
}

std::uint64_t hash_key(std::string_view key) {
    // FNV-1a from a per-process seed, then a final mix.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ process_hash_seed();
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

ObjectMap::ObjectMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) insert(e.first, e.second);
}

void ObjectMap::index_entry(std::size_t position) const {
    std::size_t mask = index_.size() - 1;
    std::uint64_t hash = hash_key(entries_[position].first);
    std::size_t slot = detail::SlotIndex::home(hash, mask);
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = detail::SlotIndex::slot(position, hash);
}

void ObjectMap::place_slot(std::uint64_t held) const {
    std::size_t mask = index_.size() - 1;
    std::size_t slot = detail::SlotIndex::home(held, mask);
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = held;
}

void ObjectMap::build_index() const {
    std::size_t capacity = index_capacity(entries_.size());
    index_.assign_empty(capacity);
    for (std::size_t i = head_; i < entries_.size(); ++i)
        if (!is_hole(i)) index_entry(i);
}

void ObjectMap::reserve_for_inserts(std::size_t n) {
    entries_.reserve(n);
    // Only a fresh map: one with entries keeps the index it has.
    if (n < kIndexThreshold || !empty() || !index_.empty() || (flags_ & kCheckedPairs))
        return;
    index_.assign_empty(index_capacity(n));
}

std::optional<std::size_t> ObjectMap::position_of(std::string_view key) const {
    std::size_t slot;
    return position_of(key, slot);
}

std::optional<std::size_t> ObjectMap::position_of(std::string_view key, std::size_t& found) const {
    found = SIZE_MAX;
    // A map with holes keeps its index: the holes have no keys to compare.
    if (size() < kIndexThreshold && hole_count() == 0) {
        for (std::size_t i = head_; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return std::nullopt;
    }
    if (index_.empty()) build_index();
    std::size_t mask = index_.size() - 1;
    std::uint64_t hash = hash_key(key);
    for (std::size_t slot = detail::SlotIndex::home(hash, mask); index_[slot] != 0;
         slot = (slot + 1) & mask) {
        if (!detail::SlotIndex::may_hold(index_[slot], hash)) continue;
        std::size_t position = detail::SlotIndex::position(index_[slot]);
        // A key found is mostly read for its value next: the value's node
        // comes in while the key is compared.
        __builtin_prefetch(entries_[position].second.node_identity());
        if (entries_[position].first == key) {
            found = slot;
            return position;
        }
    }
    return std::nullopt;
}

const Value* ObjectMap::find(std::string_view key) const {
    auto position = position_of(key);
    return position ? &entries_[*position].second : nullptr;
}

Value* ObjectMap::find(std::string_view key) {
    // A value handed out for change may become anything: a list, or pairs
    // that the mark no longer vouches for.
    forget_checked_pairs();
    flags_ |= kXmlListValues;
    auto position = position_of(key);
    return position ? &entries_[*position].second : nullptr;
}

void ObjectMap::insert(Key key, Value value) { exchange(std::move(key), std::move(value)); }

std::optional<Value> ObjectMap::exchange(Key key, Value value) {
    if (auto position = position_of(key)) {
        forget_checked_pairs();
        note_entry(key, value);
        entries_[*position].second.swap(value);
        return value;
    }
    append_unique(std::move(key), std::move(value));
    return std::nullopt;
}

void ObjectMap::note_object_value(const Value& value) {
    // An XML list is an object of exactly one reserved key; a pending scope never is.
    if (!value.is_deferred_pending() && value.as_object().size() == 1 &&
        value.as_object().may_hold_reserved_keys())
        flags_ |= kXmlListValues;
}

void ObjectMap::grow_index_for(std::size_t n) const {
    if (index_.empty()) {
        index_.assign_empty(index_capacity(n));
        for (std::size_t i = head_; i < entries_.size(); ++i)
            if (!is_hole(i)) index_entry(i);
        return;
    }
    if (n * 2 <= index_.size()) return;
    // Grown from the old slots, which hold what a key's place needs: the
    // keys, far apart in a large object, are not read again.
    detail::SlotIndex old = std::move(index_);
    index_.assign_empty(index_capacity(n));
    for (std::size_t i = 0; i < old.size(); ++i)
        if (old[i] != 0) place_slot(old[i]);
}

void ObjectMap::append_unique(Key key, Value value) {
    forget_checked_pairs();
    note_entry(key, value);
    note_new_key(key);
    entries_.emplace_back(std::move(key), std::move(value));
    if (index_.empty()) return;
    grow_index_for(entries_.size());
    index_entry(entries_.size() - 1);
}

void ObjectMap::insert_each(std::span<Entry> batch) { place_each(batch, false); }

std::size_t ObjectMap::append_absent(std::span<Entry> batch) { return place_each(batch, true); }

std::size_t ObjectMap::place_each(std::span<Entry> batch, bool stop_at_present) {
    const std::size_t total = entries_.size() + batch.size();
    if (size() + batch.size() < kIndexThreshold || (flags_ & kCheckedPairs)) {
        for (std::size_t j = 0; j < batch.size(); ++j) {
            auto& [key, value] = batch[j];
            if (stop_at_present && position_of(key)) return j;
            insert(std::move(key), std::move(value));
        }
        return batch.size();
    }
    // Sized once for every key new, so no slot moves within the batch.
    grow_index_for(total);
    if (entries_.capacity() < total) entries_.reserve(std::max(total, entries_.capacity() * 2));
    const std::size_t mask = index_.size() - 1;
    constexpr std::size_t kChunk = 64;
    constexpr std::size_t kAhead = 8;
    std::array<std::uint64_t, kChunk> hashes;
    for (std::size_t start = 0; start < batch.size(); start += kChunk) {
        const std::size_t n = std::min(kChunk, batch.size() - start);
        for (std::size_t j = 0; j < n; ++j) {
            hashes[j] = hash_key(batch[start + j].first);
            if (j < kAhead) __builtin_prefetch(&index_[detail::SlotIndex::home(hashes[j], mask)]);
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (j + kAhead < n)
                __builtin_prefetch(&index_[detail::SlotIndex::home(hashes[j + kAhead], mask)]);
            auto& [key, value] = batch[start + j];
            const std::uint64_t hash = hashes[j];
            std::size_t slot = detail::SlotIndex::home(hash, mask);
            std::optional<std::size_t> present;
            for (; index_[slot] != 0; slot = (slot + 1) & mask) {
                if (!detail::SlotIndex::may_hold(index_[slot], hash)) continue;
                std::size_t position = detail::SlotIndex::position(index_[slot]);
                if (entries_[position].first == key) {
                    present = position;
                    break;
                }
            }
            if (present && stop_at_present) return start + j;
            note_entry(key, value);
            if (present) {
                entries_[*present].second = std::move(value);
                continue;
            }
            index_[slot] = detail::SlotIndex::slot(entries_.size(), hash);
            note_new_key(key);
            entries_.emplace_back(std::move(key), std::move(value));
        }
    }
    return batch.size();
}

std::size_t ObjectMap::slot_of(std::size_t position) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = detail::SlotIndex::home(hash_key(entries_[position].first), mask);
    while (detail::SlotIndex::position(index_[slot]) != position) slot = (slot + 1) & mask;
    return slot;
}

void ObjectMap::unindex(std::size_t position) { unindex(position, SIZE_MAX); }

void ObjectMap::unindex(std::size_t position, std::size_t slot) {
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = slot != SIZE_MAX ? slot : slot_of(position);
    // Backward shift: a later slot of the run moves into the hole when its
    // probe starts at or before it, so no probe meets an empty slot early.
    for (std::size_t next = (hole + 1) & mask; index_[next] != 0; next = (next + 1) & mask) {
        const std::size_t home = detail::SlotIndex::home(index_[next], mask);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = 0;
}

bool ObjectMap::erase(std::string_view key) { return take(key).has_value(); }

std::optional<ObjectMap::Entry> ObjectMap::take(std::string_view key) {
    forget_checked_pairs();
    std::size_t slot;
    auto position = position_of(key, slot);
    if (!position) return std::nullopt;
    if (!holes_) holes_ = std::make_unique<Holes>();
    holes_->erased = static_cast<std::uint32_t>(*position);
    // Its slot goes first, found by the key's hash.
    if (!index_.empty()) unindex(*position, slot);
    // The entry is moved out: its key's absence marks a hole.
    std::optional<Entry> taken(std::move(entries_[*position]));
    if (index_.empty()) {
        // A small map: moving the few entries after it costs no more.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*position));
        return taken;
    }
    if (*position + 1 == entries_.size()) {
        entries_.pop_back();
        return taken;
    }
    const auto at = static_cast<std::uint32_t>(*position);
    if (holes_->count == 0) {
        holes_->first = at;
        holes_->last = at;
    } else {
        holes_->first = std::min(holes_->first, at);
        holes_->last = std::max(holes_->last, at);
    }
    ++holes_->count;
    // Each pass is paid for by as many removals as half the entries it moves.
    if (holes_->count * 2 > size()) squeeze_holes();
    return taken;
}

std::size_t ObjectMap::erased_position() const {
    std::size_t live = 0;
    const std::size_t erased = holes_ ? holes_->erased : head_;
    for (std::size_t i = head_; i < erased && i < entries_.size(); ++i)
        if (!is_hole(i)) ++live;
    return live;
}

std::size_t ObjectMap::place_of(std::size_t i) const {
    // Before the first hole, or among the entries after the last one (those
    // appended since, as a fold appends them), an entry lies where counted.
    if (head_ + i < holes_->first) return head_ + i;
    const std::size_t place = entries_.size() - (size() - i);
    if (place > holes_->last) return place;
    close_holes();
    return head_ + i;
}

void ObjectMap::squeeze_holes() noexcept {
    Holes& holes = *holes_;
    std::size_t to = holes.first;
    std::size_t erased = holes.erased;
    // Where each moved entry lands, while few enough to note on the stack:
    // the index is then kept, its slots told their new places without a key
    // hashed again (a fold that takes a key out and puts it back each step
    // would otherwise rebuild it every few steps).
    constexpr std::size_t kRemapped = 512;
    std::array<std::uint32_t, kRemapped> landed;
    const bool remap = !index_.empty() && !(flags_ & kCheckedPairs) &&
                       entries_.size() - holes.first <= kRemapped;
    for (std::size_t from = holes.first; from < entries_.size(); ++from) {
        if (from == holes.erased) erased = to;
        if (is_hole(from)) continue;
        if (remap) landed[from - holes.first] = static_cast<std::uint32_t>(to);
        // Moving swaps the keys, so the hole's empty key travels on.
        if (from != to) entries_[to] = std::move(entries_[from]);
        ++to;
    }
    if (holes.erased >= entries_.size()) erased = to;
    if (holes.erased >= holes.first) holes.erased = static_cast<std::uint32_t>(erased);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(to), entries_.end());
    if (remap) {
        // A hole has no slot, so every slot's entry was noted.
        for (std::size_t i = 0; i < index_.size(); ++i) {
            std::uint64_t& slot = index_[i];
            if (slot == 0) continue;
            const std::size_t position = detail::SlotIndex::position(slot);
            if (position < holes.first) continue;
            slot = detail::SlotIndex::slot(landed[position - holes.first], slot);
        }
    } else {
        index_.clear();
    }
    holes.count = 0;
}

void ObjectMap::make_front_room(std::size_t n) {
    const std::size_t room = std::max({n, size(), std::size_t{8}});
    Entries moved;
    moved.reserve(room + entries_.capacity() - head_);
    // One empty entry shared by the room: its key is a node held many times.
    moved.resize(room, Entry());
    for (Entry& entry : std::span<Entry>(entries_).subspan(head_))
        moved.push_back(std::move(entry));
    const std::size_t shift = room - head_;
    entries_ = std::move(moved);
    head_ = static_cast<std::uint32_t>(room);
    // Every entry lies `shift` places further on, and so do their slots.
    if (!index_.empty() && !(flags_ & kCheckedPairs))
        for (std::size_t i = 0; i < index_.size(); ++i)
            if (index_[i] != 0) index_[i] += shift;
}

void ObjectMap::prepend_unique(std::span<Entry> batch) {
    forget_checked_pairs();
    close_holes();
    if (head_ < batch.size()) make_front_room(batch.size());
    if (!index_.empty()) grow_index_for(entries_.size() + batch.size());
    for (std::size_t j = batch.size(); j-- > 0;) {
        auto& [key, value] = batch[j];
        note_entry(key, value);
        note_new_key(key);
        --head_;
        entries_[head_] = Entry(std::move(key), std::move(value));
        if (!index_.empty()) index_entry(head_);
    }
}

bool ObjectMap::erase_moving_last(std::string_view key) {
    forget_checked_pairs();
    close_holes();
    std::size_t slot;
    auto position = position_of(key, slot);
    if (!position) return false;
    const std::size_t last = entries_.size() - 1;
    if (!index_.empty()) {
        unindex(*position, slot);
        if (*position != last) {
            std::uint64_t& moved = index_[slot_of(last)];
            moved = (moved & ~std::uint64_t{0xFFFFFFFF}) | static_cast<std::uint32_t>(*position + 1);
        }
    }
    if (*position != last) entries_[*position] = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

std::optional<Value> ObjectMap::put_last(Key key, Value value) {
    forget_checked_pairs();
    close_holes();
    std::size_t slot;
    auto position = position_of(key, slot);
    if (!position) {
        append_unique(std::move(key), std::move(value));
        return std::nullopt;
    }
    note_entry(key, value);
    note_new_key(key);
    const std::size_t last = entries_.size() - 1;
    Entry& end = entries_[last];
    if (*position != last) {
        if (!index_.empty()) {
            constexpr std::uint64_t kPlace = 0xFFFFFFFF;
            // A small map found it without its index.
            std::uint64_t& kept = index_[slot != SIZE_MAX ? slot : slot_of(*position)];
            std::uint64_t& moved = index_[slot_of(last)];
            const std::uint64_t kept_place = kept & kPlace;
            kept = (kept & ~kPlace) | (moved & kPlace);
            moved = (moved & ~kPlace) | kept_place;
        }
        Entry& at = entries_[*position];
        at.second.swap(end.second);
        std::swap(at.first, end.first);
    }
    // The key it had spells the same text; a reserved key's node may be
    // told by its address (a marker's shared keys), so that one is taken.
    if (is_reserved_key(key)) end.first = std::move(key);
    end.second.swap(value);
    return value;
}

namespace {

// The key of a pair item: its first entry, as make_object_pairs writes it.
std::string_view checked_pair_key(const Value& item) { return item.as_object()[0].second.text(); }

}  // namespace

const Array& ObjectMap::checked_pairs() const { return (*this)[0].second.as_array(); }

void ObjectMap::index_pair(std::size_t position) const {
    const Array& pairs = checked_pairs();
    std::string_view key = checked_pair_key(pairs[position]);
    std::size_t mask = index_.size() - 1;
    std::uint64_t hash = hash_key(key);
    std::size_t slot = detail::SlotIndex::home(hash, mask);
    for (; index_[slot] != 0; slot = (slot + 1) & mask)
        if (detail::SlotIndex::may_hold(index_[slot], hash) &&
            checked_pair_key(pairs[detail::SlotIndex::position(index_[slot])]) == key)
            return;  // not the first pair
    index_[slot] = detail::SlotIndex::slot(position, hash);
}

void ObjectMap::build_pair_index() const {
    const Array& pairs = checked_pairs();
    index_.assign_empty(index_capacity(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) index_pair(i);
}

std::optional<std::size_t> ObjectMap::first_pair_position(std::string_view key) const {
    const Array& pairs = checked_pairs();
    if (pairs.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (checked_pair_key(pairs[i]) == key) return i;
        return std::nullopt;
    }
    if (index_.empty()) build_pair_index();
    std::size_t mask = index_.size() - 1;
    std::uint64_t hash = hash_key(key);
    for (std::size_t slot = detail::SlotIndex::home(hash, mask); index_[slot] != 0;
         slot = (slot + 1) & mask) {
        if (!detail::SlotIndex::may_hold(index_[slot], hash)) continue;
        std::size_t position = detail::SlotIndex::position(index_[slot]);
        if (checked_pair_key(pairs[position]) == key) return position;
    }
    return std::nullopt;
}

void ObjectMap::mark_checked_pairs() {
    flags_ |= kCheckedPairs;
    flags_ &= ~kPlainPairKeysKnown;
    index_.clear();
}

bool ObjectMap::may_hold_qualified_keys() const {
    if (flags_ & kPlainKeysKnown) return false;
    for (const Entry& entry : *this)
        if (may_have_other_local_name(entry.first)) return true;
    flags_ |= kPlainKeysKnown;
    return false;
}

bool ObjectMap::pairs_may_hold_qualified_keys() const {
    if (flags_ & kPlainPairKeysKnown) return false;
    for (const Value& item : checked_pairs())
        if (may_have_other_local_name(checked_pair_key(item))) return true;
    flags_ |= kPlainPairKeysKnown;
    return false;
}

void ObjectMap::append_checked_pair(Value item) {
    note_pair_key(checked_pair_key(item));
    Array& pairs = entries_[head_].second.mutable_array();
    pairs.push_back(std::move(item));
    if (index_.empty()) return;
    if (pairs.size() * 2 > index_.size())
        build_pair_index();
    else
        index_pair(pairs.size() - 1);
}

bool operator==(const ObjectMap& a, const ObjectMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (!other || !(*other == value)) return false;
    }
    return true;
}

namespace {

// Equality of two values of one kind without looking inside containers.
bool scalars_equal(const Value& a, const Value& b) {
    switch (a.kind()) {
        case ValueKind::Null:
            return true;
        case ValueKind::Boolean:
            return a.as_bool() == b.as_bool();
        case ValueKind::String:
            return a.text() == b.text() || texts_name_same_temporal(a.text(), b.text());
        default:
            return a.text() == b.text();
    }
}

// Objects with repeated keys (on either side) are equal when they hold the
// same pairs: keys in any order, but the values of one key in their order.
// Queues the value pairs to compare; false when the keys already differ.
bool queue_pairs(const ObjectPairsView& xs, const ObjectPairsView& ys,
                 std::vector<std::pair<const Value*, const Value*>>& pending) {
    if (xs.size() != ys.size()) return false;
    auto by_key = [](const ObjectPairsView& pairs) {
        std::vector<std::size_t> order(pairs.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return pairs[a].key < pairs[b].key; });
        return order;
    };
    std::vector<std::size_t> x_order = by_key(xs), y_order = by_key(ys);
    for (std::size_t i = 0; i < x_order.size(); ++i) {
        auto x = xs[x_order[i]];
        auto y = ys[y_order[i]];
        if (x.key != y.key) return false;
        pending.emplace_back(&x.value, &y.value);
    }
    return true;
}

}  // namespace

// Containers are compared with a worklist rather than by recursion, so that
// values nested deeper than the stack allows still compare.
// Both sides are compared as a script sees them (`script_face`): metadata
// is no part of a value, and a date marker equals its literal.
bool operator==(const Value& a_stored, const Value& b_stored) {
    const Value& a = script_face(a_stored);
    const Value& b = script_face(b_stored);
    if (a.kind() != b.kind()) return false;
    if (a.same_node(b)) return true;
    if (!a.is_array() && !a.is_object()) return scalars_equal(a, b);
    std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
    // Values built by doubling share their nodes many times over: past a few
    // thousand containers, a pair of nodes met again is known already (it was
    // compared in full when first met), so sharing keeps the walk linear.
    constexpr std::size_t kRememberPairsFrom = 4096;
    std::size_t containers = 0;
    struct PairHash {
        std::size_t operator()(const std::pair<const void*, const void*>& p) const {
            return std::hash<const void*>()(p.first) * 31 ^ std::hash<const void*>()(p.second);
        }
    };
    std::unordered_set<std::pair<const void*, const void*>, PairHash> compared;
    // A repeated XML element is compared as the pairs it stands for; those
    // pairs live in their views, which must outlive the queued pointers.
    // Made at the first such object: an empty deque allocates.
    std::optional<std::deque<ObjectPairsView>> views;
    // A stopped run's caller gets the interruption, not this answer.
    RunInterrupts interrupts;
    while (!pending.empty()) {
        if (!interrupts.keep_going()) return false;
        const Value* x = &script_face(*pending.back().first);
        const Value* y = &script_face(*pending.back().second);
        pending.pop_back();
        if (x->kind() != y->kind()) return false;
        if (x->same_node(*y)) continue;
        if ((x->is_array() || x->is_object()) && ++containers > kRememberPairsFrom &&
            !compared.emplace(x->node_identity(), y->node_identity()).second)
            continue;
        if (x->is_array()) {
            const Array& xs = x->as_array();
            const Array& ys = y->as_array();
            if (xs.size() != ys.size()) return false;
            for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(&xs[i], &ys[i]);
        } else if (x->is_object()) {
            const ObjectMap& xs = x->as_object();
            const ObjectMap& ys = y->as_object();
            if (xs.may_hold_reserved_keys() || ys.may_hold_reserved_keys() || xs.may_hold_xml_lists() ||
                ys.may_hold_xml_lists()) {
                // Two durations are equal when equally long (PT60M and PT1H).
                if (std::optional<bool> same = durations_equal(*x, *y)) {
                    if (!*same) return false;
                    continue;
                }
                if (!views) views.emplace();
                const ObjectPairsView& x_pairs = views->emplace_back(*x);
                const ObjectPairsView& y_pairs = views->emplace_back(*y);
                if (x_pairs.is_marker() || y_pairs.is_marker() || x_pairs.spreads_lists() ||
                    y_pairs.spreads_lists()) {
                    if (!queue_pairs(x_pairs, y_pairs, pending)) return false;
                    continue;
                }
                views->pop_back();
                views->pop_back();
            }
            if (xs.size() != ys.size()) return false;
            for (const auto& [key, value] : xs) {
                const Value* other = ys.find(key);
                if (!other) return false;
                pending.emplace_back(&value, other);
            }
        } else if (!scalars_equal(*x, *y)) {
            return false;
        }
    }
    return true;
}

// ---- Number text --------------------------------------------------------------

std::string integer_text(std::int64_t n) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    (void)ec;
    return std::string(buffer, end);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Accumulates decimal digits into an unsigned magnitude; none on overflow.
std::optional<std::uint64_t> digits_magnitude(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        std::uint64_t d = std::uint64_t(c - '0');
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// The shape of a decimal floating-point text: sign, digits with an optional
// fraction (a digit on at least one side of the point), optional exponent.
bool is_decimal_float_shape(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (i >= text.size() || !is_digit(text[i])) return false;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    return i == text.size();
}

// Reads a text of decimal float shape, correctly rounded; magnitudes beyond
// the double range become an infinity or a zero of the right sign.
double read_decimal_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal exponent of
        // the first significant digit.
        std::size_t e_pos = text.find_first_of("eE");
        std::string_view mantissa = text.substr(0, e_pos);
        long long exponent = 0;
        if (e_pos != std::string_view::npos) {
            std::string_view exp_text = text.substr(e_pos + 1);
            bool exp_negative = !exp_text.empty() && exp_text[0] == '-';
            if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-'))
                exp_text.remove_prefix(1);
            for (char c : exp_text) {
                if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
            }
            if (exp_negative) exponent = -exponent;
        }
        std::size_t point = mantissa.find('.');
        std::string_view int_part = mantissa.substr(0, point);
        std::size_t first_nonzero = int_part.find_first_not_of('0');
        long long magnitude;
        if (first_nonzero != std::string_view::npos) {
            magnitude = static_cast<long long>(int_part.size() - first_nonzero) + exponent;
        } else {
            std::string_view frac =
                point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
            std::size_t nz = frac.find_first_not_of('0');
            magnitude = nz == std::string_view::npos ? -1000000000LL
                                                     : exponent - static_cast<long long>(nz);
        }
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<std::int64_t> number_to_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Eighteen digits or fewer cannot overflow: read without the checks.
    if (!text.empty() && text.size() <= 18) {
        std::uint64_t value = 0;
        bool digits = true;
        for (char c : text) {
            auto d = static_cast<std::uint64_t>(static_cast<unsigned char>(c)) - '0';
            digits = digits && d <= 9;
            value = value * 10 + d;
        }
        if (!digits) return std::nullopt;
        auto magnitude = static_cast<std::int64_t>(value);
        return negative ? -magnitude : magnitude;
    }
    if (!all_digits(text)) return std::nullopt;
    auto magnitude = digits_magnitude(text);
    if (!magnitude) return std::nullopt;
    if (negative) {
        if (*magnitude > std::uint64_t(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - *magnitude);
    }
    if (*magnitude > std::uint64_t(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint64_t> number_to_u64(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    return digits_magnitude(text);
}

namespace {

// A plain decimal of at most 15 digits ("-12", "3.25"): its digits as an
// integer are exact in a double, and so is the power of ten, so one division
// rounds correctly, as reading the text does.
std::optional<double> read_short_decimal(std::string_view text) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::int64_t digits = 0;
    int count = 0;
    int fraction = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.') {
            if (fraction >= 0 || i == 0 || i + 1 == text.size()) return std::nullopt;
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = digits * 10 + (c - '0');
        ++count;
        if (fraction >= 0) ++fraction;
    }
    if (count > 15) return std::nullopt;
    double value = static_cast<double>(digits);
    if (fraction > 0) value /= kPowersOfTen[fraction];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> number_to_f64(std::string_view text) {
    if (auto simple = read_short_decimal(text)) return simple;
    if (!is_decimal_float_shape(text)) return std::nullopt;
    double value = read_decimal_float(text);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parse_float_text(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ascii_ignoring_case(body, "inf") || equals_ascii_ignoring_case(body, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (equals_ascii_ignoring_case(body, "nan")) return negative ? -std::nan("") : std::nan("");
    if (!is_decimal_float_shape(text)) return std::nullopt;
    return read_decimal_float(text);
}

std::int64_t saturating_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

// ---- Numbers from doubles ---------------------------------------------------

EvalResult<Value> make_number_from_f64(double x) {
    if (std::fabs(x) <= 9223372036854775808.0 && x - std::trunc(x) == 0.0)
        return Value::integer(saturating_i64(x));
    if (std::isnan(x)) return invalid_json("NaN");
    if (std::isinf(x)) return invalid_json(x > 0 ? "inf" : "-inf");
    return *make_float_number(x);
}

ShortestDigits shortest_digits(double x) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x),
                                   std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::size_t e_pos = sci.find('e');
    ShortestDigits out{{}, 0};
    for (char c : sci.substr(0, e_pos))
        if (c != '.') out.digits += c;
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    out.point = exponent + 1;
    return out;
}

void append_plain_digits(std::string& out, std::string_view digits, int point) {
    auto count = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
}

std::optional<Value> make_float_number(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    // The text of shortest_digits written in one buffer: a number is made
    // per item, and joining strings cost more than finding its digits.
    char sci[64];
    auto [sci_end, ec] =
        std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
    (void)ec;
    char digits[32];
    std::size_t count = 0;
    const char* p = sci;
    for (; p < sci_end && *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0') --count;
    int exponent = 0;
    const char* exponent_at = p + 1;
    if (exponent_at < sci_end && *exponent_at == '+') ++exponent_at;
    std::from_chars(exponent_at, sci_end, exponent);
    int point = exponent + 1;
    char out[64];
    std::size_t at = 0;
    auto put = [&](const char* from, std::size_t n) {
        std::memcpy(out + at, from, n);
        at += n;
    };
    if (std::signbit(x) && x != 0) out[at++] = '-';
    const auto n = static_cast<int>(count);
    if (exponent >= -5 && exponent <= 15) {
        if (point <= 0) {
            put("0.", 2);
            for (int i = 0; i < -point; ++i) out[at++] = '0';
            put(digits, count);
        } else if (point >= n) {
            put(digits, count);
            for (int i = 0; i < point - n; ++i) out[at++] = '0';
        } else {
            put(digits, static_cast<std::size_t>(point));
            out[at++] = '.';
            put(digits + point, count - static_cast<std::size_t>(point));
        }
        if (point >= n) put(".0", 2);
    } else {
        out[at++] = digits[0];
        if (count > 1) {
            out[at++] = '.';
            put(digits + 1, count - 1);
        }
        out[at++] = 'e';
        out[at++] = exponent < 0 ? '-' : '+';
        auto [end, ec2] = std::to_chars(out + at, out + sizeof out, exponent < 0 ? -exponent : exponent);
        (void)ec2;
        at = static_cast<std::size_t>(end - out);
    }
    return Value::number(std::string_view(out, at));
}

Value make_number_or_nonfinite(double x) {
    if (std::isfinite(x)) return *make_number_from_f64(x);
    ObjectMap map;
    map.append_unique("__lorvex_nonfinite",
                      Value::string(std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf")));
    return Value::object(std::move(map));
}

EvalResult<double> coerce_to_f64(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Boolean:
            return v.as_bool() ? 1.0 : 0.0;
        case ValueKind::Number: {
            auto d = number_to_f64(v.text());
            if (!d) return invalid_json(std::string(v.text()));
            return *d;
        }
        case ValueKind::String: {
            auto d = parse_float_text(v.text());
            if (!d) return unsupported("cannot coerce string '" + std::string(v.text()) + "' to Number");
            return *d;
        }
        default:
            if (const Value& inner = look_through_metadata(v); &inner != &v)
                return coerce_to_f64(inner);
            // A non-finite number is a Number without a finite double, as 1e400 is.
            if (auto word = read_nonfinite(v))
                return invalid_json(*word == "nan" ? "NaN" : std::string(*word));
            return unsupported("expected numeric value, got " + to_diagnostic_text(v));
    }
}

}  // namespace lorvex
