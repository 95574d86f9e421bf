// Bounds how deep one run's evaluation nests: by a count of nested
// evaluations and by the native stack actually left on the calling thread, so
// that runaway nesting or recursion ends as an error, never as a crash of the
// host process (frames are far larger under sanitizers than in a release build).
#pragma once

#include "core/scope.hpp"

namespace lorvex {

class StackGuard {
  public:
    StackGuard(EvalBudget& budget, int max_depth);
    ~StackGuard() { --budget_.depth; }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

    explicit operator bool() const { return ok_; }

  private:
    EvalBudget& budget_;
    bool ok_;
};

}  // namespace lorvex
