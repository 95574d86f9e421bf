// Error mapping and the legacy fallback: how a refused or failed native run
// reaches the caller.
#pragma once

#include <optional>
#include <string_view>

#include "lorvex/result.hpp"
#include "py.hpp"
#include "runtime.hpp"

namespace lorvex {

// The Python objects that an execute call received, as the legacy runtime
// gets them again.
struct ExecuteCall {
    std::string_view script;
    PyObject* payload = nullptr;
    PyObject* vars = nullptr;  // null when absent
    std::optional<std::string_view> payload_format;
    PyObject* payload_format_options = nullptr;  // null when absent
    bool render_output = true;
};

// The Python exception for a native error; never fails (a package exception
// class that cannot be built gives ValueError or NotImplementedError).
py::Exception to_python_exception(const EvalError& error, std::string_view script);

// A DataWeaveEvaluationError holding the text; null with the failure's error
// set when the class cannot be imported or called.
py::Ref make_evaluation_error(std::string_view text);

// The outcome of a refused (no carried error) or failed call: the legacy
// runtime's result or exception, or with the fallback off the carried error
// or the refusal. Returns a new reference, or null with the error set.
PyObject* run_legacy_fallback(RuntimeState& state, const ExecuteCall& call,
                              std::optional<py::Exception> carried);

}  // namespace lorvex
