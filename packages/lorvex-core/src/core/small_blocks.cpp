#include "lorvex/small_blocks.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace lorvex::detail {

#if defined(__SANITIZE_ADDRESS__)

// The sanitizers see every block on its own.
void* pooled_block(std::size_t bytes) { return ::operator new(bytes); }
void free_pooled_block(void* block) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kLargestPooledBlock / kGranule;
constexpr std::size_t kSlabBytes = 32 * 1024;
// Slabs are cut from segments, one allocation each: a slab aligned on its
// own would leave holes beside it that only other allocations could fill.
constexpr std::size_t kSlabsPerSegment = 32;

struct Slab;

struct Segment {
    void* room;
    std::size_t free_slabs;
};

struct FreeBlock {
    FreeBlock* next;
};

// A run of blocks of one size, aligned to its own size, so that a block
// finds its slab by its address.
struct Slab {
    FreeBlock* free;  // blocks given back
    char* fresh;      // never handed out, up to `end`
    char* end;
    Slab* prev;  // among its class's slabs with room, when `listed`
    Slab* next;
    Segment* segment;
    std::uint32_t live;
    std::uint32_t block_bytes;
    std::uint8_t size_class;
    bool listed;
};
constexpr std::size_t kSlabHeader = (sizeof(Slab) + kGranule - 1) & ~(kGranule - 1);

struct SizeClass {
    Slab* current;    // where blocks are taken from
    Slab* with_room;  // the others holding a free block
};

constinit SizeClass classes[kClasses] = {};
// The empty slabs of every segment, for any class to take.
constinit SizeClass empty_slabs = {};

Slab* slab_of(void* block) {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
}

void reset(Slab* slab) {
    slab->free = nullptr;
    slab->fresh = reinterpret_cast<char*>(slab) + kSlabHeader;
    slab->live = 0;
}

void unlist(SizeClass& k, Slab* slab) {
    if (slab->prev) slab->prev->next = slab->next;
    else k.with_room = slab->next;
    if (slab->next) slab->next->prev = slab->prev;
    slab->prev = slab->next = nullptr;
    slab->listed = false;
}

void list(SizeClass& k, Slab* slab) {
    slab->prev = nullptr;
    slab->next = k.with_room;
    if (k.with_room) k.with_room->prev = slab;
    k.with_room = slab;
    slab->listed = true;
}

std::uintptr_t first_slab(void* room) {
    return (reinterpret_cast<std::uintptr_t>(room) + kSlabBytes - 1) & ~(kSlabBytes - 1);
}

void add_segment() {
    // Its slabs, the room to align them, and the segment's own record after them.
    void* room = std::malloc((kSlabsPerSegment + 1) * kSlabBytes + sizeof(Segment));
    if (!room) throw std::bad_alloc();
    auto first = first_slab(room);
    auto* segment = new (reinterpret_cast<void*>(first + kSlabsPerSegment * kSlabBytes))
        Segment{room, kSlabsPerSegment};
    for (std::size_t i = 0; i < kSlabsPerSegment; ++i) {
        auto* slab = reinterpret_cast<Slab*>(first + i * kSlabBytes);
        slab->segment = segment;
        slab->end = reinterpret_cast<char*>(slab) + kSlabBytes;
        list(empty_slabs, slab);
    }
}

Slab* new_slab(std::size_t size_class) {
    if (!empty_slabs.with_room) add_segment();
    Slab* slab = empty_slabs.with_room;
    unlist(empty_slabs, slab);
    --slab->segment->free_slabs;
    reset(slab);
    slab->block_bytes = static_cast<std::uint32_t>((size_class + 1) * kGranule);
    slab->size_class = static_cast<std::uint8_t>(size_class);
    return slab;
}

// An empty slab goes back to its segment, which is freed once all of its
// slabs are empty.
void give_back(Slab* slab) {
    list(empty_slabs, slab);
    Segment* segment = slab->segment;
    if (++segment->free_slabs < kSlabsPerSegment) return;
    auto first = first_slab(segment->room);
    for (std::size_t i = 0; i < kSlabsPerSegment; ++i)
        unlist(empty_slabs, reinterpret_cast<Slab*>(first + i * kSlabBytes));
    std::free(segment->room);
}

void* take(Slab* slab) {
    if (FreeBlock* block = slab->free) {
        slab->free = block->next;
        ++slab->live;
        return block;
    }
    if (slab->fresh + slab->block_bytes <= slab->end) {
        void* block = slab->fresh;
        slab->fresh += slab->block_bytes;
        ++slab->live;
        return block;
    }
    return nullptr;
}

[[gnu::noinline]] void* take_from_another(SizeClass& k, std::size_t size_class) {
    Slab* next = k.with_room;
    if (next) unlist(k, next);
    else next = new_slab(size_class);
    // The slab left behind is full: a block given back lists it again.
    k.current = next;
    return take(next);
}

}  // namespace

void* pooled_block(std::size_t bytes) {
    std::size_t size_class = bytes == 0 ? 0 : (bytes - 1) / kGranule;
    SizeClass& k = classes[size_class];
    if (k.current)
        if (void* block = take(k.current)) return block;
    return take_from_another(k, size_class);
}

void free_pooled_block(void* block) noexcept {
    Slab* slab = slab_of(block);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = slab->free;
    slab->free = freed;
    --slab->live;
    SizeClass& k = classes[slab->size_class];
    if (slab == k.current) return;
    if (slab->live == 0) {
        if (slab->listed) unlist(k, slab);
        give_back(slab);
        return;
    }
    if (!slab->listed) list(k, slab);
}

#endif

}  // namespace lorvex::detail
