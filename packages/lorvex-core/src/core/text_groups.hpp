#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

// Groups in the order their key texts are first met. A million groups are
// common (`groupBy $` over distinct items): the keys are found through a flat
// open-addressed index of group numbers, not a node per key.
template <class Group>
class TextGroups {
  public:
    // The group of `key`, valid until the next call.
    Group& at(std::string key) { return *place(std::move(key)).first; }
    // The group of `key` and whether it is new; the key is copied only
    // when it is, so a caller may hand a text it writes again per item.
    std::pair<Group*, bool> met(std::string_view key) { return place(key); }

    // The group of `key` if it was met, else null; valid until the next call.
    Group* find(std::string_view key) {
        if (slots_.empty()) return nullptr;
        std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::size_t held = slots_[slot];
            if (held == 0) return nullptr;
            if (hashes_[held - 1] == hash && groups_[held - 1].first == key)
                return &groups_[held - 1].second;
        }
    }
    std::size_t size() const { return groups_.size(); }
    template <class Make>
    Value to_object(Make make) {
        ObjectMap out;
        out.reserve(groups_.size());
        for (auto& [key, group] : groups_)
            out.append_unique(std::move(key), make(std::move(group)));
        return Value::object(std::move(out));
    }

  private:
    template <class Text>
    std::pair<Group*, bool> place(Text key) {
        if ((groups_.size() + 1) * 2 > slots_.size()) grow();
        std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::size_t held = slots_[slot];
            if (held == 0) {
                slots_[slot] = groups_.size() + 1;
                hashes_.push_back(hash);
                groups_.emplace_back(std::string(std::move(key)), Group{});
                return {&groups_.back().second, true};
            }
            if (hashes_[held - 1] == hash && groups_[held - 1].first == key)
                return {&groups_[held - 1].second, false};
        }
    }

    void grow() {
        std::vector<std::size_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
        std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            std::size_t slot = hashes_[i] & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = i + 1;
        }
        slots_ = std::move(slots);
    }

    std::vector<std::size_t> slots_;  // group number + 1, or 0 for a free slot
    std::vector<std::size_t> hashes_;
    std::vector<std::pair<std::string, Group>> groups_;
};

}  // namespace lorvex
