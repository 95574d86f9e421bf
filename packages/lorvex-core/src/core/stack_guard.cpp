#include "core/stack_guard.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace lorvex {

namespace {

// Stack kept free below the deepest evaluation, for the routines one
// evaluation step calls: a share of the thread's stack, at most this much
// (sanitizers' own frames, even their allocator's, are several times larger).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kMaxReserveBytes = 1024 * 1024;
constexpr std::uintptr_t kReserveDivisor = 2;
#else
constexpr std::uintptr_t kMaxReserveBytes = 512 * 1024;
constexpr std::uintptr_t kReserveDivisor = 4;
#endif
// Used when the thread's stack cannot be measured.
constexpr std::uintptr_t kFallbackBudgetBytes = 1024 * 1024;

}  // namespace

namespace stack_detail {

thread_local std::uintptr_t thread_floor = 0;

std::uintptr_t measure_thread_floor() {
    std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    std::uintptr_t floor = 0;
#if defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        int rc = pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        if (rc == 0 && low != nullptr && size > 0) {
            std::uintptr_t bottom = reinterpret_cast<std::uintptr_t>(low);
            floor = bottom + std::min<std::uintptr_t>(kMaxReserveBytes, size / kReserveDivisor);
        }
    }
#endif
    if (floor == 0) floor = frame > kFallbackBudgetBytes ? frame - kFallbackBudgetBytes : 1;
    thread_floor = floor;
    return floor;
}

}  // namespace stack_detail

}  // namespace lorvex
