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

// The outcome of a call the native engine declines, for the given reason:
// the legacy runtime's result or exception, or NotImplementedError whose
// message is the reason, with the fallback off or only the stand-in behind it.
// Returns a new reference, or null with the error set.
PyObject* refuse_call(RuntimeState& state, const ExecuteCall& call, std::string_view reason);

// The outcome of a failed native run: the legacy runtime's result or
// exception, or the run's own exception when there is no engine to hand it
// to (the fallback off, or only the package's stand-in behind it).
PyObject* hand_over_failure(RuntimeState& state, const ExecuteCall& call, py::Exception error);

}  // namespace lorvex
