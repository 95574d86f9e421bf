// The boundary every method and the constructor pass through.
#pragma once

#include <exception>
#include <new>
#include <string_view>

#include "fault.hpp"
#include "py.hpp"

namespace lorvex {

// Adds the fault exception class to the module as "InternalFault", so
// callers can catch it by name before any fault happened.
bool add_fault_class(PyObject* module);

// Raises the dedicated fault exception (derived directly from BaseException,
// created once per process) with the text as its one argument.
void raise_internal_fault(std::string_view text) noexcept;

// Runs a method body that returns a new reference, or null with an error set.
// Memory running out is no fault of the engine: the caller gets MemoryError,
// as from any Python code, and the runtime stays usable.
template <class Body>
PyObject* run_method_boundary(Body&& body) noexcept {
    // The C++ runtime makes a thread's exception record at its first throw;
    // made then, with memory run out, its failure ends the process. Asked for
    // here, it is made while there is memory to make it (kept in a volatile:
    // the call is declared pure and would otherwise be dropped).
    volatile int in_flight = std::uncaught_exceptions();
    (void)in_flight;
    auto body_or_memory_error = [&]() -> PyObject* {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return PyErr_NoMemory();
        }
    };
    return run_trapped(body_or_memory_error, [](std::string_view text) -> PyObject* {
        raise_internal_fault(text);
        return nullptr;
    });
}

}  // namespace lorvex
