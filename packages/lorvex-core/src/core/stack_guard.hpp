// Bounds how deep one run's evaluation nests: by a count of nested
// evaluations and by the native stack actually left on the calling thread, so
// that runaway nesting or recursion ends as an error, never as a crash of the
// host process (frames are far larger under sanitizers than in a release build,
// and a host thread may have been given a stack of a few tens of KiB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/scope.hpp"

namespace lorvex {

namespace stack_detail {
// The lowest frame address work may reach on this thread; 0 until measured.
extern thread_local std::uintptr_t thread_floor;
std::uintptr_t measure_thread_floor();
}  // namespace stack_detail

// The lowest frame address this thread's work may reach, keeping a reserve
// for the routines one step calls. Measured once per thread.
inline std::uintptr_t thread_stack_floor() {
    std::uintptr_t floor = stack_detail::thread_floor;
    if (floor == 0) [[unlikely]]
        floor = stack_detail::measure_thread_floor();
    return floor;
}

// Whether the calling thread has room for one more level of a recursive
// routine over values (comparison, conversion, writers).
inline bool stack_room_left() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) >= thread_stack_floor();
}

// Bytes of stack above the floor at the caller's frame (0 when past it).
inline std::size_t stack_bytes_left() {
    std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    std::uintptr_t floor = thread_stack_floor();
    return frame > floor ? frame - floor : 0;
}

class StackGuard {
  public:
    // Asked at every evaluation step: kept inline, however large the caller.
    [[gnu::always_inline]] StackGuard(EvalBudget& budget, int max_depth)
        : budget_(budget), ok_(true) {
        if (++budget_.depth > max_depth) {
            ok_ = false;
            return;
        }
        if (budget_.stack_floor == 0) [[unlikely]]
            budget_.stack_floor = thread_stack_floor();
        if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < budget_.stack_floor)
            ok_ = false;
    }
    ~StackGuard() { --budget_.depth; }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

    explicit operator bool() const { return ok_; }

  private:
    EvalBudget& budget_;
    bool ok_;
};

}  // namespace lorvex
