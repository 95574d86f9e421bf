// How the host stops a run that is under way (Ctrl-C in the calling process).
#pragma once

namespace lorvex {

// Asked every so often while a run evaluates; answering true ends the run.
// From then on every step of that run fails at once, so nothing inside the
// script (`try`, a fast path whose error is dropped) carries on past it; the
// host, which knows why it said stop, decides what the caller sees.
struct InterruptCheck {
    bool (*should_stop)(void* context) = nullptr;
    void* context = nullptr;
};

}  // namespace lorvex
