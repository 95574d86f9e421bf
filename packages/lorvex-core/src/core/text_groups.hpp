#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

// A slot of a flat key index: the top bits of the key's hash over a number
// + 1 (0: free), so a probe passes slots of other keys without reading
// their keys (a cache miss each, in a large index).
struct TaggedSlot {
    static constexpr unsigned kNumberBits = 40;
    static constexpr std::uint64_t kNumberMask = (std::uint64_t{1} << kNumberBits) - 1;
    static std::uint64_t make(std::size_t hash, std::size_t number) {
        return tag_of(hash) | (number + 1);
    }
    static std::uint64_t tag_of(std::size_t hash) {
        return static_cast<std::uint64_t>(hash) & ~kNumberMask;
    }
    static bool tagged(std::uint64_t held, std::size_t hash) {
        return (held & ~kNumberMask) == tag_of(hash);
    }
    static std::size_t number_of(std::uint64_t held) {
        return static_cast<std::size_t>((held & kNumberMask) - 1);
    }
};

// Groups in the order their key texts are first met. A million groups are
// common (`groupBy $` over distinct items): the keys are found through a flat
// open-addressed index of group numbers, not a node per key.
template <class Group>
class TextGroups {
  public:
    // The group of `key`, valid until the next call.
    Group& at(std::string_view key) { return *place(key).first; }
    // The group of `key` and whether it is new; the key is copied only
    // when it is, so a caller may hand a text it writes again per item.
    std::pair<Group*, bool> met(std::string_view key) { return place(key); }

    // The group of `key` if it was met, else null; valid until the next call.
    Group* find(std::string_view key) {
        if (slots_.empty()) return nullptr;
        const std::size_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t held = slots_[slot];
            if (held == 0) return nullptr;
            if (holds(held, hash, key)) return &groups_[number_of(held)];
        }
    }
    std::size_t size() const { return groups_.size(); }
    template <class Make>
    Value to_object(Make make) {
        ObjectMap out;
        out.reserve(groups_.size());
        for (std::size_t i = 0; i < groups_.size(); ++i)
            out.append_unique(Key(key_of(i)), make(std::move(groups_[i])));
        return Value::object(std::move(out));
    }

  private:
    // A slot holds the group's number.
    static std::size_t number_of(std::uint64_t held) { return TaggedSlot::number_of(held); }
    bool holds(std::uint64_t held, std::size_t hash, std::string_view key) const {
        return TaggedSlot::tagged(held, hash) && key_of(number_of(held)) == key;
    }
    // Key texts lie end to end in one text, not one allocation each.
    std::string_view key_of(std::size_t number) const {
        return std::string_view(texts_).substr(spans_[number].first, spans_[number].second);
    }

    std::pair<Group*, bool> place(std::string_view key) {
        if ((groups_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t held = slots_[slot];
            if (held == 0) {
                slots_[slot] = TaggedSlot::make(hash, groups_.size());
                hashes_.push_back(hash);
                spans_.emplace_back(texts_.size(), key.size());
                texts_.append(key);
                groups_.emplace_back();
                return {&groups_.back(), true};
            }
            if (holds(held, hash, key)) return {&groups_[number_of(held)], false};
        }
    }

    void grow() {
        std::vector<std::uint64_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            std::size_t slot = hashes_[i] & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = TaggedSlot::make(hashes_[i], i);
        }
        slots_ = std::move(slots);
    }

    std::vector<std::uint64_t> slots_;  // see holds(); 0 for a free slot
    std::vector<std::size_t> hashes_;
    std::string texts_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // where in texts_, how long
    std::vector<Group> groups_;
};

}  // namespace lorvex
