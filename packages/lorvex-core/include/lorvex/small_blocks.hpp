// The value model's small blocks (text nodes, array and object nodes, the
// entries of small objects) come from a pool of its own: a large document
// makes and frees hundreds of thousands of them, and the C library, handed
// that many small frees, merges them back one by one at its next large
// request, which costs a cache miss per block.
#pragma once

#include <cstddef>
#include <new>

namespace lorvex::detail {

inline constexpr std::size_t kLargestPooledBlock = 256;

// Like the pool as a whole, not thread-safe: values are made and freed only
// by the thread holding the interpreter lock.
void* pooled_block(std::size_t bytes);
void free_pooled_block(void* block) noexcept;

// A block of any size; a small one comes from the pool. It is freed by
// `free_block` with the same size.
inline void* allocate_block(std::size_t bytes) {
    return bytes <= kLargestPooledBlock ? pooled_block(bytes) : ::operator new(bytes);
}
inline void free_block(void* block, std::size_t bytes) noexcept {
    if (bytes <= kLargestPooledBlock) free_pooled_block(block);
    else ::operator delete(block);
}

template <class T>
struct PooledAllocator {
    using value_type = T;
    PooledAllocator() noexcept = default;
    template <class U>
    PooledAllocator(const PooledAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_block(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { free_block(block, n * sizeof(T)); }
    friend bool operator==(const PooledAllocator&, const PooledAllocator&) { return true; }
};

}  // namespace lorvex::detail
