#include "core/stack_guard.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace lorvex {

namespace {

// Nesting shallower than this never measures the stack: most runs never get
// near it and so never pay for the measurement.
constexpr std::uintptr_t kProbeAfterBytes = 64 * 1024;
// Stack kept free below the deepest evaluation, for the routines one
// evaluation step calls (larger under sanitizers than here).
constexpr std::uintptr_t kReserveBytes = 512 * 1024;
// Used when the thread's stack cannot be measured.
constexpr std::uintptr_t kFallbackBudgetBytes = 1024 * 1024;

std::uintptr_t current_frame() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The lowest frame address evaluation may reach on this thread.
std::uintptr_t measure_stack_floor(std::uintptr_t base) {
#if defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        int rc = pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        if (rc == 0 && low != nullptr && size > 0) {
            std::uintptr_t bottom = reinterpret_cast<std::uintptr_t>(low);
            std::uintptr_t reserve = std::min<std::uintptr_t>(kReserveBytes, size / 4);
            return bottom + reserve;
        }
    }
#endif
    return base > kFallbackBudgetBytes ? base - kFallbackBudgetBytes : 1;
}

}  // namespace

StackGuard::StackGuard(EvalBudget& budget, int max_depth) : budget_(budget), ok_(true) {
    ++budget_.depth;
    if (budget_.depth > max_depth) {
        ok_ = false;
        return;
    }
    std::uintptr_t frame = current_frame();
    if (budget_.stack_base == 0 || frame > budget_.stack_base) budget_.stack_base = frame;
    if (budget_.stack_floor == 0) {
        if (budget_.stack_base - frame < kProbeAfterBytes) return;
        budget_.stack_floor = measure_stack_floor(budget_.stack_base);
    }
    if (frame < budget_.stack_floor) ok_ = false;
}

}  // namespace lorvex
