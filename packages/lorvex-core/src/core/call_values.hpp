// The values of a call's arguments: a few held in place, more in a vector,
// so that a call of a few arguments (almost every call) allocates nothing
// for them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "lorvex/value.hpp"

namespace lorvex {

class CallValues {
  public:
    static constexpr std::size_t kInPlace = 4;

    CallValues() = default;
    CallValues(CallValues&& other) noexcept { *this = std::move(other); }
    CallValues& operator=(CallValues&& other) noexcept {
        if (this == &other) return *this;
        // Only the places either side uses hold anything.
        const std::size_t used = std::min(std::max(size_, other.size_), kInPlace);
        size_ = other.size_;
        spilled_ = std::move(other.spilled_);
        for (std::size_t i = 0; i < used; ++i) in_place_[i] = std::move(other.in_place_[i]);
        other.size_ = 0;
        other.spilled_.clear();
        return *this;
    }
    CallValues(const CallValues&) = delete;
    CallValues& operator=(const CallValues&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Value* data() { return spilled() ? spilled_.data() : in_place_.data(); }
    const Value* data() const { return spilled() ? spilled_.data() : in_place_.data(); }
    Value& operator[](std::size_t i) { return data()[i]; }
    const Value& operator[](std::size_t i) const { return data()[i]; }
    const Value* begin() const { return data(); }
    const Value* end() const { return data() + size_; }
    std::span<const Value> span() const { return {data(), size_}; }

    void push_back(Value value) {
        if (!spilled() && size_ < kInPlace) {
            in_place_[size_++] = std::move(value);
            return;
        }
        spill();
        spilled_.push_back(std::move(value));
        ++size_;
    }
    // Grows with nulls, or drops the last values.
    void resize(std::size_t size) {
        while (size_ > size) {
            if (spilled()) spilled_.pop_back();
            else in_place_[size_ - 1] = Value();
            --size_;
        }
        while (size_ < size) push_back(Value());
    }

  private:
    bool spilled() const { return !spilled_.empty(); }
    void spill() {
        if (spilled()) return;
        spilled_.reserve(size_ * 2 + 1);
        for (std::size_t i = 0; i < size_; ++i) spilled_.push_back(std::move(in_place_[i]));
    }

    std::array<Value, kInPlace> in_place_;
    std::vector<Value> spilled_;
    std::size_t size_ = 0;
};

}  // namespace lorvex
