// The boundary every method and the constructor pass through.
#pragma once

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
