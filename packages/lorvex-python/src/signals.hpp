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
    // For freeing the call's values (TeardownInterrupts): stop once a handler
    // raised, before or now, or while the call ends with an exception that
    // must reach the caller as it is (one not derived from Exception, as a
    // conversion's own signal check raises).
    InterruptCheck teardown_check() { return {&SignalCheck::poll_teardown, this}; }
    // Whether a signal handler raised during the run.
    bool tripped() const { return exception_.has_value(); }
    // Whether the handler's exception has yet to be raised.
    bool pending() const { return tripped() && !raised_; }
    // Raises the handler's exception; only after tripped().
    void raise() {
        raised_ = true;
        py::restore_exception(std::move(*exception_));
    }

private:
    // A handler runs once; a teardown may have met it first.
    static bool poll(void* context) {
        auto* self = static_cast<SignalCheck*>(context);
        if (self->tripped()) return true;
        if (PyErr_CheckSignals() == 0) return false;
        self->exception_ = py::fetch_exception();
        return true;
    }

    static bool poll_teardown(void* context) {
        // Handlers run only with no exception set.
        if (PyObject* raised = PyErr_Occurred())
            return static_cast<SignalCheck*>(context)->tripped() ||
                   !PyErr_GivenExceptionMatches(raised, PyExc_Exception);
        return poll(context);
    }

    std::optional<py::Exception> exception_;
    bool raised_ = false;
};

}  // namespace lorvex
