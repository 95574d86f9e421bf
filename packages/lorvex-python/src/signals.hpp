// Ctrl-C during a run: the engine polls the interpreter for pending signals
// (the interpreter lock stays held), and a signal handler that raises ends
// the run with its exception, which reaches the caller as it is.
#pragma once

#include <optional>

#include "lorvex/interrupt.hpp"
#include "py.hpp"

namespace lorvex {

class SignalCheck {
public:
    SignalCheck() = default;
    SignalCheck(const SignalCheck&) = delete;
    SignalCheck& operator=(const SignalCheck&) = delete;

    InterruptCheck interrupt_check() { return {&SignalCheck::poll, this}; }
    // Whether a signal handler raised during the run.
    bool tripped() const { return exception_.has_value(); }
    // Raises the handler's exception; only after tripped().
    void raise() { py::restore_exception(std::move(*exception_)); }

private:
    static bool poll(void* context) {
        if (PyErr_CheckSignals() == 0) return false;
        static_cast<SignalCheck*>(context)->exception_ = py::fetch_exception();
        return true;
    }

    std::optional<py::Exception> exception_;
};

}  // namespace lorvex
