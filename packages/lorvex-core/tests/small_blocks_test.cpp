#include "lorvex/small_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace lorvex::detail {
namespace {

struct Held {
    unsigned char* block;
    std::size_t bytes;
    unsigned char mark;
};

void fill(const Held& held) { std::memset(held.block, held.mark, held.bytes); }

bool intact(const Held& held) {
    return std::all_of(held.block, held.block + held.bytes, [&](unsigned char c) { return c == held.mark; });
}

// Blocks of every size, freed in a shuffled order while others are made:
// none overlaps another live one, each keeps what was written into it, and
// each is aligned for any value.
TEST(SmallBlocks, LiveBlocksNeverOverlapAndStayAligned) {
    std::mt19937 random(7);
    std::vector<Held> held;
    unsigned char mark = 0;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 20000; ++i) {
            std::size_t bytes = random() % (kLargestPooledBlock + 64);
            auto* block = static_cast<unsigned char*>(allocate_block(bytes));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
            held.push_back({block, bytes, ++mark});
            fill(held.back());
        }
        std::shuffle(held.begin(), held.end(), random);
        // Most go, in no order: whole slabs empty and are taken up again.
        std::size_t keep = held.size() / (round % 2 ? 10 : 3);
        for (std::size_t i = keep; i < held.size(); ++i) {
            ASSERT_TRUE(intact(held[i]));
            free_block(held[i].block, held[i].bytes);
        }
        held.resize(keep);
        for (const Held& h : held) ASSERT_TRUE(intact(h));
    }
    for (const Held& h : held) free_block(h.block, h.bytes);
}

TEST(SmallBlocks, ServesContainersOfValues) {
    std::vector<std::uint64_t, PooledAllocator<std::uint64_t>> numbers;
    for (std::uint64_t i = 0; i < 100000; ++i) numbers.push_back(i * i);
    for (std::uint64_t i = 0; i < 100000; ++i) ASSERT_EQ(numbers[i], i * i);
    std::vector<std::vector<int, PooledAllocator<int>>> nested(5000);
    for (std::size_t i = 0; i < nested.size(); ++i) nested[i].assign(i % 70, static_cast<int>(i));
    for (std::size_t i = 0; i < nested.size(); ++i)
        ASSERT_TRUE(std::all_of(nested[i].begin(), nested[i].end(), [&](int v) { return v == static_cast<int>(i); }));
}

}  // namespace
}  // namespace lorvex::detail
