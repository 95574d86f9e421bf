// Sharing within one document: a reader hands out one Key per distinct key
// text and one node per distinct short leaf, so the records of a document
// (the rows of a table, the items of a list) hold what they repeat once.
// Values being immutable makes the sharing invisible.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

// A hash of a short text from (overlapping) whole words.
inline std::uint64_t hash_short_text(std::string_view text) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ULL, k2 = 0xBF58476D1CE4E5B9ULL,
                            k3 = 0x94D049BB133111EBULL;
    auto load = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
        a = load(p);
        b = load(p + n - 8);
        if (n > 16) {
            a ^= std::rotl(load(p + 8) * k3, 23);
            b ^= std::rotl(load(p + n - 16) * k3, 41);
        }
        for (std::size_t i = 16; i + 16 < n; i += 8) a = std::rotl(a ^ (load(p + i) * k1), 27) * k2;
    } else if (n > 0) {
        std::memcpy(&a, p, n);
    }
    std::uint64_t h = (a * k1) ^ std::rotl(b * k2, 31) ^ n;
    return h ^ (h >> 29);
}

class KeyTable {
public:
    // `document_bytes` sizes the table, made at the first key: a small
    // document (a `read` per item) gets a small one; 0 for unknown.
    explicit KeyTable(std::size_t document_bytes = 0) : document_bytes_(document_bytes) {}

    Key intern(std::string_view text) {
        if (text.size() > kLongestShared) return Key(text);
        if (slots_.empty()) {
            std::size_t slots = document_bytes_ == 0
                                    ? kSlots
                                    : std::bit_ceil(std::max<std::size_t>(document_bytes_ / 16, 1));
            slots_.resize(std::clamp<std::size_t>(slots, 16, kSlots));
            mask_ = slots_.size() - 1;
        }
        std::uint64_t hash = hash_short_text(text);
        Slot& slot = slots_[hash & mask_];
        if (slot.key && slot.hash == hash && slot.key->view() == text) return *slot.key;
        // A slot keeps its latest key: documents repeat their keys in runs.
        slot.hash = hash;
        slot.key.emplace(text);
        return *slot.key;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kLongestShared = 128;

    struct Slot {
        std::uint64_t hash = 0;
        std::optional<Key> key;
    };
    std::size_t document_bytes_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// How a reader keeps the texts of its leaves: copied into nodes, or left in
// the document text, which the caller then keeps alive and unchanged for as
// long as any value read from it lives (the payload text of one call).
enum class LeafTexts { Copy, Borrow };

// String and Number leaves of one document, carved from the document's
// arena; equal short ones share one node.
class LeafTable {
public:
    // `document_bytes` sizes the table: a small document gets a small one.
    explicit LeafTable(std::size_t document_bytes, LeafTexts mode = LeafTexts::Copy)
        : arena_(document_bytes), document_bytes_(document_bytes), mode_(mode) {}

    // `in_document`: whether `text` lies in the document text itself.
    Value text(ValueKind kind, std::string_view text, bool in_document = false) {
        if (in_document && mode_ == LeafTexts::Borrow) return Value::borrowed_text(kind, text);
        return shared(kind, text, [&] { return make(kind, text); });
    }
    Value string(std::string_view text, bool in_document = false) {
        return this->text(ValueKind::String, text, in_document);
    }

    // The value of `text` shared with an equal one met before, else the one
    // `make_new` makes (of that kind and text), kept to be shared.
    template <class MakeNew>
    Value shared(ValueKind kind, std::string_view text, MakeNew&& make_new) {
        if (text.size() > kLongestShared) return make_new();
        if (slots_.empty()) {
            std::size_t slots = std::bit_ceil(std::max<std::size_t>(document_bytes_ / 256, 1));
            slots_.resize(std::clamp<std::size_t>(slots, 64, 4096));
            mask_ = slots_.size() - 1;
        }
        std::uint64_t hash = hash_short_text(text) ^ static_cast<std::uint64_t>(kind);
        Slot& slot = slots_[hash & mask_];
        if (slot.value.is_null()) {
            // A slot keeps its first text: replacing it would touch the old
            // node, long out of the cache, for every unshared text.
            slot.hash = hash;
            slot.value = make_new();
            return slot.value;
        }
        if (slot.hash == hash && slot.value.kind() == kind && slot.value.text() == text) return slot.value;
        return make_new();
    }

    detail::NodeArena& arena() { return arena_; }

private:
    static constexpr std::size_t kLongestShared = 32;

    Value make(ValueKind kind, std::string_view text) {
        return kind == ValueKind::String ? Value::string(text, arena_) : Value::number(text, arena_);
    }

    struct Slot {
        std::uint64_t hash = 0;
        Value value;
    };
    detail::NodeArena arena_;
    std::size_t document_bytes_;
    LeafTexts mode_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace lorvex
